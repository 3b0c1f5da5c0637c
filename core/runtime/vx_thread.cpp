/*
 * Runs a derived class's Run on an io::Thread, turns a start failure into a TvxException, and
 * makes destruction wait for the thread to end.
 */
#include "core/runtime/vx_thread.h"

#include <system_error>

#include "core/runtime/vx_exception.h"
#include "platform/base/debug_output.h"

TvxThread::~TvxThread() { JoinBeforeDestruction("TvxThread"); }

void TvxThread::JoinBeforeDestruction(const char* className) {
  // A thread that was never started has nothing to wait for. A thread that destroys its own object
  // would wait on itself forever.
  if (!thread_.Started() || thread_.IsCurrentThread()) return;
  // A zero wait only tests whether the thread has ended. Only a thread that is still running is
  // logged before the unbounded wait.
  if (!thread_.Wait(0)) {
    sys::OutputDebugString(std::string(className) + "::~" + className +
                           "() - the thread is still running; waiting for it");
    thread_.Wait(io::kInfinite);
  }
}

void TvxThread::Start() {
  try {
    thread_.Start([this] { Run(); });
  } catch (const std::system_error& e) {
    // The system_error's code value becomes the exception's error code.
    throw TvxException("TwsThread::Start() - _beginthreadex", e.code().value());
  }
}

bool TvxThread::Wait(int64_t ms) { return thread_.Wait(ms); }
