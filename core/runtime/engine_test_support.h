// Test support for the engine: packet-form bytes assembled by hand (independent of
// TXmlStream), a structural reader of them, a loopback peer, and a logic pool that
// records the connection events it handles.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/comm_unit.h"
#include "core/runtime/logic_thread_pool.h"
#include "core/runtime/net_packet.h"

namespace enginetest {

// Copies the value's bytes in host byte order, four for Int32 and eight for Int64.
inline std::string Int32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
inline std::string Int64(int64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
inline std::string Counted(std::string_view s) {
  // The count includes a terminating zero: "abc" gives a count of 4 followed by "abc" and one zero
  // byte, and an empty text gives a count of 1 and a lone zero.
  return Int32(static_cast<int32_t>(s.size() + 1)) + std::string(s) + std::string(1, '\0');
}

// The packet form: head, six counted texts, two sized streams, tail.
inline std::string Packet(std::string_view operate, std::string_view master = "", std::string_view detail = "",
                          std::string_view value = "<vxerp_value/>\r\n") {
  // Eleven-byte head, then the operate text and five further counted texts in a fixed order.
  std::string p = "<vxerp_msg ";
  p += Counted(operate) + Counted("cls") + Counted("1,2") + Counted("") + Counted(value) +
       Counted("<vxerp_item/>\r\n");
  // The two streams carry an eight-byte size and raw bytes with no terminator.
  p += Int64(static_cast<int64_t>(master.size())) + std::string(master);
  p += Int64(static_cast<int64_t>(detail.size())) + std::string(detail);
  p += "</vxerp_msg>";
  return p;
}

// Reads the structure of one message at the start of bytes: its length, or 0 when the
// bytes are incomplete or the tail is not where the lengths put it.
inline size_t DecodedLength(std::string_view b, std::string* operate = nullptr, std::string* master = nullptr) {
  // The head must be the first eleven bytes.
  if (b.size() < 11 || b.substr(0, 11) != "<vxerp_msg ") return 0;
  size_t pos = 11;
  for (int i = 0; i < 6; ++i) {
    if (pos + 4 > b.size()) return 0;
    int32_t n;
    std::memcpy(&n, b.data() + pos, 4);
    pos += 4;
    // A positive count is skipped whole; a count of zero or less skips nothing.
    if (n > 0) {
      if (pos + n > b.size()) return 0;
      // n - 1 drops the terminating zero from the operate text.
      if (i == 0 && operate) *operate = std::string(b.substr(pos, n - 1));
      pos += n;
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (pos + 8 > b.size()) return 0;
    int64_t n;
    std::memcpy(&n, b.data() + pos, 8);
    pos += 8;
    if (n > 0) {
      if (pos + n > b.size()) return 0;
      if (i == 0 && master) *master = std::string(b.substr(pos, n));
      pos += n;
    }
  }
  // The twelve-byte tail must sit exactly where the counts lead; the result is the message length
  // including it.
  if (pos + 12 > b.size() || b.substr(pos, 12) != "</vxerp_msg>") return 0;
  return pos + 12;
}

// A blocking peer on 127.0.0.1, port chosen by the system.
class Peer {
public:
  Peer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The zeroed address leaves port 0, so the system picks one, and getsockname reads it back.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 8);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Peer() {
    if (fd_ >= 0) close(fd_);
    close(listener_);
  }
  uint16_t Port() const { return port_; }
  bool Accept(int ms = 10000) {
    pollfd p{listener_, POLLIN, 0};
    // Waits up to ms for a pending connection; only one accepted socket is kept in fd_.
    if (poll(&p, 1, ms) != 1) return false;
    fd_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    int one = 1;
    // TCP_NODELAY sends small writes at once instead of holding them back.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd_ >= 0;
  }
  void Send(std::string_view s) {
    size_t done = 0;
    while (done < s.size()) {
      // Loops over partial sends; MSG_NOSIGNAL turns a write to a closed connection into an error
      // return instead of SIGPIPE, and the loop stops quietly on any error.
      ssize_t n = send(fd_, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += n;
    }
  }
  // Reads until n bytes arrived, the end of the stream, or ms passed.
  std::string Receive(size_t n, int ms = 20000) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<char> buf(1 << 16);
    while (got.size() < n) {
      // Remaining time is recomputed each pass, so the whole call never waits much past the
      // deadline.
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count());
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) != 1) break;
      // Asks for no more than the bytes still missing, so it never reads beyond n.
      ssize_t r = recv(fd_, buf.data(), std::min(buf.size(), n - got.size()), 0);
      if (r <= 0) break;
      got.append(buf.data(), r);
    }
    return got;
  }
  void ShutdownSend() { shutdown(fd_, SHUT_WR); }
  void Reset() {
    linger l{1, 0};
    // A zero linger timeout makes close send a reset instead of a normal end of stream.
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd_);
    fd_ = -1;
  }
  int Fd() const { return fd_; }

private:
  int listener_ = -1;
  int fd_ = -1;
  uint16_t port_ = 0;
};

struct Recorded {
  TvxCommUnit* Unit;
  uint32_t Event;
  std::string Bytes;  // of a received message, from the packet's position
  int64_t Position;
};

// Collects events; Hook runs inside the handler (for example to issue reads).
class Recorder {
public:
  void Add(TvxCommUnit* unit, uint32_t event, TvxNetPacket* packet) {
    // Hook runs before the lock is taken, so it can call back into the engine without holding
    // mutex_.
    if (Hook) Hook(unit, event, packet);
    Recorded r{unit, event, {}, 0};
    if (packet) {
      r.Position = packet->GetPosition();
      // Copies only the bytes from the packet's current position to its end.
      r.Bytes.assign(packet->Memory() + r.Position, static_cast<size_t>(packet->GetSize() - r.Position));
    }
    std::lock_guard<std::mutex> g(mutex_);
    events_.push_back(std::move(r));
    ++counts_[event];
    // Wakes every waiter; WaitFor and WaitCount re-check their conditions under the lock.
    cv_.notify_all();
  }
  bool WaitFor(const std::function<bool(const std::vector<Recorded>&)>& done, int ms = 20000) {
    std::unique_lock<std::mutex> g(mutex_);
    return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return done(events_); });
  }
  bool WaitCount(uint32_t event, size_t n, int ms = 20000) {
    std::unique_lock<std::mutex> g(mutex_);
    // operator[] inserts a zero count for an event not yet seen.
    return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return counts_[event] >= n; });
  }
  static size_t Count(const std::vector<Recorded>& e, uint32_t event) {
    size_t n = 0;
    for (const auto& r : e) n += r.Event == event;
    return n;
  }
  std::vector<Recorded> Events() {
    std::lock_guard<std::mutex> g(mutex_);
    // Returns a copy, so callers read it without the lock.
    return events_;
  }
  std::function<void(TvxCommUnit*, uint32_t, TvxNetPacket*)> Hook;

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Recorded> events_;
  std::map<uint32_t, size_t> counts_;
};

class RecordingWorker : public TvxLogicWorkerThread {
public:
  RecordingWorker(TvxIOCP* port, TvxEvent* pickup, TvxThreadPool* pool, Recorder* r)
      : TvxLogicWorkerThread(port, pickup, pool), recorder_(r) {}

protected:
  // Each handler forwards its packet, or none, under its matching event constant.
  void OnReceived(TvxCommUnit* u, TvxNetPacket* p) override { recorder_->Add(u, evReceived, p); }
  void OnConnected(TvxCommUnit* u) override { recorder_->Add(u, evConnected, nullptr); }
  void OnClosed(TvxCommUnit* u) override { recorder_->Add(u, evClosed, nullptr); }
  void OnReadShutdown(TvxCommUnit* u) override { recorder_->Add(u, evReadShutdown, nullptr); }

private:
  Recorder* recorder_;
};

class RecordingPool : public TvxLogicThreadPool {
public:
  explicit RecordingPool(Recorder* r, uint32_t initial = 6, uint32_t min = 2, uint32_t max = 10)
      : TvxLogicThreadPool(initial, min, max, 5, 500, 100, 500), recorder_(r) {}
  // StopAndDrain runs here, while the RecordingPool part is still alive, ahead of the base
  // destructor.
  ~RecordingPool() override { StopAndDrain(); }

protected:
  TvxPoolWorkerThread* CreateWorkerThread(TvxIOCP* port, TvxEvent* pickup) override {
    return new RecordingWorker(port, pickup, this, recorder_);
  }

private:
  Recorder* recorder_;
};

}  // namespace enginetest
