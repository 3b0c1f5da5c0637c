// The core's one main connection to the application server: a client-mode
// socket engine with a thread of its own that connects to the next server of
// the failover order, writes the queued requests one after another, and sends
// a heartbeat when it has been idle.
//
// Order on a connection: the dispatcher writes the file-list request or the
// (re-)login first, directly on the new connection (WriteNow); the queued
// requests follow only once the login has succeeded on it (OpenGate), so
// none reaches the server before its session exists. A close shuts the gate
// again; what is still queued waits for the next login, what was written is
// not written again.
//
// Connecting: within a pass over the servers the next one is tried at once;
// after a failed pass the thread pauses, from FirstBackoff doubling up to
// MaxBackoff, with jitter; a success resets the pause. Nothing spins: with no
// server, or with requests queued while the gate is shut, the thread waits on
// its events.
//
// A connect asked for on another thread (the one that hands over the servers,
// or the one that handles the close) is tried on that thread when this
// object's thread is not busy with an attempt: waking that thread would cost
// more than a connect decided at once. The servers that refuse at once are
// walked there as this thread would walk them; a handshake still under way,
// a name to look up and the pause after a failed pass are left to this
// object's thread, so the asking thread never waits on the network. One
// attempt runs at a time, and none once a connection stands.
//
// The GUI thread, to which the login's posts go, waits for the start-up
// exchange (the file list, the login) anyway: where it has begun it (a connect
// made there, the credentials), it takes the replies itself (ServeStartUp),
// for at most kStartUpServeMs, then leaves them to the engine's workers.
//
// The server history (history.data) is written by this object's thread, and
// not while a login is under way: its flush to disk takes milliseconds of the
// disk's and the system's time, and one during the login's exchange delayed
// that exchange by about half a millisecond. It is written HistoryDelay after a
// login succeeds, after the heartbeat's interval of idleness when none does,
// and at the stop at the latest.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "core/runtime/socket_server.h"
#include "core/runtime/xml_stream.h"

class TvxClientSocket : public TvxSocketServer {
public:
  TvxClientSocket(TvxLogicThreadPool* pool, TvxNetPacketAllocator* packets);
  ~TvxClientSocket() override;

  // Signals the connect event and starts the thread when it does not run
  // (the client manager starts it when it makes the socket).
  void StartConnect();
  // Drops the current connection and connects anew (see the top of the file).
  void Reconnect();
  // Queues the message's packet form; clientId names a relayed module request
  // (see WriteFilter). False when no buffer could be had.
  bool Send(const TXmlStream& message, const std::string& clientId = "");
  // Writes on the current connection at once, ahead of the queue; false when
  // there is none. Off the engine's workers, one of them is woken to look for
  // the reply (LookAhead), except on the thread that serves the start-up
  // replies itself (ServeStartUp).
  bool WriteNow(const TXmlStream& message);
  // On the thread that the login's posts go to (the GUI thread): takes the
  // engine's completions itself until the file list and the login are answered,
  // for at most kStartUpServeMs. That thread has nothing else to do meanwhile, and
  // the reply then reaches it without the two wake-ups of a hand-off (a worker
  // woken for the reply, then this thread for the worker's posts). Called where
  // it has just begun that exchange (StartConnect, the credentials).
  void ServeStartUp();
  // The GUI thread's events wait meanwhile, as does a control's send of the
  // credentials: a reply slower than this is left to the workers.
  static constexpr int64_t kStartUpServeMs = 20;
  void OpenGate();
  void CloseGate();
  bool GateOpen() const { return gate_.load(); }
  void ClearSendQueue();
  size_t QueuedCount();
  // True when unit is the current connection, or there is none.
  bool IsCurrentOrNone(TvxCommUnit* unit);

  // Asked right before a relayed request is written: false drops it.
  std::function<bool(const std::string& clientId)> WriteFilter;
  // Told when a relayed request could not be written after all.
  std::function<void(const std::string& clientId)> WriteFailed;
  // Sent when the connection is idle for this long (ms); -1: never.
  int64_t HeartbeatInterval() const { return heartbeatInterval_.load(); }
  // A setting that may change while the thread waits: the new interval counts
  // from now, not from the end of a wait begun with the old one.
  void SetHeartbeatInterval(int64_t ms);
  // Whether the login's side counts the connection as up; no heartbeat goes
  // out while it does not. Set before the thread starts, like the two above.
  std::function<bool()> HeartbeatWanted;
  // Pause between a login's success and the write of the server history (ms):
  // the first requests released by the login go out before it.
  int64_t HistoryDelay = 200;
  // Pause after a failed pass over the servers (ms).
  int64_t FirstBackoff = 500;
  int64_t MaxBackoff = 30000;

protected:
  void Run() override;
  void OnClientExecute() override;
  void OnWrite();
  void SendHeartbeat();
  void WriteHistory();
  // The time until the history's write is due (ms), -1 when none is timed.
  int64_t UntilHistoryDue() const;

private:
  void DispatchConnected(TvxCommUnit* unit);
  struct Queued {
    TvxNetPacket* Packet;
    std::string ClientId;
  };
  void UpdateSendEvent();  // under queueMutex_
  struct UnderWay {
    std::string Host;
    uint16_t Port = 0;
    io::SocketPtr Socket;
    TvxCommUnit* Unit = nullptr;  // with a reference of the attempt's
    bool Issued = false;          // the connect is under way
  };
  // One connection attempt; true when it connected. Without mayWait, a name to
  // look up or a handshake under way is kept (underWay_), and a pause is left
  // (pauseDue_), for this object's thread. Under attemptMutex_.
  bool Attempt(bool mayWait);
  bool NextAttempt(UnderWay& attempt, bool mayWait);
  // The attempt's end once the connect has answered.
  bool Attempted(const UnderWay& attempt, const std::string& location, int error, bool mayWait);
  bool TryAttemptHere();
  void FailedAttempt(bool mayWait);
  io::SocketPtr NewSocket();
  void PrepareSpareSocket();

  TvxEvent SendEvent;
  TvxEvent HistoryEvent{false};  // a login succeeded with historyWanted_ (auto reset)
  TvxEvent IntervalEvent{false};  // the heartbeat's interval changed (auto reset)
  std::atomic<int64_t> heartbeatInterval_{10000};
  std::atomic<bool> historyWanted_{false};  // the history changed since its last write
  // HistoryEvent has been set and the write it times has not begun: the logins
  // that follow wake the thread for nothing, as the write takes their lines too.
  std::atomic<bool> historyTimed_{false};
  int64_t historyDue_ = 0;  // steady clock, ms; 0: none; this object's thread only
  std::mutex queueMutex_;
  std::deque<Queued> queue_;
  std::atomic<bool> gate_{false};
  TXmlStream heartbeat_;
  // One attempt at a time; guards the members below it.
  std::mutex attemptMutex_;
  std::optional<UnderWay> underWay_;
  int64_t pauseDue_ = 0;  // ms
  bool connected_ = false;  // the latest attempt connected
  io::SocketPtr spare_;  // the next connection's socket, made ahead
  std::unique_ptr<TvxLogicThreadPool::Here> here_;  // made at the first connection
  int failures_ = 0;
  int64_t backoff_ = 0;
  std::minstd_rand jitter_{std::random_device{}()};
};
