#include "core/runtime/socket_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "core/runtime/common_functions.h"
#include "core/runtime/logic_thread_pool.h"
#include "core/runtime/vx_exception.h"
#include "platform/base/debug_output.h"
#include "platform/io/error.h"
#include "platform/io/spin.h"

// ---- InternetAddress, TvxSocket ----

InternetAddress::InternetAddress(const std::string& host, uint16_t port) : Port(port) {
  in_addr addr{};
  if (inet_pton(AF_INET, host.c_str(), &addr) == 1) {
    Host = host;
    return;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
    throw TvxException("InternetAddress::InternetAddress() - gethostbyname", io::kWsaHostNotFound);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
  freeaddrinfo(found);
  Host = text;
}

TvxSocket::TvxSocket(io::SocketPtr socket) : socket_(std::move(socket)) {
  if (!socket_) throw TvxException("TvxSocket::TvxSocket()", io::kWsaNotSocket);
}

bool TvxSocket::Connect(const InternetAddress& address, int64_t ms, TvxEvent* stop) {
  int rc = socket_->Connect(address.Host, address.Port, ms, stop ? stop->Handle() : nullptr);
  if (rc != 0) throw TvxException("TvxSocket::Connect()", rc);
  return true;
}

// ---- workers ----

namespace {

// The port whose worker this thread is, if any (a thread serving the port for a
// while counts as one meanwhile).
thread_local const TvxIOCP* t_workerPort = nullptr;

// Outside the completion's handling: no lock of the unit or the socket is held here.
void FinishHere(TvxSocketServer* server, TvxLogicThreadPool::Here& here) {
  const bool allowed = here.Kept() && server->Workers().EnterEvents();
  try {
    here.Finish(allowed);
  } catch (const std::exception& e) {
    server->OutputError(std::string("TvxSocketWorkerThread::Execute() - Exception: ") + e.what());
  } catch (...) {
    server->OutputError("TvxSocketWorkerThread::Execute() - Unexpected exception");
  }
  if (allowed) server->Workers().LeaveEvents();
}

// One item of the port other than a stop item, as a worker handles it.
void HandleItem(TvxSocketServer* server, TvxLogicThreadPool::Here* here, uintptr_t key, uint32_t bytes,
                void* overlapped, bool ok, int error) {
  auto* unit = reinterpret_cast<TvxCommUnit*>(key);
  if (ok && !overlapped && bytes == TwsSocketThreadPool::kLookAhead) return;  // woken to look for work
  if (here && ok && !overlapped && bytes == TvxLogicThreadPool::kUnitEvents) {
    // A unit's events offered to this engine (TvxSocketServer::OfferUnitEvents).
    here->Open();
    here->Keep(unit);
    FinishHere(server, *here);
    return;
  }
  if (here) here->Open();
  try {
    // A failed operation closes its unit, then completes like any other. A unit
    // already closed is left alone: the other receives of a reset connection fail
    // while their closer still holds the unit's lock, and waiting for it would put
    // this worker to sleep (and make the closer wake it) for nothing.
    if (!ok && unit->IsOpen()) unit->Close();
    server->HandleOperation(unit, TvxNetPacket::FromOverlapped(overlapped), bytes, ok ? 0 : error);
  } catch (const TvxException& e) {
    server->OutputError("TvxSocketWorkerThread::Execute() - Exception: " + e.Location() + " - " + e.what());
  } catch (const std::exception& e) {
    server->OutputError(std::string("TvxSocketWorkerThread::Execute() - Exception: ") + e.what());
  } catch (...) {
    server->OutputError("TvxSocketWorkerThread::Execute() - Unexpected exception");
  }
  if (here) FinishHere(server, *here);
}

}  // namespace

void TvxSocketWorkerThread::Run() {
  t_workerPort = Iocp;
  // The events a completion gives rise to are handled here when nothing else of
  // their connection is queued or running (see TvxLogicThreadPool).
  std::optional<TvxLogicThreadPool::Here> here;
  if (Server && Server->Events()) {
    here.emplace(Server->Events());
    here->Prepare();
  }
  for (;;) {
    uintptr_t key = 0;
    uint32_t bytes = 0;
    void* overlapped = nullptr;
    int error = 0;
    const bool ok = Iocp->WaitStatus(key, bytes, overlapped, &error);
    if (key == 0) break;  // a stop item, or the port went away
    HandleItem(Server, here ? &*here : nullptr, key, bytes, overlapped, ok, error);
  }
}

TwsSocketThreadPool::TwsSocketThreadPool(TvxSocketServer* server, uint32_t count)
    : count_(count ? count : 2 * io::Thread::ProcessorCount() + 1), server_(server) {
  try {
    for (uint32_t i = 0; i < count_; ++i) {
      threads_.push_back(std::make_unique<TvxSocketWorkerThread>(&iocp_, server_));
      threads_.back()->Start();
    }
  } catch (...) {
    StopAll();  // the workers already running would otherwise wait on the port for ever
    throw;
  }
}

TwsSocketThreadPool::~TwsSocketThreadPool() { StopAll(); }

bool TwsSocketThreadPool::EnterEvents() {
  if (handlingEvents_.fetch_add(1) + 1 < count_) return true;
  handlingEvents_.fetch_sub(1);
  return false;
}

bool TwsSocketThreadPool::OfferUnitEvents(TvxCommUnit* unit) {
  if (iocp_.Looking() == 0) return false;
  // Posted ahead of the stop items or not at all: a worker takes it before it ends.
  std::lock_guard<std::mutex> g(stopMutex_);
  if (stopped_) return false;
  try {
    // No packet: told apart from every operation's completion.
    iocp_.PostStatus(reinterpret_cast<uintptr_t>(unit), TvxLogicThreadPool::kUnitEvents, nullptr);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool TwsSocketThreadPool::LookAhead() {
  // An item already queued (often the reply itself, found by the receives the
  // writer issued) has a worker on its way, and that worker looks for the next
  // item once it has handled it: one more would only be woken for nothing.
  if (t_workerPort == &iocp_ || iocp_.Looking() > 0 || iocp_.Pending() > 0) return false;
  // Posted ahead of the stop items or not at all, as an offer of events.
  std::lock_guard<std::mutex> g(stopMutex_);
  if (stopped_) return false;
  try {
    // Told apart from an offer of events by its count; the key only has to be set.
    iocp_.PostStatus(reinterpret_cast<uintptr_t>(this), kLookAhead, nullptr);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool TwsSocketThreadPool::Serve(const std::function<bool()>& waiting, int64_t ms) {
  if (t_workerPort == &iocp_ || serving_.exchange(true)) return false;
  {
    std::lock_guard<std::mutex> g(stopMutex_);
    if (stopped_) {
      serving_ = false;
      return false;
    }
  }
  if (!servingHere_ && server_->Events()) servingHere_ = std::make_unique<TvxLogicThreadPool::Here>(server_->Events());
  const TvxIOCP* previous = t_workerPort;
  t_workerPort = &iocp_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The request has just gone out: the first wait looks for its reply before it
  // sleeps, and reads the awaited socket itself meanwhile.
  io::Spin::WorkTaken();
  while (waiting()) {
    const int64_t left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    uintptr_t key = 0;
    uint32_t bytes = 0;
    void* overlapped = nullptr;
    int error = 0;
    // In short sleeps: what is waited for may come through another thread, which
    // does not wake this one.
    const bool ok = iocp_.WaitStatus(key, bytes, overlapped, &error, std::min<int64_t>(left, kServeSleepMs));
    if (key == 0) {
      if (ok) {
        // A worker's stop item: it goes back for the worker, and the engine is stopping.
        try {
          iocp_.PostStatus(0, 0, nullptr);
        } catch (const std::exception&) {
        }
        break;
      }
      if (error == io::kWaitTimeout) continue;
      break;  // the port went away
    }
    HandleItem(server_, servingHere_.get(), key, bytes, overlapped, ok, error);
  }
  t_workerPort = previous;
  serving_ = false;
  return true;
}

void TwsSocketThreadPool::StopAll() {
  {
    std::lock_guard<std::mutex> g(stopMutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  for (size_t i = 0; i < threads_.size(); ++i) iocp_.PostStatus(0, 0, nullptr);
  for (auto& t : threads_) t->Wait(io::kInfinite);
  threads_.clear();
}

void TwsSocketThreadPool::AssociateSocket(const io::SocketPtr& socket, TvxCommUnit* unit) {
  iocp_.AssociateSocket(socket, reinterpret_cast<uintptr_t>(unit));
}

// ---- TvxSocketServer ----

TvxSocketServer::TvxSocketServer(TvxLogicThreadPool* events, TvxNetPacketAllocator* packets, uint32_t maxFreeUnits,
                                 uint32_t workerCount)
    : events_(events), packets_(packets) {
  workers_ = std::make_unique<TwsSocketThreadPool>(this, workerCount);
  units_ = std::make_unique<TvxCommUnitAllocator>(packets, events, this, maxFreeUnits);
}

TvxSocketServer::~TvxSocketServer() {
  if (!stoppedAndWaited_.load()) StopAndWait();
  // The engine thread may have outlived the stop's limit: it still uses the units and
  // the workers.
  JoinBeforeDestruction("TvxSocketServer");
  units_.reset();
  workers_.reset();
}

void TvxSocketServer::ConfigureKeepAlive(io::Socket& socket, uint32_t idleMs, uint32_t userTimeoutMs) {
  const int fd = socket.Descriptor();
  if (fd < 0) return;
  if (idleMs > 0) {
    const int on = 1;
    const int idle = std::max<int>(1, static_cast<int>(idleMs / 1000));
    const int interval = std::max(1, idle / 3);
    const int count = 3;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  }
  if (userTimeoutMs > 0) {
    const unsigned timeout = userTimeoutMs;
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
  }
}

void TvxSocketServer::OutputError(const std::string& text) { sys::OutputDebugString(text); }

void TvxSocketServer::OnConnectionError(bool, TvxCommUnit*, int code, TvxNetPacket*) {
  OutputError("TvxSocketServer::OnConnectionError() - : " + GetSysErrorText(code));
}

void TvxSocketServer::OperationDone() {
  if (outstanding_.fetch_sub(1) == 1) {
    std::lock_guard<std::mutex> g(outstandingMutex_);
    outstandingZero_.notify_all();
  }
}

bool TvxSocketServer::OfferUnitEvents(TvxCommUnit* unit) { return workers_ && workers_->OfferUnitEvents(unit); }

bool TvxSocketServer::LookAhead() { return workers_ && workers_->LookAhead(); }

bool TvxSocketServer::ServeWhile(const std::function<bool()>& waiting, int64_t ms) {
  return workers_ && workers_->Serve(waiting, ms);
}

TvxCommUnit* TvxSocketServer::AcquireCurrentUnit() {
  std::lock_guard<std::mutex> g(mutex_);
  if (currentUnit_) currentUnit_->AddRef();
  return currentUnit_;
}

void TvxSocketServer::ConnectTo(const std::string& host, uint16_t port) {
  StopSocket();
  int error = 0;
  io::SocketPtr socket = io::Socket::Create(&error);
  if (!socket) throw TvxException("TvxSocket::TvxSocket()", error ? error : io::kWsaNotSocket);
  ConfigureKeepAlive(*socket, KeepAliveIdle, UserTimeout);
  TvxCommUnit* unit = units_->Allocate(socket);
  {
    std::lock_guard<std::mutex> g(mutex_);
    socket_ = socket;
    currentUnit_ = unit;
    host_ = host;
    port_ = port;
    clientMode_ = true;
    retryPause_ = FirstRetryPause;
  }
  ConnectEvent.Set();
}

void TvxSocketServer::AcceptOn(io::SocketPtr listening) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    socket_ = std::move(listening);
    clientMode_ = false;
  }
  ConnectEvent.Set();
}

void TvxSocketServer::StopSocket() {
  TvxCommUnit* unit;
  io::SocketPtr socket;
  {
    std::lock_guard<std::mutex> g(mutex_);
    unit = currentUnit_;
    currentUnit_ = nullptr;
    socket = std::move(socket_);
    socket_.reset();
  }
  ConnectEvent.Reset();
  if (unit) {
    // The connection's socket is closed by its unit, the one owner of it.
    unit->AbortiveClose();
    unit->Release();
  } else if (socket) {
    socket->Close();  // a listening socket of server mode
  }
}

void TvxSocketServer::Stop() {
  StopSocket();
  units_->CloseAll();
  StopEvent.Set();
}

void TvxSocketServer::StopAndWait(int64_t ms) {
  Stop();
  if (Started() && !Wait(ms)) OutputError("TvxSocketServer::StopAndWait() - the engine thread did not end in time");
  {
    std::unique_lock<std::mutex> g(outstandingMutex_);
    if (!outstandingZero_.wait_for(g, std::chrono::milliseconds(ms < 0 ? INT32_MAX : ms),
                                   [&] { return outstanding_.load() == 0; }))
      OutputError("TvxSocketServer::StopAndWait() - operations still outstanding: " +
                  std::to_string(outstanding_.load()));
  }
  workers_->StopAll();
  // Items left in the port give their references back.
  for (;;) {
    uintptr_t key = 0;
    uint32_t bytes = 0;
    void* overlapped = nullptr;
    bool taken = false;
    try {
      taken = workers_->Iocp().GetStatus(key, bytes, overlapped, 0);
    } catch (const std::exception&) {
      taken = key != 0;  // an item of a failed operation
    }
    if (!taken) break;
    if (key == 0) continue;
    if (!overlapped && bytes == TwsSocketThreadPool::kLookAhead) continue;
    if (!overlapped && bytes == TvxLogicThreadPool::kUnitEvents) {
      // Offered events nobody took: the pool takes them, or gives them back.
      events_->ScheduleUnit(reinterpret_cast<TvxCommUnit*>(key), false, false);
      continue;
    }
    OperationDone();
    if (auto* packet = TvxNetPacket::FromOverlapped(overlapped)) packet->Release();
    reinterpret_cast<TvxCommUnit*>(key)->Release();
  }
  if (!units_->WaitAllReturned(ms)) OutputError("TvxSocketServer::StopAndWait() - units still held after the stop");
  units_->DestroySpares();
  stoppedAndWaited_ = true;
}

bool TvxSocketServer::PostOperation(TvxCommUnit* unit, TvxNetPacket* packet, int32_t operation) {
  packet->Operation = operation;
  packet->AddRef();
  unit->AddRef();
  OperationIssued();
  try {
    workers_->Iocp().PostStatus(reinterpret_cast<uintptr_t>(unit), 0, packet->Overlapped());
    return true;
  } catch (const std::exception&) {
    OperationDone();
    packet->Release();
    unit->Release();
    return false;
  }
}

void TvxSocketServer::HandleOperation(TvxCommUnit* unit, TvxNetPacket* packet, uint32_t bytes, int error) {
  if (!packet) {
    OutputError("TvxSocketServer::HandleOperation() - Unexpected - pBuffer is 0");
    return;
  }
  // Whatever happens below, the item's references go back and it counts as done.
  struct Done {
    TvxSocketServer* server;
    TvxCommUnit* unit;
    TvxNetPacket* packet;
    ~Done() {
      server->OperationDone();
      unit->Release();
      packet->Release();
    }
  };
  switch (packet->Operation) {
    case opZeroByteReadRequest: {
      Done done{this, unit, packet};
      unit->IssueZeroByteRead(packet);
      break;
    }
    case opZeroByteReadDone: {
      Done done{this, unit, packet};
      if (error == 0) unit->OnZeroByteRead(packet);
      break;
    }
    case opReadRequest: {
      Done done{this, unit, packet};
      unit->IssueRead(packet);
      break;
    }
    case opReadDone: {
      Done done{this, unit, packet};
      packet->SetSize(bytes);
      if (bytes > 0) unit->OnRead(packet);
      else if (error == 0) unit->ReadShutdown();  // the peer shut its sending side
      break;
    }
    case opWriteRequest: {
      Done done{this, unit, packet};
      unit->IssueWrite(packet);
      break;
    }
    case opWriteDone: {
      Done done{this, unit, packet};
      unit->EndWrite();
      break;
    }
    default:
      OutputError("TvxSocketServer::HandleOperation() - Unexpected operation");
      break;
  }
}

void TvxSocketServer::Run() {
  for (;;) {
    if (StopEvent.IsSet()) break;
    int which = io::WaitForAny({StopEvent.Handle(), ConnectEvent.Handle()}, io::kInfinite);
    if (which == 0) break;
    try {
      while (!StopEvent.IsSet() && ConnectEvent.IsSet()) {
        bool client;
        {
          std::lock_guard<std::mutex> g(mutex_);
          client = clientMode_;
        }
        if (client) OnClientExecute();
        else OnAccept();
      }
    } catch (const TvxException& e) {
      OutputError("TvxSocketServer::Run() - Exception: " + e.Location() + " - " + e.what());
      break;
    } catch (const std::exception& e) {
      OutputError(std::string("TvxSocketServer::Run() - Exception: ") + e.what());
      break;
    } catch (...) {
      OutputError("TvxSocketServer::Run() - Unexpected exception");
      break;
    }
  }
}

void TvxSocketServer::OnClientExecute() {
  io::SocketPtr socket;
  std::string host;
  uint16_t port;
  TvxCommUnit* unit;
  {
    std::lock_guard<std::mutex> g(mutex_);
    socket = socket_;
    host = host_;
    port = port_;
    unit = currentUnit_;
    if (unit) unit->AddRef();
  }
  if (!unit || !socket) {
    ConnectEvent.Reset();
    if (unit) unit->Release();
    return;
  }
  try {
    InternetAddress address(host, port);
    TvxSocket(socket).Connect(address, ConnectTimeout, &StopEvent);
    events_->DispatchConnected(unit);
    ConnectEvent.Reset();
    std::lock_guard<std::mutex> g(mutex_);
    retryPause_ = FirstRetryPause;
  } catch (const TvxException& e) {
    OutputError("TvxSocketServer::OnClientExecute() - Exception: " + e.Location() + " - " +
                std::to_string(e.ErrorCode()));
    if (!StopEvent.IsSet()) {
      // A socket whose connect failed is not used again: the unit gets a fresh one.
      int error = 0;
      if (io::SocketPtr fresh = io::Socket::Create(&error)) {
        std::lock_guard<std::mutex> g(mutex_);
        if (currentUnit_ == unit && socket_ == socket) {
          unit->ReplaceSocket(fresh);
          socket_ = fresh;
        }
      }
      int64_t pause;
      {
        std::lock_guard<std::mutex> g(mutex_);
        pause = retryPause_;
        retryPause_ = std::min(retryPause_ * 2, MaxRetryPause);
      }
      StopEvent.Wait(pause);
    }
  }
  unit->Release();
}

void TvxSocketServer::OnAccept() {
  io::SocketPtr listening;
  {
    std::lock_guard<std::mutex> g(mutex_);
    listening = socket_;
  }
  if (!listening) {
    ConnectEvent.Reset();
    return;
  }
  int error = 0;
  io::SocketPtr accepted = listening->Accept(io::kInfinite, StopEvent.Handle(), &error);
  if (!accepted) {
    if (error != io::kWsaInterrupted) StopEvent.Wait(FirstRetryPause);
    return;
  }
  TvxCommUnit* unit = units_->Allocate(accepted);
  events_->DispatchConnected(unit);
  unit->Release();
}
