// Internal: the windows of this process.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

  // The window's owner queue and its procedure as they stand now.
  bool Lookup(HWND hwnd, std::shared_ptr<ThreadQueue>* owner, std::shared_ptr<const WindowProc>* proc);
  bool Find(HWND hwnd) { return Lookup(hwnd, nullptr, nullptr); }
  WindowProc ReplaceProc(HWND hwnd, WindowProc proc);
  bool SetTitle(HWND hwnd, std::string_view title, std::string* className);
  std::optional<std::pair<std::string, std::string>> Names(HWND hwnd);
  HWND FindLocal(std::optional<std::string_view> className, std::optional<std::string_view> title);

private:
  Registry();

  std::mutex mutex_;
  std::unordered_map<HWND, std::shared_ptr<Window>> windows_;
  std::uint32_t nextSerial_;
};

// This process's id as it stands in the high half of its handles.
std::uint32_t ProcessIdOf(HWND hwnd);
std::uint32_t CurrentProcessId();

bool SameText(std::string_view a, std::string_view b);
void HandleDispatchException(std::exception_ptr error);

} // namespace win::detail
