// KwBSCore: the hidden core program that the browser control starts with
// "-H<control window> -N... -C". It lives as long as its main window: until
// the control's window is gone (close timer), the control closes it, or
// SIGTERM; each ends through the normal shutdown (module windows closed,
// logout, the pool stopped). A start-up failure ends with exit code 1.
#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "core/client/client_socket.h"
#include "core/client/main_form.h"
#include "core/client/managers.h"
#include "platform/base/numbers.h"
#include "platform/base/debug_output.h"
#include "platform/base/memory_tuning.h"
#include "platform/vcl/forms.h"
#include "platform/win/window.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnTerminateSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// The core's debug output goes to standard error, one line each.
void WriteDebugLine(std::string_view text) {
  std::fprintf(stderr, "KwBSCore: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

// Each message box the core shows is also one line of debug output, so an
// unattended run (the tests, the demo) can tell what the user was shown.
class BoxLogger final : public QObject {
protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show)
      if (const auto* box = qobject_cast<QMessageBox*>(object))
        sys::OutputDebugString("message box: " + box->windowTitle().toStdString() + ": " + box->text().toStdString());
    return false;
  }
};

// A number from the environment (tests and the demo shorten the timers), or
// the default.
int64_t Setting(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  int64_t value = 0;
  return text && sys::TryStrToInt64(text, value) && value > 0 ? value : fallback;
}

} // namespace

int main(int argc, char** argv) {
  // Before any thread: each login reply and file block reuses the memory of
  // the last instead of faulting in fresh pages.
  sys::TuneAllocatorForLongRun();
  sys::SetDebugSink(WriteDebugLine);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  vcl::EnsureApplication()->Title = "Vessa项目管理系统BS版";
  BoxLogger boxLogger;
  app.installEventFilter(&boxLogger);
  win::SetDispatchExceptionHandler([](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (...) {
      vcl::Application->HandleException(nullptr);
    }
  });

  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    struct sigaction action {};
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  std::unique_ptr<TfrmMain> form;
  try {
    TfrmMain::Settings settings;
    settings.CloseTimerMs = static_cast<unsigned>(Setting("KWBS_CLOSE_TIMER_MS", settings.CloseTimerMs));
    form = std::make_unique<TfrmMain>(args, settings);
    if (ClientSocket)
      ClientSocket->SetHeartbeatInterval(Setting("KWBS_HEARTBEAT_MS", ClientSocket->HeartbeatInterval()));
  } catch (const std::exception& e) {
    sys::OutputDebugString(std::string("start-up failed - ") + e.what());
    return 1;
  } catch (...) {
    sys::OutputDebugString("start-up failed");
    return 1;
  }
  form->OnQuit = [] { QCoreApplication::quit(); };
  QSocketNotifier terminate(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&terminate, &QSocketNotifier::activated, [&form] {
    char byte;
    while (::read(signalPipe[0], &byte, 1) > 0) {
    }
    form->Quit("terminate signal");
  });
  QApplication::exec();
  form.reset();
  sys::OutputDebugString("ended");
  return 0;
}
