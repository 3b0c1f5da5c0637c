// A third process for the core's end-to-end tests: sends one message to a
// window, as a process that is neither the core nor its control.
//   kw_test_window_sender <window> <message> <wparam> [text]
// With a text: WM_COPYDATA (the message argument is ignored) carrying it;
// without: the message is posted.
#include <cstdlib>
#include <string>

#include "platform/win/messages.h"
#include "platform/win/window.h"

int main(int argc, char** argv) {
  if (argc < 4)
    return 2;
  const auto window = static_cast<win::HWND>(std::strtoull(argv[1], nullptr, 10));
  const auto message = static_cast<win::UINT>(std::strtoul(argv[2], nullptr, 10));
  const auto wparam = static_cast<win::WPARAM>(std::strtoull(argv[3], nullptr, 10));
  if (argc < 5)
    return win::PostMessage(window, message, wparam, 0) ? 0 : 1;
  const std::string text = argv[4];
  win::COPYDATASTRUCT data{0, static_cast<win::DWORD>(text.size()), text.data()};
  win::SendMessage(window, win::WM_COPYDATA, wparam, reinterpret_cast<win::LPARAM>(&data));
  return 0;
}
