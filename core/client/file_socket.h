// The file connections of the module-file update: five client-mode socket
// engines (connection kind 2) to the server that the main connection reached
// last, each with a thread of its own that connects, and the set of five that
// the file manager drives.
//
// Connecting backs off like the main connection: after a failure (no server
// reached yet, a refused or timed-out connect) the thread pauses, from
// FirstBackoff doubling up to MaxBackoff, with jitter; a connection that the
// server closes within a second counts as a failure too, so a server that
// takes connections and drops them is not hammered. A connection that lives
// longer starts the pause afresh.
//
// A connection with nothing to ask for is woken later (WakeAfter), on its
// own thread, when a block it may ask for comes due (a refused block's pause
// has passed, a taken-back request is free again).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>

#include "core/client/file_manager.h"
#include "core/runtime/socket_server.h"

class TXmlStream;

class TvxFileSocket : public TvxSocketServer {
 public:
  TvxFileSocket(TvxLogicThreadPool* pool, TvxNetPacketAllocator* packets);
  ~TvxFileSocket() override;

  // Connects (the thread is started when it does not run); a connection open
  // now is replaced.
  void StartConnect();
  // Drops the connection and connects no more until the next StartConnect.
  void Halt();
  // True when the socket connects or is connected (not halted).
  bool Wanted() const { return wanted_.load(); }
  // True when unit is the current connection.
  bool IsCurrent(TvxCommUnit* unit);
  // After ms, OnWake gets the current connection (an earlier wake stands).
  void WakeAfter(int64_t ms);

  // Called on the socket's thread with the current connection.
  std::function<void(TvxCommUnit*)> OnWake;
  int64_t FirstBackoff = 500;
  int64_t MaxBackoff = 30000;

 protected:
  // The thread's body: connects while ConnectEvent is set, runs the wakes.
  void Run() override;
  void OnClientExecute() override;

 private:
  using Clock = std::chrono::steady_clock;
  void BackOff();

  TvxEvent WakeEvent;  // a new wake time: the wait is computed again
  std::atomic<bool> wanted_{false};
  std::mutex wakeMutex_;
  std::optional<Clock::time_point> wakeAt_;
  // Only the socket's thread uses these.
  int64_t backoff_ = 0;
  std::optional<Clock::time_point> connectedAt_;
  std::minstd_rand jitter_{std::random_device{}()};
};

class TvxFileSockets final : public TvxFileConnections {
 public:
  static constexpr int kCount = 5;
  // Resume asks the manager for the next request of an idle connection.
  using Resume = std::function<bool(TXmlStream& message, TvxCommUnit* connection)>;

  TvxFileSockets(TvxLogicThreadPool* pool, TvxNetPacketAllocator* packets, Resume resume);
  // Stops every connection and waits for its thread.
  ~TvxFileSockets() override;

  void StartAll() override;
  void StopAll() override;
  void Restart(TvxCommUnit* closed) override;
  void WakeAfter(TvxCommUnit* idle, int64_t ms) override;

  TvxFileSocket& Socket(int index) { return *sockets_[index]; }
  // Sets the back-off of every connection.
  void SetBackoff(int64_t first, int64_t max);

 private:
  TvxFileSocket* Owner(TvxCommUnit* unit);
  std::unique_ptr<TvxFileSocket> sockets_[kCount];
};
