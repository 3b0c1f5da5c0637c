// TvxThread, the base of every thread of the core, and TvxEvent, an event that
// several threads set and wait on.
//
// A thread object is built first and started afterwards (Start), so the thread
// always meets a fully constructed object. No thread is ever killed: Wait has a
// time-out, and a thread object's destructor waits for its thread. A derived
// class whose Run uses its own members stops and waits for the thread in its own
// destructor (StopAndJoin helpers of the derived classes do that).
#pragma once

#include <cstdint>
#include <string>

#include "platform/io/event.h"
#include "platform/io/thread.h"

class TvxThread {
public:
  TvxThread() = default;
  TvxThread(const TvxThread&) = delete;
  TvxThread& operator=(const TvxThread&) = delete;
  // Waits for the thread when it is still running (and says so in the debug output).
  virtual ~TvxThread();

  // Starts Run on a new thread; does nothing when already started. A failure raises
  // TvxException("TwsThread::Start() - _beginthreadex", errno).
  void Start();
  // True when the thread has ended within ms; false on time-out, when it was never
  // started, and when a thread waits for itself.
  bool Wait(int64_t ms = io::kInfinite);
  bool Started() const { return thread_.Started(); }
  bool IsCurrentThread() const { return thread_.IsCurrentThread(); }

protected:
  // The thread's body; empty here. Exceptions that leave it are dropped.
  virtual void Run() {}
  // For destructors of derived classes: wait for the thread before members go.
  void JoinBeforeDestruction(const char* className);

private:
  io::Thread thread_;
};

class TvxEvent {
public:
  // The engine's events are manual reset and start unsignalled.
  explicit TvxEvent(bool manualReset = true, bool initiallySignalled = false)
      : event_(manualReset, initiallySignalled) {}
  TvxEvent(const TvxEvent&) = delete;
  TvxEvent& operator=(const TvxEvent&) = delete;
  virtual ~TvxEvent() = default;

  // For waits on several events at once (io::WaitForAny).
  io::Event* Handle() { return &event_; }
  // True when signalled within ms (0 tests without waiting), false on time-out.
  bool Wait(int64_t ms) { return event_.Wait(ms); }
  // Waits without limit.
  void Wait() { event_.Wait(io::kInfinite); }
  void Set() { event_.Set(); }
  void Reset() { event_.Reset(); }
  bool IsSet() const { return event_.IsSignalled(); }

private:
  io::Event event_;
};
