// The socket engine: TvxSocketServer runs TCP connections whose operations complete
// through one completion port, carried out by a pool of completion-port workers
// (TwsSocketThreadPool of TvxSocketWorkerThread). Received messages and connection
// events go to a logic pool. Client mode connects one socket (retrying with a growing
// pause); server mode accepts on a listening socket.
//
// Connecting never blocks a stop: the connect waits with a time-out and wakes up when
// StopEvent is set. The engine closes a connection only through its unit.
//
// Stopping (StopAndWait) goes in this order: close every unit, wait until every
// operation issued for a unit has completed, stop the workers, give back whatever is
// left in the port, wait until every unit has come back to the allocator, destroy the
// spare units. Nothing is freed while an operation or a holder still refers to it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/runtime/comm_unit.h"
#include "core/runtime/logic_thread_pool.h"
#include "core/runtime/vx_iocp.h"
#include "core/runtime/vx_thread.h"
#include "platform/io/socket.h"

class TvxLogicThreadPool;
class TvxSocketServer;

// An IPv4 address from a dotted text or a host name's first address. A failed look-up
// raises TvxException("InternetAddress::InternetAddress() - gethostbyname", code).
class InternetAddress {
public:
  InternetAddress(const std::string& host, uint16_t port);
  std::string Host;  // dotted form
  uint16_t Port;
};

// Connects a socket; the socket is not owned.
class TvxSocket {
public:
  // A null socket raises TvxException("TvxSocket::TvxSocket()", 10038).
  explicit TvxSocket(io::SocketPtr socket);
  // True on success; a failure raises TvxException("TvxSocket::Connect()", code). The
  // wait ends after ms or when stop is signalled.
  bool Connect(const InternetAddress& address, int64_t ms = io::kInfinite, TvxEvent* stop = nullptr);

private:
  io::SocketPtr socket_;
};

class TvxSocketWorkerThread : public TvxThread {
public:
  TvxSocketWorkerThread(TvxIOCP* iocp, TvxSocketServer* server) : Iocp(iocp), Server(server) {}
  ~TvxSocketWorkerThread() override { JoinBeforeDestruction("TvxSocketWorkerThread"); }

protected:
  void Run() override;
  TvxIOCP* Iocp;
  TvxSocketServer* Server;
};

class TwsSocketThreadPool {
public:
  // count 0: two workers per processor plus one. The workers start at once.
  TwsSocketThreadPool(TvxSocketServer* server, uint32_t count);
  ~TwsSocketThreadPool();
  // One stop item per worker, then waits for each.
  void StopAll();
  void AssociateSocket(const io::SocketPtr& socket, TvxCommUnit* unit);
  TvxIOCP& Iocp() { return iocp_; }
  uint32_t WorkerCount() const { return count_; }
  // A worker about to handle connection events itself (TvxLogicThreadPool::Here):
  // true when at least one other worker is left for completions, and the caller then
  // calls LeaveEvents when done.
  bool EnterEvents();
  void LeaveEvents() { handlingEvents_.fetch_sub(1); }
  // See TvxSocketServer::OfferUnitEvents.
  bool OfferUnitEvents(TvxCommUnit* unit);
  // See TvxSocketServer::LookAhead.
  bool LookAhead();
  // See TvxSocketServer::ServeWhile.
  bool Serve(const std::function<bool()>& waiting, int64_t ms);
  // The byte count of the item that only wakes a worker (LookAhead).
  static constexpr uint32_t kLookAhead = 0xFFFFFFFEu;
  // A serving thread sleeps this long at most before it asks waiting() again.
  static constexpr int64_t kServeSleepMs = 1;

private:
  TvxIOCP iocp_;
  uint32_t count_;
  std::atomic<uint32_t> handlingEvents_{0};
  TvxSocketServer* server_;
  std::vector<std::unique_ptr<TvxSocketWorkerThread>> threads_;
  std::mutex stopMutex_;  // guards stopped_ against offers of events
  bool stopped_ = false;
  std::atomic<bool> serving_{false};  // a thread outside the workers serves the port (one at a time)
  std::unique_ptr<TvxLogicThreadPool::Here> servingHere_;  // its handling of events, kept warm
};

class TvxSocketServer : public TvxThread {
public:
  // workerCount 0: two per processor plus one.
  TvxSocketServer(TvxLogicThreadPool* events, TvxNetPacketAllocator* packets, uint32_t maxFreeUnits = 1,
                  uint32_t workerCount = 0);
  ~TvxSocketServer() override;

  // Client mode: a new socket and its unit (CurrentUnit), then the engine thread
  // connects to host:port (Start the thread first or afterwards).
  void ConnectTo(const std::string& host, uint16_t port);
  // Server mode: accept on a listening socket prepared by the caller.
  void AcceptOn(io::SocketPtr listening);

  // Drops the current connection (closed through its unit) and its socket.
  void StopSocket();
  // StopSocket, every unit closed abortively, StopEvent set.
  void Stop();
  // Stop, then the shutdown order above; waits at most ms for the holders of units.
  void StopAndWait(int64_t ms = 10000);

  // Engine steps.
  // False when the engine's port no longer takes items (the references are given back).
  bool PostOperation(TvxCommUnit* unit, TvxNetPacket* packet, int32_t operation);
  void HandleOperation(TvxCommUnit* unit, TvxNetPacket* packet, uint32_t bytes, int error);
  virtual void OnConnectionError(bool isRead, TvxCommUnit* unit, int code, TvxNetPacket* packet);
  void OutputError(const std::string& text);
  // Counting of operations issued and completed (for the shutdown order).
  void OperationIssued() { outstanding_.fetch_add(1); }
  void OperationDone();
  int64_t Outstanding() const { return outstanding_.load(); }

  TvxCommUnitAllocator& Units() { return *units_; }
  TwsSocketThreadPool& Workers() { return *workers_; }
  TvxLogicThreadPool* Events() const { return events_; }
  TvxNetPacketAllocator* Packets() const { return packets_; }
  // The unit of the client connection with a reference for the caller, or null.
  TvxCommUnit* AcquireCurrentUnit();
  // Hands the running of the unit's queued events (the unit scheduled on the logic
  // pool) to this engine's workers when one of them is looking for work; false, and
  // nothing done, otherwise.
  bool OfferUnitEvents(TvxCommUnit* unit);
  // For a thread outside this engine that has just written a request: its reply comes
  // through the engine's workers, and one that sleeps then is woken by it. When none is
  // looking for work and no item waits in the port, one is woken now, and it looks for
  // the reply while the request travels (its wake-up paid meanwhile). True when one was
  // woken; nothing is done on the engine's own workers, which look after their work
  // anyway.
  bool LookAhead();
  // For a thread outside this engine that has just written a request and has nothing
  // else to do until it is answered (the GUI thread at start-up, to which the
  // answer's posts go): it takes the engine's completions itself, as a worker does,
  // while waiting() answers true and for at most ms. Its first wait looks before it
  // sleeps and reads the awaited socket meanwhile, so the reply reaches the thread
  // that waits for it without any thread's wake-up, where a worker would be woken
  // for it and would then wake that thread. One such thread at a time; false, with
  // nothing done, on a worker of this engine (or a thread serving it already) and
  // once the engine stops.
  bool ServeWhile(const std::function<bool()>& waiting, int64_t ms);

  TvxEvent StopEvent;
  TvxEvent ConnectEvent;
  // Settings (set before use).
  uint32_t ReadSize = 1024 * 1024;    // bytes offered by one receive (at most the capacity)
  int64_t ConnectTimeout = 10000;     // ms
  int64_t FirstRetryPause = 10;       // ms, doubled after each failure up to MaxRetryPause
  int64_t MaxRetryPause = 5000;
  // Client sockets: keep-alive probes after this many ms without traffic, and
  // TCP_USER_TIMEOUT (ms); 0 leaves each off.
  uint32_t KeepAliveIdle = 0;
  uint32_t UserTimeout = 0;
  // Applies the two settings to a socket (probes every idle/3 ms, 3 of them).
  static void ConfigureKeepAlive(io::Socket& socket, uint32_t idleMs, uint32_t userTimeoutMs);

protected:
  void Run() override;
  // One connect attempt of client mode.
  virtual void OnClientExecute();
  // One accept of server mode.
  virtual void OnAccept();

  std::mutex mutex_;  // guards the client-mode members below
  io::SocketPtr socket_;
  bool clientMode_ = false;
  std::string host_;
  uint16_t port_ = 0;
  TvxCommUnit* currentUnit_ = nullptr;
  int64_t retryPause_ = 10;

private:
  TvxLogicThreadPool* events_;
  TvxNetPacketAllocator* packets_;
  std::unique_ptr<TwsSocketThreadPool> workers_;
  std::unique_ptr<TvxCommUnitAllocator> units_;
  std::atomic<int64_t> outstanding_{0};
  std::mutex outstandingMutex_;
  std::condition_variable outstandingZero_;
  std::atomic<bool> stoppedAndWaited_{false};
};
