#include "platform/win/remote.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/debug_output.h"
#include "platform/base/environment.h"
#include "platform/base/exception.h"
#include "platform/base/paths.h"
#include "platform/win/messages.h"
#include "platform/win/thread_queue.h"
#include "platform/win/window.h"
#include "platform/win/window_records.h"
#include "platform/win/window_registry.h"
#include "platform/win/wire.h"

namespace win {

namespace fs = std::filesystem;

namespace {

std::mutex folderMutex;

fs::path ComputeRuntimeFolder() {
  const std::string xdg = sys::GetEnvText("XDG_RUNTIME_DIR");
  fs::path folder = !xdg.empty() && xdg.front() == '/' ? fs::path(xdg) / "VessaBS" : sys::UserRoot() / "run";
  sys::EnsurePrivateFolder(folder);
  sys::EnsurePrivateFolder(folder / "windows");
  return folder;
}

} // namespace

fs::path RuntimeFolder() {
  // Fixed at first use: every window of the process must be found in one place.
  static fs::path folder;
  std::lock_guard lock(folderMutex);
  if (folder.empty())
    folder = ComputeRuntimeFolder();
  return folder;
}

namespace detail::remote {
namespace {

using Clock = std::chrono::steady_clock;

// How long a post may wait for room in a socket whose reader has stalled.
constexpr auto kPostWait = std::chrono::milliseconds(200);
// A stopped or flooded peer may not make this process hold more.
constexpr std::size_t kMaxConnections = 512;
constexpr std::size_t kReadChunk = 256 * 1024;
// What all connections together may hold of frames not yet complete.
constexpr std::size_t kMaxBuffered = 256u << 20;
// How often the listener looks whether the threads that read connections
// themselves still do: a message for another thread's window waits about
// twice this at most on a thread that has stopped reading.
constexpr auto kLookAtHandedOver = std::chrono::milliseconds(250);

fs::path SocketPath(std::uint32_t pid) { return RuntimeFolder() / ("win-" + std::to_string(pid) + ".sock"); }
fs::path RecordPath(HWND hwnd) { return RuntimeFolder() / "windows" / std::to_string(hwnd); }

bool FillAddress(const fs::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path)
    return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

bool SameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

std::uint64_t OwnStartTime() {
  static const std::uint64_t start = records::ProcessStartTime(CurrentProcessId()).value_or(0);
  return start;
}

void WarnOnce(const std::string& text) {
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true))
    sys::OutputDebugString(text);
}

std::optional<std::string> ReadBounded(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return std::nullopt;
  std::string data;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    data.append(buffer, static_cast<std::size_t>(n));
    if (data.size() > records::kMaxRecordSize)
      break;
  }
  ::close(fd);
  return data;
}

// A record whose process has gone: remove it, and the process's socket when
// no process of that id runs any more.
void CleanUp(HWND hwnd, std::uint32_t pid) {
  std::error_code ignored;
  fs::remove(RecordPath(hwnd), ignored);
  // No process of that id runs (a zombie's id cannot be taken yet).
  if (!records::ProcessStartTime(pid))
    fs::remove(SocketPath(pid), ignored);
}

std::optional<records::WindowRecord> LiveRecord(HWND hwnd) {
  const auto text = ReadBounded(RecordPath(hwnd));
  if (!text)
    return std::nullopt;
  auto record = records::Parse(*text);
  if (!record || record->hwnd != hwnd) {
    std::error_code ignored;
    fs::remove(RecordPath(hwnd), ignored);
    return std::nullopt;
  }
  if (!records::ProcessAlive(record->pid, record->startTime)) {
    CleanUp(hwnd, record->pid);
    return std::nullopt;
  }
  return record;
}

// ---- receiving side -------------------------------------------------------

// Bytes of frames not yet complete, over all connections of the process,
// whichever thread reads them.
std::atomic<std::int64_t> heldBytes{0};
// Connections open, whichever thread reads them.
std::atomic<std::size_t> openConnections{0};

// A connection from a process that sends to windows of this one. The
// listener reads it at first; once it has carried messages for the windows
// of one thread only, and that thread runs a loop, the thread reads it
// itself (see MessageSource) until a message for another thread's window
// comes. One thread reads it at a time: the reader is named, and the
// decoder used, under readMutex_. Where the reading thread has left bytes
// unread for a while, the listener reads them for it, so a busy thread
// holds up no other thread's window.
class Connection final : public MessageSource, public std::enable_shared_from_this<Connection> {
public:
  explicit Connection(int fd) : fd_(fd) {
    openConnections.fetch_add(1, std::memory_order_relaxed);
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
      peerPid_ = static_cast<DWORD>(peer.pid);
  }
  ~Connection() override {
    Close();
    Recount(0);
  }

  int fd() const override { return fd_; }  // the reading thread only
  // The sending process, as the kernel saw it connect.
  DWORD peerPid() const { return peerPid_; }

  enum class Outcome { Keep, HandedOver, Gone };
  // The listener: reads what arrived and passes each frame on.
  Outcome ReadAndPass() {
    std::lock_guard lock(readMutex_);
    return ReadLocked(nullptr);
  }

  ReadResult Read(ThreadQueue& reader) override {
    Outcome outcome;
    {
      std::lock_guard lock(readMutex_);
      if (reader_ != &reader)
        return ReadResult::Leave;
      ++reads_;
      if (mixed_) {
        // The listener, reading for this thread, met a window of another.
        reader_ = nullptr;
        outcome = Outcome::HandedOver;
      } else {
        outcome = ReadLocked(&reader);
        if (outcome == Outcome::Keep)
          return ReadResult::Keep;
      }
    }
    if (outcome == Outcome::HandedOver)
      Handback(shared_from_this());
    return ReadResult::Leave;
  }

  void Release(ThreadQueue& reader) override {
    {
      std::lock_guard lock(readMutex_);
      if (reader_ != &reader)
        return;
      reader_ = nullptr;
      target_ = nullptr;  // another thread may take it on
    }
    Handback(shared_from_this());
  }

  // The listener, now and then, for a connection a thread reads: when bytes
  // waited on it at this look and the last with no read in between, reads
  // them for the thread. False once no thread reads it.
  bool ReadIfStalled() {
    std::lock_guard lock(readMutex_);
    if (!reader_)
      return false;
    pollfd in{fd_, POLLIN, 0};
    const bool waiting = fd_ >= 0 && ::poll(&in, 1, 0) > 0;
    const bool stalled = waiting && waitedAtLastLook_ && readsAtLastLook_ == reads_;
    waitedAtLastLook_ = waiting && !stalled;
    readsAtLastLook_ = reads_;
    if (stalled)
      ReadLocked(nullptr);  // a close or a bad frame: the thread finds it closed
    return true;
  }
  // Whether a thread reads it.
  bool HandedOver() {
    std::lock_guard lock(readMutex_);
    return reader_ != nullptr;
  }

  // From the thread that handled the message. The reply is small; if even it
  // does not fit, the peer has stopped reading and loses the connection.
  void Reply(std::uint32_t seq, LRESULT result, bool delivered) {
    wire::Frame frame;
    frame.kind = wire::Kind::Reply;
    frame.seq = seq;
    frame.wparam = static_cast<WPARAM>(result);
    frame.lparam = delivered ? 1 : 0;
    const auto header = wire::EncodeHeader(frame, 0);
    std::lock_guard lock(mutex_);
    if (fd_ < 0)
      return;
    const ssize_t n = ::send(fd_, header.data(), header.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n != static_cast<ssize_t>(header.size()))
      ::shutdown(fd_, SHUT_RDWR);
  }

  void Close() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) {
      ::close(fd_);
      openConnections.fetch_sub(1, std::memory_order_relaxed);
    }
    fd_ = -1;
  }

private:
  enum class Pass { On, HandedOver, Drop };
  // reader: the thread that has adopted the connection, or null for the
  // listener. HandedOver: the reader is another thread from now on (for the
  // listener) or is to be the listener again (for a thread).
  Outcome ReadLocked(ThreadQueue* reader);
  Pass PassOn(wire::Frame& frame, ThreadQueue* reader);
  static void Handback(std::shared_ptr<Connection> connection);
  // Ends the connection. The listener reading for a thread only shuts it
  // down: the thread closes it, once its notifier is off the descriptor.
  void End(const ThreadQueue* reader) {
    if (!reader && reader_) {
      std::lock_guard lock(mutex_);
      if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
    } else {
      Close();
    }
  }
  // Brings the process-wide count of held bytes to what the decoder holds.
  void Recount(std::size_t held) {
    heldBytes.fetch_add(static_cast<std::int64_t>(held) - static_cast<std::int64_t>(counted_),
                        std::memory_order_relaxed);
    counted_ = held;
  }

  std::mutex mutex_;  // guards fd_ against replies from other threads
  int fd_;
  DWORD peerPid_ = 0;

  std::mutex readMutex_;
  ThreadQueue* reader_ = nullptr;  // the thread that reads it; null: the listener
  std::uint64_t reads_ = 0;        // by the thread
  std::uint64_t readsAtLastLook_ = 0;
  bool waitedAtLastLook_ = false;
  wire::FrameDecoder decoder_;
  std::size_t counted_ = 0;              // of heldBytes
  const ThreadQueue* target_ = nullptr;  // the one thread whose windows it has served
  bool mixed_ = false;                   // it has served windows of several threads
};

std::vector<char>& ReadBuffer() {
  thread_local std::vector<char> buffer;
  if (buffer.empty())
    buffer.resize(kReadChunk);
  return buffer;
}

Connection::Outcome Connection::ReadLocked(ThreadQueue* reader) {
  if (fd_ < 0)
    return Outcome::Gone;
  std::vector<char>& buffer = ReadBuffer();
  const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    End(reader);
    return Outcome::Gone;
  }
  // Nothing new: frames read before may still wait (a connection just
  // handed over).
  if (n > 0) {
    decoder_.Append(buffer.data(), static_cast<std::size_t>(n));
    Recount(decoder_.buffered());
    if (heldBytes.load(std::memory_order_relaxed) > static_cast<std::int64_t>(kMaxBuffered)) {
      sys::OutputDebugString("win: dropped a message connection - too much data held for incomplete frames");
      End(reader);
      return Outcome::Gone;
    }
  }
  wire::Frame frame;
  for (;;) {
    switch (decoder_.Next(frame)) {
    case wire::FrameDecoder::Status::NeedMore:
      Recount(decoder_.buffered());
      return Outcome::Keep;
    case wire::FrameDecoder::Status::Invalid:
      sys::OutputDebugString("win: dropped a message connection that sent a malformed frame");
      End(reader);
      return Outcome::Gone;
    case wire::FrameDecoder::Status::Ready:
      break;
    }
    switch (PassOn(frame, reader)) {
    case Pass::On:
      continue;
    case Pass::HandedOver:
      Recount(decoder_.buffered());
      return Outcome::HandedOver;
    case Pass::Drop:
      End(reader);
      return Outcome::Gone;
    }
  }
}

Connection::Pass Connection::PassOn(wire::Frame& frame, ThreadQueue* reader) {
  if (frame.kind == wire::Kind::Reply)
    return Pass::Drop;  // replies travel only towards the sender
  std::shared_ptr<ThreadQueue> owner;
  const bool found =
      ProcessIdOf(frame.hwnd) == CurrentProcessId() && Registry::Instance().Lookup(frame.hwnd, &owner, nullptr);
  const bool own = found && owner.get() == reader;  // the reader's own window: queued without a wake-up
  if (found && !own) {
    if (target_ && target_ != owner.get())
      mixed_ = true;
    target_ = owner.get();
  }
  if (frame.kind == wire::Kind::Post) {
    // A raise request too: the window's queue runs it on the window's thread.
    const MSG msg{frame.hwnd, frame.msg, frame.wparam, frame.lparam, 0, peerPid()};
    if (own)
      reader->EnqueuePosted(msg);
    else if (found)
      owner->Post(msg);
  } else if (!found) {
    Reply(frame.seq, 0, false);
  } else {
    auto message = std::make_shared<SentMessage>();
    message->hwnd = frame.hwnd;
    message->msg = frame.msg;
    message->wparam = frame.wparam;
    message->lparam = frame.lparam;
    message->fromOtherProcess = true;
    message->senderProcess = peerPid();
    if (frame.copyData || frame.msg == WM_COPYDATA) {
      message->payload = std::move(frame.payload);
      message->copy.dwData = static_cast<std::uint64_t>(frame.lparam);
      message->copy.cbData = static_cast<DWORD>(message->payload.size());
      message->copy.lpData = frame.copyData ? message->payload.data() : nullptr;
      message->lparam = frame.copyData ? reinterpret_cast<LPARAM>(&message->copy) : 0;
    }
    // The connection may be gone by the time the owner has handled it.
    std::weak_ptr<Connection> weak = weak_from_this();
    const std::uint32_t seq = frame.seq;
    message->complete = [weak, seq](LRESULT result) {
      if (auto target = weak.lock())
        target->Reply(seq, result, true);
    };
    if (own)
      reader->EnqueueSent(std::move(message));
    else if (!owner->Send(message))
      Reply(seq, 0, false);
  }
  if (!found || own)
    return Pass::On;
  if (reader) {
    // A window of another thread: the listener reads on.
    reader_ = nullptr;
    return Pass::HandedOver;
  }
  // The listener, reading for no thread: the window's thread reads the
  // connection from now on, while it has served that thread's windows only.
  if (!reader_ && !mixed_) {
    reader_ = owner.get();
    if (owner->Adopt(shared_from_this()))
      return Pass::HandedOver;
    reader_ = nullptr;
  }
  return Pass::On;
}

// Connections that threads give back to the listener; never destroyed, as
// threads may end after the listener.
class Handback {
public:
  static Handback& Instance() {
    static Handback* handback = new Handback;
    return *handback;
  }

  int fd() const { return fd_; }

  void Return(std::shared_ptr<Connection> connection) {
    {
      std::lock_guard lock(mutex_);
      if (open_) {
        returned_.push_back(std::move(connection));
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
        return;
      }
    }
    connection->Close();
  }

  std::vector<std::shared_ptr<Connection>> Take() {
    std::lock_guard lock(mutex_);
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
    return std::exchange(returned_, {});
  }

  // The listener stops: what comes back from now on is closed.
  void Shut() {
    std::vector<std::shared_ptr<Connection>> returned;
    {
      std::lock_guard lock(mutex_);
      open_ = false;
      returned.swap(returned_);
    }
    for (auto& connection : returned)
      connection->Close();
  }

private:
  Handback() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  std::mutex mutex_;
  const int fd_;
  bool open_ = true;
  std::vector<std::shared_ptr<Connection>> returned_;
};

void Connection::Handback(std::shared_ptr<Connection> connection) {
  remote::Handback::Instance().Return(std::move(connection));
}

class Server {
public:
  static Server& Instance() {
    static Server server;
    return server;
  }

  void EnsureStarted() {
    std::lock_guard lock(mutex_);
    if (started_ || failed_)
      return;
    std::string error;
    if (!Start(error)) {
      failed_ = true;
      sys::OutputDebugString("win: windows of this process cannot take messages from other processes - " + error);
    }
  }

  ~Server() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
      thread_.join();
    }
    Handback::Instance().Shut();
    for (auto& connection : connections_)
      connection->Close();
    if (listenFd_ >= 0) {
      ::close(listenFd_);
      std::error_code ignored;
      fs::remove(socketPath_, ignored);
      RemoveOwnRecords();
    }
    if (stopFd_ >= 0)
      ::close(stopFd_);
  }

private:
  bool Start(std::string& error) {
    try {
      socketPath_ = SocketPath(CurrentProcessId());
    } catch (const std::exception& e) {
      error = e.what();
      return false;
    }
    sockaddr_un address;
    if (!FillAddress(socketPath_, address)) {
      error = "socket path too long: " + socketPath_.string();
      return false;
    }
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listenFd_ < 0 || stopFd_ < 0 || Handback::Instance().fd() < 0) {
      error = std::strerror(errno);
      return false;
    }
    // A socket of the same name was left by an ended process with our id.
    ::unlink(socketPath_.c_str());
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socketPath_.c_str(), 0600) != 0 || ::listen(listenFd_, 128) != 0) {
      error = socketPath_.string() + ": " + std::strerror(errno);
      ::close(listenFd_);
      listenFd_ = -1;
      return false;
    }
    thread_ = std::thread([this] { Run(); });
    started_ = true;
    return true;
  }

  void RemoveOwnRecords() {
    std::error_code ec;
    for (fs::directory_iterator it(RuntimeFolder() / "windows", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      HWND hwnd = 0;
      const auto [ptr, err] = std::from_chars(name.data(), name.data() + name.size(), hwnd);
      if (err == std::errc() && ptr == name.data() + name.size() && ProcessIdOf(hwnd) == CurrentProcessId()) {
        std::error_code ignored;
        fs::remove(it->path(), ignored);
      }
    }
  }

  void Run() {
    constexpr std::size_t kFixed = 3;
    std::vector<pollfd> fds;
    auto nextLook = Clock::now() + kLookAtHandedOver;
    for (;;) {
      fds.clear();
      fds.push_back({stopFd_, POLLIN, 0});
      fds.push_back({listenFd_, POLLIN, 0});
      fds.push_back({Handback::Instance().fd(), POLLIN, 0});
      for (const auto& connection : connections_)
        fds.push_back({connection->fd(), POLLIN, 0});
      int timeout = -1;
      if (!handedOver_.empty())
        timeout = static_cast<int>(std::clamp<std::int64_t>(
            std::chrono::ceil<std::chrono::milliseconds>(nextLook - Clock::now()).count(), 0, 60000));
      if (::poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno == EINTR)
          continue;
        sys::OutputDebugString(std::string("win: message listener stopped - poll: ") + std::strerror(errno));
        return;
      }
      if (fds[0].revents)
        return;
      // Connections first: the indices of fds follow connections_ as it was.
      std::vector<std::shared_ptr<Connection>> left;
      for (std::size_t i = kFixed; i < fds.size(); ++i)
        if (fds[i].revents && connections_[i - kFixed]->ReadAndPass() != Connection::Outcome::Keep)
          left.push_back(connections_[i - kFixed]);
      for (const auto& connection : left) {
        std::erase(connections_, connection);
        if (connection->HandedOver())
          handedOver_.push_back(connection);
      }
      if (fds[2].revents)
        for (auto& connection : Handback::Instance().Take())
          ReadOn(std::move(connection));
      if (fds[1].revents)
        Accept();
      if (Clock::now() >= nextLook) {
        LookAtHandedOver();
        nextLook = Clock::now() + kLookAtHandedOver;
      }
    }
  }

  // A connection the listener reads again: what its thread read but did not
  // take comes out first.
  void ReadOn(std::shared_ptr<Connection> connection) {
    switch (connection->ReadAndPass()) {
    case Connection::Outcome::Keep:
      connections_.push_back(std::move(connection));
      break;
    case Connection::Outcome::HandedOver:
      handedOver_.push_back(std::move(connection));
      break;
    case Connection::Outcome::Gone:
      break;
    }
  }

  // Reads for the threads that have stopped reading their connections.
  void LookAtHandedOver() {
    std::erase_if(handedOver_, [](const std::weak_ptr<Connection>& weak) {
      const auto connection = weak.lock();
      return !connection || !connection->ReadIfStalled();  // gone, or on its way back
    });
  }

  void Accept() {
    for (;;) {
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0)
        return;
      if (!SameUser(fd)) {
        sys::OutputDebugString("win: refused a message connection from another user's process");
        ::close(fd);
        continue;
      }
      if (openConnections.load(std::memory_order_relaxed) >= kMaxConnections) {
        sys::OutputDebugString("win: too many message connections; one refused");
        ::close(fd);
        continue;
      }
      connections_.push_back(std::make_shared<Connection>(fd));
    }
  }

  std::mutex mutex_;
  bool started_ = false;
  bool failed_ = false;
  fs::path socketPath_;
  int listenFd_ = -1;
  int stopFd_ = -1;
  std::thread thread_;
  std::vector<std::shared_ptr<Connection>> connections_;  // listener thread only
  std::vector<std::weak_ptr<Connection>> handedOver_;     // read by threads; listener thread only
};

// ---- sending side ---------------------------------------------------------

// One connection per sending thread and target process: a thread's posts
// reach the target in order, and its outstanding send has the connection to
// itself. A send made while another of the same thread waits (a handler run
// during the wait sends again) gets a connection of its own.
struct ClientConnection {
  int fd = -1;
  std::uint32_t seq = 0;
  bool busy = false;  // a send waits for its answer on it
  wire::FrameDecoder decoder;
  ~ClientConnection() {
    if (fd >= 0)
      ::close(fd);
  }
};
using ConnectionPtr = std::shared_ptr<ClientConnection>;

thread_local std::unordered_map<std::uint32_t, ConnectionPtr> clientConnections;

ConnectionPtr Open(std::uint32_t pid) {
  sockaddr_un address;
  fs::path path;
  try {
    path = SocketPath(pid);
  } catch (const std::exception& e) {
    WarnOnce(std::string("win: no runtime folder - ") + e.what());
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || !FillAddress(path, address) ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const bool busy = fd >= 0 && errno == EAGAIN;
    if (fd >= 0)
      ::close(fd);
    SetLastError(busy ? ERROR_NOT_ENOUGH_QUOTA : ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (!SameUser(fd)) {
    sys::OutputDebugString("win: refused to send to a socket of another user: " + path.string());
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto connection = std::make_shared<ClientConnection>();
  connection->fd = fd;
  return connection;
}

ConnectionPtr Connect(std::uint32_t pid, bool forSend) {
  const auto found = clientConnections.find(pid);
  if (found != clientConnections.end() && !(forSend && found->second->busy))
    return found->second;
  ConnectionPtr connection = Open(pid);
  if (connection && found == clientConnections.end())
    clientConnections[pid] = connection;
  return connection;
}

void Drop(std::uint32_t pid, const ConnectionPtr& connection) {
  const auto found = clientConnections.find(pid);
  if (found != clientConnections.end() && found->second == connection)
    clientConnections.erase(found);
}

// Writes header and payload before the deadline. *written tells how far it got.
bool WriteFrame(int fd, const std::array<char, wire::kHeaderSize>& header, const void* payload, std::size_t size,
                Clock::time_point deadline, std::size_t* written) {
  const std::size_t total = header.size() + size;
  *written = 0;
  while (*written < total) {
    iovec parts[2];
    int count = 0;
    if (*written < header.size()) {
      parts[count++] = {const_cast<char*>(header.data()) + *written, header.size() - *written};
      if (size > 0)
        parts[count++] = {const_cast<void*>(payload), size};
    } else {
      parts[count++] = {static_cast<char*>(const_cast<void*>(payload)) + (*written - header.size()),
                        total - *written};
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<std::size_t>(count);
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      *written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN)
      return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
      return false;
    pollfd out{fd, POLLOUT, 0};
    ::poll(&out, 1, static_cast<int>(left));
  }
  return true;
}

// Writes the frame on this thread's connection to the process, once more on
// a fresh connection when the old one turns out to be dead before a byte went.
ConnectionPtr Deliver(std::uint32_t pid, wire::Frame& frame, const void* payload, std::size_t size,
                      Clock::time_point deadline) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    ConnectionPtr connection = Connect(pid, frame.kind == wire::Kind::Send);
    if (!connection)
      return nullptr;
    frame.seq = ++connection->seq;
    std::size_t written = 0;
    if (WriteFrame(connection->fd, wire::EncodeHeader(frame, static_cast<std::uint32_t>(size)), payload, size,
                   deadline, &written))
      return connection;
    const bool stale = written == 0 && (errno == EPIPE || errno == ECONNRESET);
    Drop(pid, connection);
    if (!stale) {
      SetLastError(Clock::now() >= deadline ? ERROR_NOT_ENOUGH_QUOTA : ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return nullptr;
}

} // namespace

void Publish(HWND hwnd, std::string_view className, std::string_view title) {
  try {
    const fs::path path = RecordPath(hwnd);
    Server::Instance().EnsureStarted();
    records::WindowRecord record{hwnd, CurrentProcessId(), OwnStartTime(), std::string(className),
                                 std::string(title)};
    const std::string text = records::Format(record);
    // Readers see the old record or the new one, never a part.
    fs::path temp = path;
    temp += ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
      throw sys::EPathError(temp.string() + ": " + std::strerror(errno));
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0)
      throw sys::EPathError(path.string() + ": " + std::strerror(errno));
  } catch (const std::exception& e) {
    WarnOnce(std::string("win: windows of this process are not visible to other processes - ") + e.what());
  }
}

void Withdraw(HWND hwnd) {
  try {
    ::unlink(RecordPath(hwnd).c_str());
  } catch (const std::exception&) {
  }
}

bool Post(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  wire::Frame frame;
  frame.kind = wire::Kind::Post;
  frame.msg = msg;
  frame.hwnd = hwnd;
  frame.wparam = wparam;
  frame.lparam = lparam;
  return Deliver(ProcessIdOf(hwnd), frame, nullptr, 0, Clock::now() + kPostWait) != nullptr;
}

bool Send(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT timeoutMs, LRESULT* result) {
  *result = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  wire::Frame frame;
  frame.kind = wire::Kind::Send;
  frame.msg = msg;
  frame.hwnd = hwnd;
  frame.wparam = wparam;
  frame.lparam = lparam;
  const void* payload = nullptr;
  std::size_t size = 0;
  if (msg == WM_COPYDATA) {
    // Only the record's data cross; the receiver gets its own copy.
    frame.lparam = 0;
    if (const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam)) {
      if (data->cbData > wire::kMaxPayload || (data->cbData > 0 && !data->lpData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
      }
      frame.copyData = true;
      frame.lparam = static_cast<LPARAM>(data->dwData);
      payload = data->lpData;
      size = data->cbData;
    }
  }
  const std::uint32_t pid = ProcessIdOf(hwnd);
  const ConnectionPtr connection = Deliver(pid, frame, payload, size, deadline);
  if (!connection)
    return false;
  connection->busy = true;
  struct Release {
    ClientConnection& connection;
    ~Release() { connection.busy = false; }
  } release{*connection};
  const std::shared_ptr<ThreadQueue>& queue = ThreadQueue::Current();
  std::vector<char> buffer(4096);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
      break;
    if (queue->WaitOnce(connection->fd, static_cast<int>(left)) != ThreadQueue::WaitResult::FdReady)
      continue;
    const ssize_t n = ::recv(connection->fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
      continue;
    if (n <= 0) {
      // The process ended (or dropped us) before it answered.
      Drop(pid, connection);
      queue->EndWait();
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    connection->decoder.Append(buffer.data(), static_cast<std::size_t>(n));
    wire::Frame reply;
    wire::FrameDecoder::Status status;
    while ((status = connection->decoder.Next(reply)) == wire::FrameDecoder::Status::Ready) {
      if (reply.kind != wire::Kind::Reply)
        break;
      if (reply.seq != frame.seq)
        continue;  // the answer to a send that was given up
      queue->EndWait();
      if (reply.lparam == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
      }
      *result = static_cast<LRESULT>(reply.wparam);
      return true;
    }
    if (status != wire::FrameDecoder::Status::NeedMore) {
      Drop(pid, connection);
      queue->EndWait();
      sys::OutputDebugString("win::SendMessage() - malformed answer from process " + std::to_string(pid));
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
  }
  // A late answer must not be taken for the next one: the connection goes.
  Drop(pid, connection);
  queue->EndWait();
  SetLastError(ERROR_TIMEOUT);
  sys::OutputDebugString("win::SendMessage() - window " + std::to_string(hwnd) + " did not answer message " +
                         std::to_string(msg) + " within " + std::to_string(timeoutMs) + " ms");
  return false;
}

bool IsWindow(HWND hwnd) {
  try {
    return LiveRecord(hwnd).has_value();
  } catch (const std::exception&) {
    return false;
  }
}

HWND Find(std::optional<std::string_view> className, std::optional<std::string_view> title) {
  try {
    std::error_code ec;
    for (fs::directory_iterator it(RuntimeFolder() / "windows", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      HWND hwnd = 0;
      const auto [ptr, err] = std::from_chars(name.data(), name.data() + name.size(), hwnd);
      if (err != std::errc() || ptr != name.data() + name.size() || ProcessIdOf(hwnd) == CurrentProcessId())
        continue;
      const auto record = LiveRecord(hwnd);
      if (!record)
        continue;
      if (className && !SameText(*className, record->className))
        continue;
      if (title && !SameText(*title, record->title))
        continue;
      return hwnd;
    }
  } catch (const std::exception&) {
  }
  return 0;
}

} // namespace detail::remote
} // namespace win
