// A helper program that the tests of the window-message layer start as a
// second process. Modes:
//   peer <class> <title> <reportTo>  a message window that announces itself to
//                                    reportTo (WM_USER+100, wParam = its handle),
//                                    echoes WM_COPYDATA back to the sender's
//                                    window (wParam, if not 0), answers it with
//                                    the byte count and doubles WM_USER+1
//   hang <class> <title> <reportTo>  the same window, but the thread never
//                                    takes a message after announcing it
//   args <file> <args...>            writes its arguments, working folder and
//                                    $KW_PROBE to file, NUL-separated
//   fds <file>                       writes the open descriptors to file
//   exit <code>                      ends with that exit code
//   sleep                            waits to be killed
//   intrude <socket> <hwnd>          as user nobody, connects to the socket and
//                                    posts; exits 0 when it was turned away
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>

#include "platform/win/win.h"
#include "platform/win/wire.h"

namespace {

constexpr win::UINT kAnnounce = win::WM_USER + 100;
constexpr win::UINT kDouble = win::WM_USER + 1;
constexpr win::UINT kPostBack = win::WM_USER + 2;

int RunWindow(int argc, char** argv, bool hang) {
  if (argc < 5)
    return 2;
  QCoreApplication app(argc, argv);
  const win::HWND reportTo = std::stoull(argv[4]);
  win::HWND self = 0;
  self = win::CreateMessageWindow(argv[2], argv[3], [&](win::HWND hwnd, win::UINT msg, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
    switch (msg) {
    case win::WM_COPYDATA: {
      // Echo the data to the sender's window (wParam, when given) while its
      // send still waits.
      const auto* data = reinterpret_cast<const win::COPYDATASTRUCT*>(l);
      win::COPYDATASTRUCT echo{data->dwData + 1, data->cbData, data->lpData};
      if (w != 0)
        win::SendMessage(static_cast<win::HWND>(w), win::WM_COPYDATA, hwnd, reinterpret_cast<win::LPARAM>(&echo));
      return static_cast<win::LRESULT>(data->cbData);
    }
    case kDouble:
      return static_cast<win::LRESULT>(w * 2);
    case kPostBack:
      win::PostMessage(static_cast<win::HWND>(l), kPostBack, w, 0);
      return 0;
    case win::WM_CLOSE:
      QCoreApplication::quit();
      return 0;
    default:
      return win::DefWindowProc(hwnd, msg, w, l);
    }
  });
  win::PostMessage(reportTo, kAnnounce, self, 0);
  if (hang) {
    for (;;)
      std::this_thread::sleep_for(std::chrono::seconds(60));
  }
  app.exec();
  win::DestroyWindow(self);
  return 0;
}

void WriteParts(const char* file, const std::vector<std::string>& parts) {
  std::ofstream out(file, std::ios::binary);
  for (const auto& part : parts)
    out << part << '\0';
}

int Intrude(const char* socketPath, win::HWND hwnd) {
  if (::setgid(65534) != 0 || ::setuid(65534) != 0)
    return 3;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath, sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return 4;
  win::wire::Frame frame;
  frame.kind = win::wire::Kind::Post;
  frame.hwnd = hwnd;
  frame.msg = win::WM_USER + 55;
  const std::string bytes = win::wire::Encode(frame);
  [[maybe_unused]] ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  char c;
  // Turned away: the listener closes the connection without a word.
  const ssize_t n = ::recv(fd, &c, 1, 0);
  return n <= 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    return 2;
  const std::string mode = argv[1];
  if (mode == "peer" || mode == "hang")
    return RunWindow(argc, argv, mode == "hang");
  if (mode == "args" && argc >= 3) {
    std::vector<std::string> parts(argv + 3, argv + argc);
    char cwd[4096] = "";
    if (!::getcwd(cwd, sizeof cwd))
      cwd[0] = 0;
    parts.push_back(cwd);
    const char* probe = std::getenv("KW_PROBE");
    parts.push_back(probe ? probe : "<unset>");
    WriteParts(argv[2], parts);
    return 0;
  }
  if (mode == "fds" && argc >= 3) {
    std::vector<std::string> parts;
    DIR* dir = ::opendir("/proc/self/fd");
    const int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.' || std::stoi(entry->d_name) == own)
        continue;
      parts.push_back(entry->d_name);
    }
    ::closedir(dir);
    WriteParts(argv[2], parts);
    return 0;
  }
  if (mode == "exit" && argc >= 3)
    return std::stoi(argv[2]);
  if (mode == "sleep") {
    for (;;)
      std::this_thread::sleep_for(std::chrono::seconds(60));
  }
  if (mode == "intrude" && argc >= 4)
    return Intrude(argv[2], std::stoull(argv[3]));
  return 2;
}
