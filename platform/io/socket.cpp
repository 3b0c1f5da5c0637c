#include "platform/io/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/io/error.h"
#include "platform/io/spin.h"

namespace io {

constexpr int kWsaInvalidArgument = 10022;  // WSAEINVAL: no queue associated

std::atomic<int> g_openSockets{0};

// The one epoll thread of the process. Sockets are registered edge-triggered under an
// id, and looked up by id when an event arrives, so an event for a socket that is gone
// meanwhile finds nothing instead of freed memory.
//
// A socket is registered with its first receive or send, not when it is made, and
// for room to write only once a send has found none. A connect or an accept waits
// for its descriptor on its own thread, and any event of a descriptor in the epoll
// set wakes this thread: a connect's handshake or refusal (which runs within the
// connect call on this host), or the room a new connection has, would wake it for
// nothing, and the wake-up is paid inside the system call that causes it, up to
// tens of microseconds when the processor of the woken thread is idle.
class Reactor {
 public:
  static Reactor& Instance() {
    static Reactor* r = new Reactor();  // lives as long as the process: no exit-order issue
    return *r;
  }

  // 0, or the error that kept the epoll set from being made.
  int CreateError() const { return epoll_ < 0 ? createError_ : 0; }

  uint64_t NextId() { return nextId_.fetch_add(1) + 1; }

  bool Add(int fd, uint64_t id, std::weak_ptr<Socket> s) {
    if (epoll_ < 0) {
      errno = createError_;
      return false;
    }
    {
      std::lock_guard<std::mutex> g(mutex_);
      sockets_[id] = std::move(s);
    }
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = id;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      Remove(-1, id);
      return false;
    }
    return true;
  }

  // Room to write is watched only once a send has found none: a connected socket
  // has room at once, and its registration would otherwise wake this thread. The
  // change reports room that came meanwhile, so no wake-up is lost.
  bool WatchWrites(int fd, uint64_t id) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = id;
    return epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev) == 0;
  }

  void Remove(int fd, uint64_t id) {
    if (fd >= 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    std::lock_guard<std::mutex> g(mutex_);
    sockets_.erase(id);
  }

 private:
  Reactor() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) {
      createError_ = errno;  // every socket is refused with it; no thread spins on nothing
      return;
    }
    thread_ = std::thread([this] { Loop(); });
    thread_.detach();
  }

  // After events the thread looks for more before it sleeps (io::Spin): what
  // it has just seen is often answered by a request that other threads write
  // within a hundred microseconds or two (a reset, then the new connection's
  // re-login; a reply, then the next exchange), and the request's reply then
  // finds it awake instead of waking it.
  void Loop() {
    epoll_event events[128];
    for (;;) {
      int n = epoll_wait(epoll_, events, 128, -1);
      while (n > 0) {
        Handle(events, n);
        Spin::WorkTaken();
        n = 0;
        Spin::Briefly([&] { return (n = epoll_wait(epoll_, events, 128, 0)) > 0; });
      }
    }
  }

  void Handle(const epoll_event* events, int n) {
    for (int i = 0; i < n; ++i) {
      std::shared_ptr<Socket> s;
      {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = sockets_.find(events[i].data.u64);
        if (it != sockets_.end()) s = it->second.lock();
      }
      if (s) s->OnReady();
    }
  }

  int epoll_ = -1;
  int createError_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::unordered_map<uint64_t, std::weak_ptr<Socket>> sockets_;
  std::atomic<uint64_t> nextId_{0};
};

namespace {

// Wakes a poll() when an event is signalled. One per thread, kept for the
// thread's life: a connect or an accept does not make and close a descriptor
// for its wait.
class FdWaiter final : public Waiter {
 public:
  FdWaiter() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~FdWaiter() {
    if (fd_ >= 0) close(fd_);
  }
  void Notify() override {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t r = write(fd_, &one, sizeof one);
  }
  // Takes a wake-up left from an earlier wait.
  void Clear() {
    uint64_t count;
    [[maybe_unused]] ssize_t r = read(fd_, &count, sizeof count);
  }
  int Fd() const { return fd_; }

  static FdWaiter& OfThisThread() {
    thread_local FdWaiter waiter;
    return waiter;
  }

 private:
  int fd_;
};

// Waits until fd shows `events`, the time runs out or stop is signalled: 0, or
// kWsaTimedOut, kWsaInterrupted, or an errno-based number.
int WaitDescriptor(int fd, short events, int64_t ms, Event* stop) {
  // Often the descriptor is ready already (a connect on this host): no waiter then.
  if (!(stop && stop->IsSignalled())) {
    pollfd now{fd, events, 0};
    if (poll(&now, 1, 0) > 0) return 0;
  }
  FdWaiter* waiter = stop ? &FdWaiter::OfThisThread() : nullptr;
  if (waiter) {
    waiter->Clear();
    stop->AddWaiter(waiter);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  int result = 0;
  for (;;) {
    if (stop && stop->IsSignalled()) {
      result = kWsaInterrupted;
      break;
    }
    int timeout = -1;
    if (ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        result = kWsaTimedOut;
        break;
      }
      timeout = static_cast<int>(std::min<int64_t>(left, 1 << 30));
    }
    pollfd fds[2] = {{fd, events, 0}, {waiter ? waiter->Fd() : -1, POLLIN, 0}};
    int n = poll(fds, waiter ? 2 : 1, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = WinErrorFromErrno(errno);
      break;
    }
    if (n > 0 && fds[0].revents != 0) break;
    if (waiter && fds[1].revents != 0) waiter->Clear();  // a stop signalled and taken back
  }
  if (waiter) stop->RemoveWaiter(waiter);
  return result;
}

bool ResolveIPv4(const std::string& host, uint16_t port, sockaddr_in& out, int& error) {
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0 || !res) {
    error = kWsaHostNotFound;
    return false;
  }
  out.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  freeaddrinfo(res);
  return true;
}

}  // namespace

class Socket::Guard {
 public:
  // Const callers too: the way out may pump the readiness left meanwhile, which
  // changes the queued operations, not what such a caller reads.
  explicit Guard(const Socket& socket) : socket_(const_cast<Socket&>(socket)) { socket_.mutex_.lock(); }
  Guard(Socket& socket, std::adopt_lock_t) : socket_(socket) {}
  ~Guard() { socket_.Unlock(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  Socket& socket_;
};

// Readiness the reactor left while the lock was held is pumped before the lock goes,
// and once more after it when it came in between: the reactor never waits for the
// lock (it would sleep, and be woken, while the reply it brings waits too).
void Socket::Unlock() {
  for (;;) {
    while (readyPending_.exchange(false) && fd_ >= 0) {
      PumpReceives();
      PumpSends();
    }
    const size_t wake = unwoken_;
    unwoken_ = 0;
    failureWaking_ = false;
    CompletionQueuePtr queue = wake > 0 ? queue_ : nullptr;
    mutex_.unlock();
    if (queue) queue->Wake(wake);
    // Pairs with the fence in OnReady: either it finds the lock free, or this
    // thread sees what it left.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!readyPending_.load() || !mutex_.try_lock()) return;
  }
}

Socket::Socket(int fd, uint64_t id) : fd_(fd), id_(id) { g_openSockets.fetch_add(1); }

SocketPtr Socket::Create(int* error) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = WinErrorFromErrno(errno);
    return nullptr;
  }
  if (const int failed = Reactor::Instance().CreateError()) {
    close(fd);
    if (error) *error = WinErrorFromErrno(failed);
    return nullptr;
  }
  SocketPtr s(new Socket(fd, Reactor::Instance().NextId()));
  if (error) *error = 0;
  return s;
}

SocketPtr Socket::Listen(const std::string& address, uint16_t port, int backlog, int* error) {
  int err = 0;
  SocketPtr s = Create(&err);
  if (!s) {
    if (error) *error = err;
    return nullptr;
  }
  sockaddr_in addr;
  if (!ResolveIPv4(address, port, addr, err)) {
    if (error) *error = err;
    return nullptr;
  }
  int one = 1;
  setsockopt(s->fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(s->fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s->fd_, backlog) != 0) {
    if (error) *error = WinErrorFromErrno(errno);
    return nullptr;
  }
  if (error) *error = 0;
  return s;
}

Socket::~Socket() { Close(); }

void Socket::Associate(CompletionQueuePtr queue, uintptr_t key) {
  Guard g(*this);
  queue_ = std::move(queue);
  key_ = key;
}

namespace {

// Dissolves a failed or abandoned connect, so that the socket can connect again.
void ForgetConnect(int fd) {
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  [[maybe_unused]] int rc = connect(fd, &unspecified, sizeof unspecified);
}

}  // namespace

int Socket::Connect(const std::string& host, uint16_t port, int64_t ms, Event* stop) {
  const int rc = IssueConnect(host, port);
  return rc == kWsaWouldBlock ? FinishConnect(ms, stop) : rc;
}

int Socket::StartConnect(const std::string& host, uint16_t port) { return IssueConnect(host, port); }

// 0 when connected, kWsaWouldBlock while the handshake runs, or the failure (the
// socket then unconnected again).
//
// On this host the handshake, or its refusal, ends as the connect call lets go of
// the socket, just after the call has said it is under way. A second call tells
// the outcome in one system call where a look at the descriptor and a read of its
// error take two: it connects (0), says the handshake still runs (EALREADY), or
// fails with the refusal, leaving the socket unconnected as a failed call does.
int Socket::IssueConnect(const std::string& host, uint16_t port) {
  sockaddr_in addr;
  int err = 0;
  if (!ResolveIPv4(host, port, addr, err)) return err;
  Guard g(*this);
  if (fd_ < 0) return kWsaNotSocket;
  auto connectOnce = [&] { return connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0; };
  if (connectOnce()) return 0;
  if (errno == EINPROGRESS) {
    if (connectOnce() || errno == EISCONN) return 0;
    if (errno == EALREADY || errno == EINPROGRESS) return kWsaWouldBlock;
    return WinErrorFromErrno(errno);
  }
  const int error = WinErrorFromErrno(errno);
  ForgetConnect(fd_);
  return error;
}

int Socket::FinishConnect(int64_t ms, Event* stop) {
  int fd;
  {
    Guard g(*this);
    if (fd_ < 0) return kWsaNotSocket;
    fd = fd_;
  }
  // The descriptor stays valid during the wait: this thread holds a reference and
  // Close takes the lock; a Close meanwhile makes poll report the descriptor invalid.
  const int rc = WaitDescriptor(fd, POLLOUT, ms, stop);
  Guard g(*this);
  if (fd_ < 0) return kWsaNotSocket;
  if (rc == 0) return ConnectOutcomeLocked();
  ForgetConnect(fd_);
  return rc;
}

// Under the lock, once the descriptor is writable: the handshake's outcome.
int Socket::ConnectOutcomeLocked() {
  int soError = 0;
  socklen_t len = sizeof soError;
  const int rc =
      getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 ? WinErrorFromErrno(errno) : WinErrorFromErrno(soError);
  if (rc != 0) ForgetConnect(fd_);
  return rc;
}

SocketPtr Socket::Accept(int64_t ms, Event* stop, int* error) {
  for (;;) {
    int fd = -1;
    {
      Guard g(*this);
      if (fd_ < 0) {
        if (error) *error = kWsaNotSocket;
        return nullptr;
      }
      fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        if (error) *error = WinErrorFromErrno(errno);
        return nullptr;
      }
      if (fd < 0) fd = -1;
    }
    if (fd >= 0) {
      SocketPtr s(new Socket(fd, Reactor::Instance().NextId()));
      if (error) *error = 0;
      return s;
    }
    int listenFd;
    {
      Guard g(*this);
      listenFd = fd_;
    }
    int rc = WaitDescriptor(listenFd, POLLIN, ms, stop);
    if (rc != 0) {
      if (error) *error = rc;
      return nullptr;
    }
  }
}

void Socket::CompleteLocked(const Operation& op, uint32_t bytes, int error) {
  if (!queue_ || !queue_->PostQuietly(key_, bytes, op.Overlapped, error)) return;
  // The failed operations of one pass (a reset, a close, with the receives kept
  // pending) are quick to handle and all end the same connection: one thread woken
  // takes them in turn, where one thread each would only queue up for its lock.
  if (error == 0 || !failureWaking_) ++unwoken_;
  if (error != 0) failureWaking_ = true;
}

// Under the lock. Registration with the reactor, once: from now on the descriptor's
// readiness pumps the queued operations.
int Socket::WatchLocked() {
  if (watched_) return 0;
  if (!Reactor::Instance().Add(fd_, id_, weak_from_this())) return WinErrorFromErrno(errno);
  watched_ = true;
  return 0;
}

int Socket::Receive(void* buffer, uint32_t length, void* overlapped) {
  Guard g(*this);
  if (fd_ < 0) return kWsaNotSocket;
  if (readShut_) return kWsaShutdown;
  if (!queue_) return kWsaInvalidArgument;
  if (const int rc = WatchLocked()) return rc;
  // A receive queued behind one that waits cannot complete now: the one in
  // front found nothing to read, and bytes that come since rouse the reactor,
  // which pumps the queue. Trying would cost a system call that must fail
  // (an engine keeps several receives issued on each connection).
  const bool behindAWaitingReceive = !receives_.empty();
  receives_.push_back(Operation{static_cast<char*>(buffer), length, 0, overlapped});
  if (!behindAWaitingReceive) {
    PumpReceives();
    // The first receive to wait: a request may have gone out just before it
    // (a connection's first request is written before its receives are issued).
    if (!receives_.empty()) AwaitReplyLocked();
  }
  return 0;
}

int Socket::Send(const void* buffer, uint32_t length, void* overlapped, bool* doneHere) {
  Guard g(*this);
  if (doneHere) *doneHere = false;
  if (fd_ < 0) return kWsaNotSocket;
  if (writeShut_) return kWsaShutdown;
  if (!queue_) return kWsaInvalidArgument;
  if (const int rc = WatchLocked()) return rc;
  sends_.push_back(
      Operation{const_cast<char*>(static_cast<const char*>(buffer)), length, 0, overlapped, doneHere != nullptr});
  PumpSends();
  if (!receives_.empty()) AwaitReplyLocked();
  if (doneHere) {
    *doneHere = std::exchange(sentHere_, false);
    // Still waiting for room: it is the last queued, and completes through the queue.
    if (!*doneHere && !sends_.empty()) sends_.back().DoneHere = false;
  }
  return 0;
}

// Completes queued receives while the descriptor has something to say. Runs under the lock.
void Socket::PumpReceives() {
  while (!receives_.empty()) {
    Operation& op = receives_.front();
    if (receiveError_ != 0) {
      Operation done = op;
      receives_.pop_front();
      CompleteLocked(done, 0, receiveError_);
      continue;
    }
    // A receive of 0 bytes completes once data (or the end) is there, and takes nothing.
    char probe;
    ssize_t n = op.Length == 0 ? recv(fd_, &probe, 1, MSG_PEEK) : recv(fd_, op.Buffer, op.Length, 0);
    if (op.Length == 0 && n > 0) n = 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      receiveError_ = WinErrorFromErrno(errno);
      continue;
    }
    Operation done = op;
    receives_.pop_front();
    CompleteLocked(done, static_cast<uint32_t>(n), 0);
  }
}

// Writes queued sends in order; a send completes when its last byte is written.
void Socket::PumpSends() {
  while (!sends_.empty()) {
    Operation& op = sends_.front();
    if (sendError_ != 0) {
      Operation done = op;
      sends_.pop_front();
      CompleteLocked(done, 0, sendError_);
      continue;
    }
    if (op.Done < op.Length) {
      ssize_t n = send(fd_, op.Buffer + op.Done, op.Length - op.Done, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          if (watchingWrites_) return;
          if (Reactor::Instance().WatchWrites(fd_, id_)) {
            watchingWrites_ = true;
            return;
          }
        }
        sendError_ = WinErrorFromErrno(errno);
        continue;
      }
      op.Done += static_cast<uint32_t>(n);
      if (op.Done < op.Length) continue;
    }
    Operation done = op;
    sends_.pop_front();
    if (done.DoneHere) sentHere_ = true;
    else CompleteLocked(done, done.Length, 0);
  }
}

// Under the lock: a reply to what was sent is what the queue's lookers wait for.
void Socket::AwaitReplyLocked() {
  if (queue_) queue_->Await(shared_from_this());
}

void Socket::ReadNow() { OnReady(); }

// A lock holder takes the readiness over on its way out (Unlock).
void Socket::OnReady() {
  readyPending_.store(true);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!mutex_.try_lock()) return;
  Guard g(*this, std::adopt_lock);
}

int Socket::Shutdown(int how) {
  Guard g(*this);
  if (fd_ < 0) return kWsaNotSocket;
  int sysHow = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  int rc = shutdown(fd_, sysHow);
  int err = rc == 0 ? 0 : WinErrorFromErrno(errno);
  if (how != 1) readShut_ = true;
  if (how != 0) writeShut_ = true;
  // Receives still queued see the end of the stream now.
  PumpReceives();
  PumpSends();
  return err;
}

int Socket::SetLinger(bool on, int seconds) {
  Guard g(*this);
  if (fd_ < 0) return kWsaNotSocket;
  linger l{on ? 1 : 0, seconds};
  return setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : WinErrorFromErrno(errno);
}

int Socket::SetNoDelay(bool on) {
  Guard g(*this);
  if (fd_ < 0) return kWsaNotSocket;
  int v = on ? 1 : 0;
  return setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) == 0 ? 0 : WinErrorFromErrno(errno);
}

int Socket::Close() {
  Guard g(*this);
  if (fd_ < 0) return kWsaNotSocket;
  if (watched_) Reactor::Instance().Remove(fd_, id_);
  watched_ = false;
  watchingWrites_ = false;
  close(fd_);
  fd_ = -1;
  g_openSockets.fetch_sub(1);
  for (const Operation& op : receives_) CompleteLocked(op, 0, kOperationAborted);
  for (const Operation& op : sends_) CompleteLocked(op, 0, kOperationAborted);
  receives_.clear();
  sends_.clear();
  return 0;
}

bool Socket::IsOpen() const {
  Guard g(*this);
  return fd_ >= 0;
}

uint16_t Socket::LocalPort() const {
  Guard g(*this);
  if (fd_ < 0) return 0;
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

int Socket::Descriptor() const {
  Guard g(*this);
  return fd_;
}

int Socket::OpenCount() { return g_openSockets.load(); }

}  // namespace io
