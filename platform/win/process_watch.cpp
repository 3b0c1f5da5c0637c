#include "platform/win/process_watch.h"

#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>

#include "platform/win/thread_queue.h"
#include "platform/win/window.h"
#include "platform/win/window_registry.h"

namespace win {
namespace {

// Lives on the window's thread until the process has ended, then posts the
// notice and goes.
class ExitWatch : public QObject {
public:
  ExitWatch(int fd, HANDLE process, HWND hwnd, UINT msg)
      : fd_(fd), process_(process), hwnd_(hwnd), msg_(msg), notifier_(fd, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, this, [this] { Ended(); });
  }
  ~ExitWatch() override { ::close(fd_); }

private:
  void Ended() {
    notifier_.setEnabled(false);
    DWORD code = 0;
    // A closed handle means its holder no longer cares how it ended.
    if (GetExitCodeProcess(process_, &code) && code != STILL_ACTIVE)
      PostMessage(hwnd_, msg_, code, static_cast<LPARAM>(process_));
    deleteLater();
  }

  int fd_;
  HANDLE process_;
  HWND hwnd_;
  UINT msg_;
  QSocketNotifier notifier_;
};

} // namespace

bool NotifyProcessExit(HANDLE process, HWND hwnd, UINT msg) {
  std::shared_ptr<detail::ThreadQueue> owner;
  if (detail::ProcessIdOf(hwnd) != detail::CurrentProcessId() ||
      !detail::Registry::Instance().Lookup(hwnd, &owner, nullptr)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (!owner->IsOwnerThread() || !QAbstractEventDispatcher::instance(QThread::currentThread())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const int fd = detail::DuplicateProcessFd(process);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  auto* watch = new ExitWatch(fd, process, hwnd, msg);
  // A watch whose process outlives the loop goes with the application.
  if (QCoreApplication* app = QCoreApplication::instance(); app && app->thread() == QThread::currentThread())
    watch->setParent(app);
  return true;
}

} // namespace win
