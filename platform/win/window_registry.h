// Internal: the windows of this process.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/win/types.h"

namespace win::detail {

class ThreadQueue;

struct Window {
  HWND hwnd = 0;
  std::shared_ptr<ThreadQueue> owner;
  // Guarded by the registry's lock.
  std::string className;
  std::string title;
  std::shared_ptr<const WindowProc> proc;
};

class Registry {
public:
  static Registry& Instance();

  HWND Add(std::string_view className, std::string_view title, WindowProc proc);
  bool Remove(HWND hwnd);
  void RemoveOwnedBy(const ThreadQueue* owner);

  // The window's owner queue (or only its thread) and its procedure as they
  // stand now. Asked again about the same window by the same thread, while no
  // window went and no procedure changed, it answers without the lock: a
  // stream of messages to one window does not make its sender and its owner
  // take turns on the registry.
  bool Lookup(HWND hwnd, std::shared_ptr<ThreadQueue>* owner, std::shared_ptr<const WindowProc>* proc,
              std::thread::id* ownerThread = nullptr);
  bool Find(HWND hwnd) { return Lookup(hwnd, nullptr, nullptr); }
  WindowProc ReplaceProc(HWND hwnd, WindowProc proc);
  bool SetTitle(HWND hwnd, std::string_view title, std::string* className);
  std::optional<std::pair<std::string, std::string>> Names(HWND hwnd);
  HWND FindLocal(std::optional<std::string_view> className, std::optional<std::string_view> title);

private:
  Registry();

  bool LookupLocked(HWND hwnd, std::shared_ptr<ThreadQueue>* owner, std::shared_ptr<const WindowProc>* proc,
                    std::thread::id* ownerThread);
  // Counts removals and procedure changes (written under mutex_): an answer
  // given while it stood at the same count still holds.
  void Changed() { generation_.store(generation_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  std::mutex mutex_;
  std::atomic<std::uint64_t> generation_{1};
  std::unordered_map<HWND, std::shared_ptr<Window>> windows_;
  std::uint32_t nextSerial_;
};

// This process's id as it stands in the high half of its handles.
std::uint32_t ProcessIdOf(HWND hwnd);
std::uint32_t CurrentProcessId();

bool SameText(std::string_view a, std::string_view b);
void HandleDispatchException(std::exception_ptr error);

} // namespace win::detail
