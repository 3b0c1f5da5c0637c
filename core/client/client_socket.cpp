#include "core/client/client_socket.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "core/client/client_mgr.h"
#include "core/client/host_mgr.h"
#include "core/client/managers.h"
#include "core/runtime/logic_thread_pool.h"
#include "core/runtime/vx_exception.h"
#include "platform/base/debug_output.h"
#include "platform/io/error.h"
#include "platform/win/window.h"

namespace {

int64_t NowMs() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

bool IsDottedAddress(const std::string& host) {
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

// The thread that the login's posts go to (the GUI thread, its main window's):
// it waits for the start-up replies itself (ServeStartUp), so no worker is woken
// ahead for them.
bool OnLoginPostsThread() {
  const win::HWND window = ClientMgr ? ClientMgr->MainWindow() : 0;
  return window != 0 && win::GetWindowThreadProcessId(window, nullptr) == static_cast<win::DWORD>(::gettid());
}

bool StartUpUnanswered() {
  const uint8_t state = ClientMgr ? ClientMgr->State() : uint8_t{TvxClientMgr::stIdle};
  return state == TvxClientMgr::stInitialising || state == TvxClientMgr::stLoginSent;
}

}  // namespace

TvxClientSocket::TvxClientSocket(TvxLogicThreadPool* pool, TvxNetPacketAllocator* packets)
    : TvxSocketServer(pool, packets, 1) {
  heartbeat_.Operate = "600101";
  ConnectTimeout = 5000;
  backoff_ = FirstBackoff;
  // A peer that vanishes without a word is found within about 30 s.
  KeepAliveIdle = 10000;
  UserTimeout = 30000;
}

TvxClientSocket::~TvxClientSocket() {
  StopAndWait();
  JoinBeforeDestruction("TvxClientSocket");
  ClearSendQueue();
}

void TvxClientSocket::StartConnect() {
  // A signalled event means an attempt is the thread's already.
  if (!ConnectEvent.IsSet() && !IsCurrentThread() && Started() && TryAttemptHere()) {
    ServeStartUp();
    return;
  }
  if (!ConnectEvent.IsSet())
    ConnectEvent.Set();
  Start();
}

void TvxClientSocket::Reconnect() {
  CloseGate();
  StopSocket();
  StartConnect();
}

// False, with nothing done or with what is left to do (the handshake, the
// pause) kept for this object's thread, when no attempt connected here. The
// servers of the pass that answer at once (a refusal, or a connect) are tried
// here one after another, as the thread would try them. A failure is reported
// as the thread reports its own; one before the connect leaves the next
// attempt to the thread.
bool TvxClientSocket::TryAttemptHere() {
  std::unique_lock attempt(attemptMutex_, std::try_to_lock);
  if (!attempt.owns_lock() || underWay_ || pauseDue_ > 0 || StopEvent.IsSet())
    return false;
  connected_ = false;
  try {
    for (int tries = HostMgr ? HostMgr->PassLength() : 1; tries > 0 && !underWay_ && pauseDue_ == 0; --tries)
      if (Attempt(false))
        return true;
    return false;
  } catch (const TvxException& e) {
    OutputError("TvxClientSocket::OnClientExecute() - Exception: " + e.Location() + " - " +
                std::to_string(e.ErrorCode()));
  } catch (const std::exception& e) {
    OutputError(std::string("TvxClientSocket::OnClientExecute() - Exception: ") + e.what());
  }
  return connected_;
}

bool TvxClientSocket::Send(const TXmlStream& message, const std::string& clientId) {
  const int64_t estimate = 64 + static_cast<int64_t>(message.Operate.size() + message.ClientId.size() +
                                                     message.ValueElement.size() + message.ItemElement.size()) +
                           const_cast<TXmlStream&>(message).MasterStream.Size() +
                           const_cast<TXmlStream&>(message).DetailStream.Size();
  TvxNetPacket* packet = Packets()->AllocateFor(estimate);
  if (!packet)
    return false;
  message.SaveToPacket(*packet);
  std::lock_guard lock(queueMutex_);
  queue_.push_back({packet, clientId});
  UpdateSendEvent();
  return true;
}

bool TvxClientSocket::WriteNow(const TXmlStream& message) {
  TvxCommUnit* unit = AcquireCurrentUnit();
  if (!unit)
    return false;
  const bool written = unit->WriteMessage(message, false);
  unit->Release();
  if (written && !OnLoginPostsThread())
    LookAhead();
  return written;
}

void TvxClientSocket::ServeStartUp() {
  if (OnLoginPostsThread())
    ServeWhile(StartUpUnanswered, kStartUpServeMs);
}

void TvxClientSocket::OpenGate() {
  gate_ = true;
  {
    std::lock_guard lock(queueMutex_);
    UpdateSendEvent();
  }
  // The login's exchange is over: the history's write can be timed now, once
  // for all the logins before it.
  if (historyWanted_ && !historyTimed_.exchange(true))
    HistoryEvent.Set();
}

void TvxClientSocket::CloseGate() {
  gate_ = false;
  std::lock_guard lock(queueMutex_);
  UpdateSendEvent();
}

void TvxClientSocket::UpdateSendEvent() {
  if (gate_ && !queue_.empty())
    SendEvent.Set();
  else
    SendEvent.Reset();
}

void TvxClientSocket::ClearSendQueue() {
  std::lock_guard lock(queueMutex_);
  for (Queued& item : queue_)
    item.Packet->Release();
  queue_.clear();
  SendEvent.Reset();
}

size_t TvxClientSocket::QueuedCount() {
  std::lock_guard lock(queueMutex_);
  return queue_.size();
}

bool TvxClientSocket::IsCurrentOrNone(TvxCommUnit* unit) {
  std::lock_guard lock(mutex_);
  return currentUnit_ == nullptr || currentUnit_ == unit;
}

void TvxClientSocket::Run() {
  {
    std::lock_guard attempt(attemptMutex_);
    PrepareSpareSocket();
  }
  while (!StopEvent.IsSet()) {
    const int64_t heartbeat = heartbeatInterval_.load();
    const int64_t untilHistory = UntilHistoryDue();
    // A time-out ends the history's wait when it is the shorter one; the
    // heartbeat's only after a whole idle interval.
    const bool historyFirst = untilHistory >= 0 && (heartbeat < 0 || untilHistory < heartbeat);
    const int which = io::WaitForAny(
        {StopEvent.Handle(), ConnectEvent.Handle(), SendEvent.Handle(), HistoryEvent.Handle(), IntervalEvent.Handle()},
        historyFirst ? untilHistory : heartbeat);
    if (which == 0)
      break;
    if (which == 4)
      continue;  // the wait begins again with the new interval
    if (which == 3) {
      if (historyDue_ == 0)
        historyDue_ = NowMs() + HistoryDelay;
      continue;
    }
    const bool historyDue = which == io::kWaitTimedOut && historyFirst;
    const char* step = which == 1   ? "OnClientExecute"
                       : which == 2 ? "OnWrite"
                       : historyDue ? "WriteHistory"
                                    : "SendHeartbeat";
    try {
      if (which == 1)
        OnClientExecute();
      else if (which == 2)
        OnWrite();
      else if (historyDue)
        WriteHistory();
      else {
        SendHeartbeat();
        // No login has timed the write: an idle spell is as good a time.
        WriteHistory();
      }
    } catch (const TvxException& e) {
      OutputError(std::string("TvxClientSocket::") + step + "() - Exception: " + e.Location() + " - " +
                  std::to_string(e.ErrorCode()));
    } catch (const std::exception& e) {
      OutputError(std::string("TvxClientSocket::") + step + "() - Exception: " + e.what());
    }
  }
  // A server recorded by another thread just before the stop still reaches
  // the file: the next start tries it first.
  historyWanted_ = false;
  if (HostMgr)
    HostMgr->WriteHistory();
  // A handshake handed over and never finished gives its unit back.
  std::lock_guard attempt(attemptMutex_);
  if (underWay_)
    underWay_->Unit->Release();
  underWay_.reset();
}

// A socket serves every attempt until a connection on it ends (a failed
// connect leaves it unconnected), so the keep-alive settings go on once, when
// it is made.
io::SocketPtr TvxClientSocket::NewSocket() {
  io::SocketPtr socket = std::move(spare_);
  if (socket)
    return socket;
  int error = 0;
  socket = io::Socket::Create(&error);
  if (!socket)
    throw TvxException("TvxSocket::TvxSocket()", error ? error : io::kWsaNotSocket);
  ConfigureKeepAlive(*socket, KeepAliveIdle, UserTimeout);
  return socket;
}

// Made while the thread has nothing else to do (at its start, after a
// connect): a connect after a drop does not wait for a socket. A failure here
// is met again, and reported, when the socket is needed.
void TvxClientSocket::PrepareSpareSocket() {
  if (spare_)
    return;
  if (io::SocketPtr socket = io::Socket::Create()) {
    ConfigureKeepAlive(*socket, KeepAliveIdle, UserTimeout);
    spare_ = std::move(socket);
  }
}

// After a whole pass over the servers has failed, the thread pauses before the
// next one; a stop ends the pause.
void TvxClientSocket::FailedAttempt(bool mayWait) {
  if (++failures_ < (HostMgr ? HostMgr->PassLength() : 1))
    return;
  failures_ = 0;
  std::uniform_int_distribution<int64_t> spread(-backoff_ / 5, backoff_ / 5);
  const int64_t pause = backoff_ + spread(jitter_);
  backoff_ = std::min(backoff_ * 2, MaxBackoff);
  if (mayWait)
    StopEvent.Wait(pause);
  else
    pauseDue_ = pause;
}

void TvxClientSocket::OnClientExecute() {
  std::lock_guard attempt(attemptMutex_);
  // Another thread may have connected since the wake-up, or a logout dropped the
  // request: the event is unsignalled then.
  if (!ConnectEvent.IsSet())
    return;
  if (pauseDue_ > 0) {
    const int64_t pause = pauseDue_;
    pauseDue_ = 0;
    StopEvent.Wait(pause);
    return;
  }
  Attempt(true);
}

bool TvxClientSocket::Attempt(bool mayWait) {
  UnderWay attempt;
  if (underWay_) {
    attempt = std::move(*underWay_);
    underWay_.reset();
  } else if (!NextAttempt(attempt, mayWait)) {
    return false;
  }
  std::string location = "TvxSocket::Connect()";
  int error = 0;
  if (attempt.Issued) {
    error = attempt.Socket->FinishConnect(ConnectTimeout, StopEvent.Handle());
  } else if (!mayWait && !IsDottedAddress(attempt.Host)) {
    underWay_ = std::move(attempt);  // a name's look-up may take long
    return false;
  } else {
    // A refused server is the common failure of a pass: the connect reports it
    // without an exception; only a name that does not resolve raises.
    try {
      const InternetAddress address(attempt.Host, attempt.Port);
      error = mayWait ? attempt.Socket->Connect(address.Host, address.Port, ConnectTimeout, StopEvent.Handle())
                      : attempt.Socket->StartConnect(address.Host, address.Port);
    } catch (const TvxException& e) {
      location = e.Location();
      error = e.ErrorCode();
    }
    if (error == io::kWsaWouldBlock) {
      attempt.Issued = true;
      underWay_ = std::move(attempt);
      return false;
    }
  }
  return Attempted(attempt, location, error, mayWait);
}

// The next server of the failover order, with the socket and the unit to try it
// on; false when there is none (the failure is counted).
bool TvxClientSocket::NextAttempt(UnderWay& attempt, bool mayWait) {
  std::string host;
  uint16_t port = 0;
  if (!HostMgr || !HostMgr->NextHost(host, port)) {
    failures_ = std::max(failures_, HostMgr ? HostMgr->PassLength() - 1 : 0);
    FailedAttempt(mayWait);
    return false;
  }
  io::SocketPtr socket;
  TvxCommUnit* unit;
  {
    std::lock_guard lock(mutex_);
    socket = socket_;
    unit = currentUnit_;
  }
  if (!socket || !unit) {
    socket = NewSocket();
    TvxCommUnit* fresh = Units().Allocate(socket);
    fresh->Kind = 1;
    TvxCommUnit* old;
    {
      std::lock_guard lock(mutex_);
      old = currentUnit_;
      currentUnit_ = fresh;
      socket_ = socket;
      host_ = host;
      port_ = port;
    }
    if (old) {
      old->AbortiveClose();
      old->Release();
    }
    unit = fresh;
  }
  unit->AddRef();
  attempt = UnderWay{std::move(host), port, std::move(socket), unit, false};
  return true;
}

bool TvxClientSocket::Attempted(const UnderWay& attempt, const std::string& location, int error, bool mayWait) {
  const std::string& host = attempt.Host;
  const uint16_t port = attempt.Port;
  TvxCommUnit* unit = attempt.Unit;
  if (error != 0) {
    OutputError("TvxClientSocket::OnClientExecute() - Exception: " + location + " - " + std::to_string(error) + " (" +
                host + ":" + std::to_string(port) + ")");
    // The socket is used again for the next attempt: a failed connect leaves
    // it unconnected.
    unit->Release();
    FailedAttempt(mayWait);
    return false;
  }
  ConnectEvent.Reset();
  connected_ = true;
  OutputError("TvxClientSocket: connected to " + host + ":" + std::to_string(port));
  failures_ = 0;
  backoff_ = FirstBackoff;
  // Recorded before the first request goes out, so that the login's success,
  // however soon, finds the wish to write the file (see the top of the header).
  if (HostMgr && HostMgr->RecordGoodHost(host, port))
    historyWanted_ = true;
  DispatchConnected(unit);
  unit->Release();
  PrepareSpareSocket();
  return true;
}

// With no pool worker looking, the pool would wake one for "connected", and the
// file list request would wait for that wake-up: the attempt's thread, idle until
// its next work, handles it itself. It takes once, so that a stream of replies goes to the
// pool and leaves this thread to its sends. The request that "connected" writes is
// answered through the engine: off its workers, one is woken to look for the reply.
void TvxClientSocket::DispatchConnected(TvxCommUnit* unit) {
  if (!here_)
    here_ = std::make_unique<TvxLogicThreadPool::Here>(Events(), true);
  here_->Open();
  try {
    Events()->DispatchConnected(unit);
  } catch (...) {
    here_->Finish(false);
    throw;
  }
  here_->Finish(true);
  // "connected" wrote the connection's first request.
  if (!OnLoginPostsThread())
    LookAhead();
}

void TvxClientSocket::OnWrite() {
  std::lock_guard lock(queueMutex_);
  if (queue_.empty() || !gate_) {
    UpdateSendEvent();
    return;
  }
  TvxCommUnit* unit = AcquireCurrentUnit();
  if (!unit) {
    SendEvent.Reset();
    return;
  }
  Queued item = queue_.front();
  bool drop = false;
  if (!item.ClientId.empty() && WriteFilter && !WriteFilter(item.ClientId))
    drop = true;  // its waiter has given up
  if (!drop) {
    item.Packet->SetPosition(0);
    if (!unit->Write(item.Packet, false)) {
      unit->Release();
      if (!item.ClientId.empty() && WriteFailed)
        WriteFailed(item.ClientId);
      SendEvent.Reset();  // the close shuts the gate; the request waits for the next login
      return;
    }
  }
  unit->Release();
  item.Packet->Release();
  queue_.pop_front();
  UpdateSendEvent();
}

// A server recorded during the write sets the wish again, for the next one.
void TvxClientSocket::WriteHistory() {
  historyDue_ = 0;
  // Before the wish is taken: a login that records a server after it times
  // the next write.
  historyTimed_ = false;
  if (historyWanted_.exchange(false) && HostMgr)
    HostMgr->WriteHistory();
}

int64_t TvxClientSocket::UntilHistoryDue() const {
  return historyDue_ == 0 ? -1 : std::max<int64_t>(historyDue_ - NowMs(), 0);
}

void TvxClientSocket::SetHeartbeatInterval(int64_t ms) {
  heartbeatInterval_.store(ms);
  IntervalEvent.Set();
}

void TvxClientSocket::SendHeartbeat() {
  if (HeartbeatWanted && HeartbeatWanted())
    WriteNow(heartbeat_);
}
