// Stands for a running builder program in the end-to-end tests: publishes a
// window of class "VESSAUICLASS", writes "ready" to its record file, then
// appends the module id of each show-module message it receives. Ends after
// the first such message or after 60 seconds.
#include <QCoreApplication>
#include <QTimer>

#include <fstream>
#include <string>

#include "platform/win/win.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  QCoreApplication app(argc, argv);
  const std::string record = argv[1];
  const win::HWND window = win::CreateMessageWindow(
      "VESSAUICLASS", "Vessa", [&](win::HWND, win::UINT msg, win::WPARAM wparam, win::LPARAM) -> win::LRESULT {
        if (msg == 0xC752) {
          std::ofstream(record, std::ios::app) << "module " << static_cast<int>(wparam) << "\n";
          QTimer::singleShot(0, &app, &QCoreApplication::quit);
        }
        return 0;
      });
  std::ofstream(record + ".tmp") << "ready\n";
  std::rename((record + ".tmp").c_str(), record.c_str());
  QTimer::singleShot(60000, &app, &QCoreApplication::quit);
  const int status = app.exec();
  win::DestroyWindow(window);
  return status;
}
