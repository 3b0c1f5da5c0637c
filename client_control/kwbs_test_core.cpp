// A stand-in for the core program in the control's tests. Started as the
// keeper starts the core ("-H<control window>", "-N...", "-C..."), it makes a
// window of class "KwBSCore.exe", announces it to the control with
// WM_CORE_READY and writes what it receives, one line each, to the file
// named by $KWBS_TEST_CORE_RECORD:
//   start <pid> <arguments...>
//   window <its window>
//   copydata <kind> <bytes in hex>
//   post <message> <wParam>
//   raised <window>        (its raise action ran)
//   close                  (WM_CLOSE: ends with exit code 0)
// On cdShowForm it answers as the core does when a module window opens:
// WM_CORE_ACTIVATE naming its window. $KWBS_TEST_CORE_MODE changes it:
//   exit-at-once    ends at once with code $KWBS_TEST_CORE_EXIT (default 3)
//   ignore-close    records WM_CLOSE but goes on running
//   never-ready     never announces itself
//   slow-copydata   takes $KWBS_TEST_CORE_DELAY ms over each WM_COPYDATA
//   quiet           records nothing and answers cdShowForm with nothing
//                   (for benchmarks)
// It ends by itself when the control's window has gone.
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/base/environment.h"
#include "platform/win/win.h"

namespace {

FILE* record = nullptr;

void Write(const std::string& line) {
  if (!record)
    return;
  std::fputs((line + "\n").c_str(), record);
  std::fflush(record);
}

std::string Hex(const void* data, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

} // namespace

int main(int argc, char** argv) {
  const std::string mode = sys::GetEnvText("KWBS_TEST_CORE_MODE");
  const std::string file = sys::GetEnvText("KWBS_TEST_CORE_RECORD");
  if (mode != "quiet" && !file.empty())
    record = std::fopen(file.c_str(), "a");
  std::string start = "start " + std::to_string(::getpid());
  win::HWND control = 0;
  for (int i = 1; i < argc; ++i) {
    start += std::string(" ") + argv[i];
    if (std::string(argv[i]).rfind("-H", 0) == 0)
      control = std::strtoull(argv[i] + 2, nullptr, 10);
  }
  Write(start);
  if (mode == "exit-at-once") {
    const std::string code = sys::GetEnvText("KWBS_TEST_CORE_EXIT");
    return code.empty() ? 3 : std::atoi(code.c_str());
  }

  QCoreApplication app(argc, argv);
  win::HWND self = 0;
  self = win::CreateMessageWindow("KwBSCore.exe", "KwBSCore stand-in",
                                  [&](win::HWND hwnd, win::UINT msg, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
                                    switch (msg) {
                                    case win::WM_COPYDATA: {
                                      const auto* data = reinterpret_cast<const win::COPYDATASTRUCT*>(l);
                                      if (record)
                                        Write("copydata " + std::to_string(w) + " " +
                                              Hex(data->lpData, data->cbData));
                                      if (mode == "slow-copydata")
                                        std::this_thread::sleep_for(std::chrono::milliseconds(
                                            std::atoi(sys::GetEnvText("KWBS_TEST_CORE_DELAY").c_str())));
                                      if (w == win::cdShowForm && mode != "quiet")
                                        win::PostMessage(control, win::WM_CORE_ACTIVATE, hwnd, 0);
                                      return 0;
                                    }
                                    case win::WM_CLOSE:
                                      Write("close");
                                      if (mode != "ignore-close")
                                        QCoreApplication::quit();
                                      return 0;
                                    case win::WM_CORE_LOGOUT:
                                    case win::WM_CORE_SHOWIM:
                                    case win::WM_CORE_ESCAPE:
                                      Write("post " + std::to_string(msg) + " " + std::to_string(w));
                                      return 0;
                                    default:
                                      return win::DefWindowProc(hwnd, msg, w, l);
                                    }
                                  });
  Write("window " + std::to_string(self));
  win::SetWindowActivator(self, [self] { Write("raised " + std::to_string(self)); });
  if (mode != "never-ready")
    win::PostMessage(control, win::WM_CORE_READY, self, 0);
  QTimer orphanCheck;
  QObject::connect(&orphanCheck, &QTimer::timeout, [control] {
    if (!win::IsWindow(control))
      QCoreApplication::exit(0);
  });
  orphanCheck.start(1000);
  app.exec();
  win::DestroyWindow(self);
  return 0;
}
