#include "platform/win/activation.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/win/remote.h"
#include "platform/win/thread_queue.h"
#include "platform/win/window.h"
#include "platform/win/window_registry.h"

namespace win {
namespace {

std::mutex activatorsMutex;
std::unordered_map<HWND, std::shared_ptr<const WindowActivator>> activators;

std::shared_ptr<const WindowActivator> Find(HWND hwnd) {
  std::lock_guard lock(activatorsMutex);
  const auto found = activators.find(hwnd);
  return found == activators.end() ? nullptr : found->second;
}

// On the window's own thread the action runs at once; from any other thread
// it is queued to the window's thread as a message of the layer, with the
// window's other messages, and runs there (see detail::RaiseForPeer).
bool RaiseLocal(HWND hwnd) {
  std::shared_ptr<detail::ThreadQueue> owner;
  if (!detail::Registry::Instance().Lookup(hwnd, &owner, nullptr) || !Find(hwnd))
    return false;
  if (!owner->IsOwnerThread())
    return owner->Post(MSG{hwnd, detail::kRaiseWindowFrame, 0, 0, 0, 0});
  detail::RaiseForPeer(hwnd);
  return true;
}

} // namespace

void SetWindowActivator(HWND hwnd, WindowActivator activator) {
  std::shared_ptr<const WindowActivator> previous;  // freed after the lock
  std::lock_guard lock(activatorsMutex);
  const auto found = activators.find(hwnd);
  if (found != activators.end()) {
    previous = std::move(found->second);
    activators.erase(found);
  }
  if (activator)
    activators[hwnd] = std::make_shared<const WindowActivator>(std::move(activator));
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

void detail::RaiseForPeer(HWND hwnd) {
  // The window may have gone, or lost its action, while the request waited.
  if (const auto activator = Find(hwnd); activator && IsWindow(hwnd))
    (*activator)();
}

} // namespace win
