// A thread that runs one body once. Waiting has a time-out; the object's destructor
// waits for the thread without limit, so a body never outlives what it works on.
// Nothing here kills a thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/io/event.h"

namespace io {

class Thread {
 public:
  Thread() = default;
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the body on a new thread; does nothing when already started. Exceptions that
  // leave the body are caught and dropped. A failed start throws std::system_error and
  // leaves the object unstarted.
  void Start(std::function<void()> body);
  bool Started() const;
  // True when the thread has ended within ms (the thread is then joined); false on
  // time-out, when never started, and when called from the thread itself.
  bool Wait(int64_t ms = kInfinite);
  bool IsCurrentThread() const;

  static unsigned ProcessorCount();

 private:
  mutable std::mutex mutex_;
  std::thread thread_;
  std::thread::id id_;
  bool started_ = false;
  // Shared with the thread: a body may destroy this object (the thread is then
  // detached) and still signal the end afterwards.
  std::shared_ptr<Event> finished_ = std::make_shared<Event>(true, false);
};

}  // namespace io
