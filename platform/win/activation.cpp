#include "platform/win/activation.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/win/remote.h"
#include "platform/win/window.h"
#include "platform/win/window_registry.h"

namespace win {
namespace {

struct Activator {
  WindowActivator run;
  // Lives on the thread that set the action; queued runs go there.
  std::unique_ptr<QObject> context;
};

std::mutex activatorsMutex;
std::unordered_map<HWND, std::shared_ptr<Activator>> activators;

std::shared_ptr<Activator> Find(HWND hwnd) {
  std::lock_guard lock(activatorsMutex);
  const auto found = activators.find(hwnd);
  return found == activators.end() ? nullptr : found->second;
}

bool RaiseLocal(HWND hwnd) {
  if (!IsWindow(hwnd))
    return false;
  const std::shared_ptr<Activator> activator = Find(hwnd);
  if (!activator)
    return false;
  if (activator->context->thread() == QThread::currentThread()) {
    activator->run();
    return true;
  }
  std::weak_ptr<Activator> weak = activator;
  return QMetaObject::invokeMethod(
      activator->context.get(),
      [weak, hwnd] {
        // The window may have gone, or got another action, meanwhile.
        if (const auto current = weak.lock(); current && IsWindow(hwnd))
          current->run();
      },
      Qt::QueuedConnection);
}

} // namespace

void SetWindowActivator(HWND hwnd, WindowActivator activator) {
  std::shared_ptr<Activator> previous;
  std::lock_guard lock(activatorsMutex);
  const auto found = activators.find(hwnd);
  if (found != activators.end()) {
    // Its context belongs to the thread that set it; let that thread free it.
    previous = std::move(found->second);
    activators.erase(found);
  }
  if (activator) {
    auto entry = std::make_shared<Activator>();
    entry->run = std::move(activator);
    entry->context = std::make_unique<QObject>();
    activators[hwnd] = std::move(entry);
  }
}

bool BringWindowToTop(HWND hwnd) {
  if (hwnd == 0)
    return false;
  if (detail::ProcessIdOf(hwnd) == detail::CurrentProcessId())
    return RaiseLocal(hwnd);
  return IsWindow(hwnd) && detail::remote::Post(hwnd, detail::kRaiseWindowFrame, 0, 0);
}

bool SetForegroundWindow(HWND hwnd) {
  return hwnd != 0 && detail::ProcessIdOf(hwnd) == detail::CurrentProcessId() && RaiseLocal(hwnd);
}

bool SetFocus(HWND hwnd) { return SetForegroundWindow(hwnd); }

void detail::RaiseForPeer(HWND hwnd) { RaiseLocal(hwnd); }

} // namespace win
