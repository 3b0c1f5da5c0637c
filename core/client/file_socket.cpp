/*
 * Runs each file connection on a thread of its own. Run waits on the stop, connect and wake
 * events. While the connect event stays set it calls OnClientExecute, which makes one connect
 * attempt per pass. When the earliest requested wake time passes, Run hands the current unit to
 * OnWake. OnClientExecute connects to the server the host manager reached last and swaps the new
 * unit in as current under mutex_. After a failure, or after a connection that lived under a
 * second, it backs off with jitter. TvxFileSockets owns five of these. It acts on Restart and
 * WakeAfter only when the unit named is still its socket's current one.
 */
#include "core/client/file_socket.h"

#include <algorithm>

#include "core/client/host_mgr.h"
#include "core/client/managers.h"
#include "core/runtime/logic_thread_pool.h"
#include "core/runtime/vx_exception.h"
#include "core/runtime/xml_stream.h"
#include "platform/io/error.h"

namespace {

// A connection that ends sooner than this after it was made counts as a
// failed connect.
constexpr auto kShortLife = std::chrono::seconds(1);
// Completion-port workers of one file connection: it carries one request at
// a time.
constexpr uint32_t kWorkers = 2;
// Bytes offered by each of the receives that wait on a file connection. A
// block of a megabyte is joined from several receives either way; smaller
// ones keep less memory touched while five connections each have three
// waiting.
constexpr uint32_t kReadSize = 256 << 10;

}  // namespace

TvxFileSocket::TvxFileSocket(TvxLogicThreadPool* pool, TvxNetPacketAllocator* packets)
    : TvxSocketServer(pool, packets, 1, kWorkers) {
  ConnectTimeout = 5000;
  KeepAliveIdle = 10000;
  UserTimeout = 30000;
  ReadSize = kReadSize;
}

TvxFileSocket::~TvxFileSocket() {
  // The thread is stopped and joined here, in the derived destructor, because Run and
  // OnClientExecute use members of this class that no longer exist once the base destructor runs.
  StopAndWait();
  JoinBeforeDestruction("TvxFileSocket");
}

void TvxFileSocket::StartConnect() {
  // wanted_ goes true before the event is set; otherwise the thread could see the event with
  // wanted_ still false, reset it and never connect.
  wanted_ = true;
  if (!ConnectEvent.IsSet()) ConnectEvent.Set();
  Start();
}

void TvxFileSocket::Halt() {
  // wanted_ is cleared first, so a connect in flight finds it false at the check after Connect and
  // drops its unit, and the next pass resets ConnectEvent.
  wanted_ = false;
  StopSocket();
}

bool TvxFileSocket::IsCurrent(TvxCommUnit* unit) {
  std::lock_guard lock(mutex_);
  return unit && currentUnit_ == unit;
}

void TvxFileSocket::WakeAfter(int64_t ms) {
  {
    std::lock_guard lock(wakeMutex_);
    // Negative delays count as zero, and only an earlier time replaces a pending one: with a wake
    // due in 2 s, WakeAfter(5000) keeps 2 s while WakeAfter(500) moves it to 0.5 s.
    const Clock::time_point at = Clock::now() + std::chrono::milliseconds(std::max<int64_t>(ms, 0));
    if (!wakeAt_ || at < *wakeAt_) wakeAt_ = at;
  }
  WakeEvent.Set();
}

void TvxFileSocket::Run() {
  try {
    while (!StopEvent.IsSet()) {
      int64_t timeout = io::kInfinite;
      {
        std::lock_guard lock(wakeMutex_);
        // duration_cast truncates, so 2.7 ms left becomes 2; the added 1 makes it 3, so the wait
        // does not end just before wakeAt_ and fail the due check below.
        if (wakeAt_)
          timeout = std::max<int64_t>(
              0, std::chrono::duration_cast<std::chrono::milliseconds>(*wakeAt_ - Clock::now()).count() + 1);
      }
      int which;
      try {
        // Index 0 stops, 1 asks for a connect, 2 means the wake time changed; any other result
        // falls through to the due check as the timeout.
        which = io::WaitForAny({StopEvent.Handle(), ConnectEvent.Handle(), WakeEvent.Handle()}, timeout);
      } catch (const std::exception& e) {
        OutputError(std::string("TvxFileSocket::Execute() - WaitForMultipleObjects: ") + e.what());
        // A short pause that a stop cuts short, so a wait that keeps failing does not spin the
        // loop.
        StopEvent.Wait(1);
        continue;
      }
      if (which == 0) break;
      if (which == 2) {
        // The timeout is recomputed from the new wakeAt_ on the next pass.
        WakeEvent.Reset();
        continue;
      }
      if (which == 1) {
        try {
          OnClientExecute();
        } catch (const TvxException& e) {
          OutputError("TvxFileSocket::OnClientExecute() - Exception: " + e.Location() + " - " +
                      std::to_string(e.ErrorCode()));
          StopEvent.Wait(1);
        } catch (const std::exception& e) {
          OutputError(std::string("TvxFileSocket::OnClientExecute() - Exception: ") + e.what());
          StopEvent.Wait(1);
        }
        continue;
      }
      {
        std::lock_guard lock(wakeMutex_);
        // The wake is cleared before OnWake runs, so a WakeAfter called from inside OnWake
        // schedules a fresh one instead of being erased.
        if (!wakeAt_ || *wakeAt_ > Clock::now()) continue;
        wakeAt_.reset();
      }
      if (TvxCommUnit* unit = AcquireCurrentUnit()) {
        if (OnWake) OnWake(unit);
        unit->Release();
      }
    }
  } catch (const TvxException& e) {
    OutputError("TvxFileSocket::Execute() - Exception: " + e.Location() + " - " +
                std::to_string(e.ErrorCode()));
  } catch (...) {
    OutputError("TvxFileSocket::Execute() - Unexpected exception");
  }
}

// With FirstBackoff 500 the first pause is 500 ± 100 ms, and backoff_ becomes 1000, then 2000 and
// so on. At the 30000 cap each pause falls between 24000 and 36000 ms. StopEvent ends a pause
// early.
void TvxFileSocket::BackOff() {
  if (backoff_ <= 0) backoff_ = FirstBackoff;
  std::uniform_int_distribution<int64_t> spread(-backoff_ / 5, backoff_ / 5);
  const int64_t pause = backoff_ + spread(jitter_);
  backoff_ = std::min(backoff_ * 2, MaxBackoff);
  StopEvent.Wait(pause);
}

void TvxFileSocket::OnClientExecute() {
  if (!wanted_) {
    ConnectEvent.Reset();
    return;
  }
  // connectedAt_ is set only after a successful connect, so this pass follows the end of that
  // connection and judges how long it lived.
  if (connectedAt_) {
    const bool shortLived = Clock::now() - *connectedAt_ < kShortLife;
    connectedAt_.reset();
    if (shortLived) {
      BackOff();
      return;  // ConnectEvent stays set: the next pass connects
    }
    // A connection that lived at least kShortLife starts the next failure's pause from
    // FirstBackoff again.
    backoff_ = FirstBackoff;
  }
  std::string host;
  uint16_t port = 0;
  // Without a server reached by the main connection there is nothing to connect to; ConnectEvent
  // stays set, so the thread retries after the pause.
  if (!HostMgr || !HostMgr->GetGoodHost(host, port)) {
    BackOff();
    return;
  }
  int error = 0;
  io::SocketPtr socket = io::Socket::Create(&error);
  if (!socket) {
    OutputError("TvxFileSocket::OnClientExecute() - socket: " + std::to_string(error));
    BackOff();
    return;
  }
  ConfigureKeepAlive(*socket, KeepAliveIdle, UserTimeout);
  TvxCommUnit* unit = Units().Allocate(socket);
  unit->Kind = 2;
  TvxCommUnit* old;
  {
    // The swap happens under mutex_, so IsCurrent sees the new unit from here on. The replaced
    // unit's later close then fails IsCurrent in Restart and does not start another connect.
    std::lock_guard lock(mutex_);
    old = currentUnit_;
    currentUnit_ = unit;
    socket_ = socket;
    host_ = host;
    port_ = port;
    clientMode_ = true;
  }
  if (old) {
    old->AbortiveClose();
    old->Release();
  }
  // This extra reference keeps the unit alive through Connect and dispatch even if it is closed
  // meanwhile; every exit path below drops it.
  unit->AddRef();
  try {
    TvxSocket(socket).Connect(InternetAddress(host, port), ConnectTimeout, &StopEvent);
  } catch (const TvxException& e) {
    unit->Release();
    OutputError("TvxFileSocket::OnClientExecute() - Exception: " + e.Location() + " - " +
                std::to_string(e.ErrorCode()) + " (" + host + ":" + std::to_string(port) + ")");
    BackOff();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Halt or a newer connect happened during Connect: this unit is abandoned without dispatch.
    if (!wanted_ || currentUnit_ != unit) {  // halted meanwhile
      unit->Release();
      return;
    }
  }
  // ConnectEvent is reset only after success, so every failed path above leaves it set and the
  // loop tries again.
  ConnectEvent.Reset();
  connectedAt_ = Clock::now();
  Events()->DispatchConnected(unit);
  unit->Release();
}

// ---- the five ----

TvxFileSockets::TvxFileSockets(TvxLogicThreadPool* pool, TvxNetPacketAllocator* packets, Resume resume) {
  for (auto& socket : sockets_) {
    socket = std::make_unique<TvxFileSocket>(pool, packets);
    // With no resume, or when it returns false, the idle connection sends nothing and waits for
    // its next wake.
    socket->OnWake = [resume](TvxCommUnit* unit) {
      TXmlStream message;
      if (resume && resume(message, unit)) unit->WriteMessage(message, false);
    };
  }
}

TvxFileSockets::~TvxFileSockets() {
  // Every socket is told to stop before the first one is destroyed and waited for.
  for (auto& socket : sockets_) socket->Stop();
  for (auto& socket : sockets_) socket.reset();
}

void TvxFileSockets::SetBackoff(int64_t first, int64_t max) {
  for (auto& socket : sockets_) {
    // A socket that has already backed off keeps doubling its current pause. The new first value
    // applies once a long-lived connection resets it.
    socket->FirstBackoff = first;
    socket->MaxBackoff = max;
  }
}

void TvxFileSockets::StartAll() {
  // Sockets already wanted are skipped, because StartConnect would replace their open connection.
  for (auto& socket : sockets_)
    if (!socket->Wanted()) socket->StartConnect();
}

void TvxFileSockets::StopAll() {
  for (auto& socket : sockets_) socket->Halt();
}

TvxFileSocket* TvxFileSockets::Owner(TvxCommUnit* unit) {
  for (auto& socket : sockets_)
    if (unit && unit->Server() == socket.get()) return socket.get();
  return nullptr;
}

void TvxFileSockets::Restart(TvxCommUnit* closed) {
  TvxFileSocket* socket = Owner(closed);
  // A close counts only when it is the socket's current unit and the socket is still wanted;
  // closing a replaced or halted unit starts nothing.
  if (socket && socket->Wanted() && socket->IsCurrent(closed)) socket->StartConnect();
}

void TvxFileSockets::WakeAfter(TvxCommUnit* idle, int64_t ms) {
  if (TvxFileSocket* socket = Owner(idle); socket && socket->IsCurrent(idle)) socket->WakeAfter(ms);
}
