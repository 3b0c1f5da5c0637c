/*
 * Runs one body on a std::thread whose end is signalled through a shared event, set after the body
 * returns or throws; Wait waits on that event with a time-out and joins only then, while the
 * destructor joins without limit.
 */
#include "platform/io/thread.h"

#include <unistd.h>

namespace io {

Thread::~Thread() {
  std::unique_lock<std::mutex> g(mutex_);
  if (!thread_.joinable()) return;
  if (std::this_thread::get_id() == thread_.get_id()) {
    thread_.detach();  // an object destroyed by its own thread: nothing can join it
    return;
  }
  // The thread is moved out and the lock let go before joining, so a body that calls Started or
  // IsCurrentThread while it ends cannot deadlock the destructor.
  std::thread t = std::move(thread_);
  g.unlock();
  t.join();
}

void Thread::Start(std::function<void()> body) {
  std::lock_guard<std::mutex> g(mutex_);
  if (started_) return;
  thread_ = std::thread([finished = finished_, body = std::move(body)] {
    try {
      body();
    } catch (...) {
    }
    finished->Set();
  });
  id_ = thread_.get_id();
  started_ = true;
}

bool Thread::Started() const {
  std::lock_guard<std::mutex> g(mutex_);
  return started_;
}

bool Thread::IsCurrentThread() const {
  std::lock_guard<std::mutex> g(mutex_);
  return started_ && id_ == std::this_thread::get_id();
}

bool Thread::Wait(int64_t ms) {
  if (!Started() || IsCurrentThread()) return false;
  if (!finished_->Wait(ms)) return false;
  std::lock_guard<std::mutex> g(mutex_);
  if (thread_.joinable()) thread_.join();
  return true;
}

unsigned Thread::ProcessorCount() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

}  // namespace io
