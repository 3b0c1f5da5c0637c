// End to end over loopback: a peer sends packet-form messages of 200 B and of 1 MiB
// into one connection. Subject: the socket engine with the logic pool (the core's
// sizes) and a handler that loads each message (TXmlStream::LoadFromPacket). As in the
// core, the packet pool and the logic pool live for the whole run and each connection
// has an engine of its own.
// Baseline: a plain receiver, one thread on epoll, receiving into a growing buffer and
// reading each message by its structure (texts and streams copied out). The time runs
// from the connect until the last message has been handled; each side runs one untimed
// transfer first (threads, pools and buffers warm). Ratios printed at the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/comm_unit.h"
#include "core/runtime/logic_thread_pool.h"
#include "core/runtime/net_packet.h"
#include "core/runtime/socket_server.h"
#include "core/runtime/xml_stream.h"
#include "bench/ratio_reporter.h"

namespace {

constexpr int64_t kSmall = 200, kLarge = 1 << 20;
int64_t CountFor(int64_t size) { return size == kSmall ? 200000 : 300; }

std::string Counted(const std::string& s) {
  int32_t n = static_cast<int32_t>(s.size() + 1);
  return std::string(reinterpret_cast<const char*>(&n), 4) + s + std::string(1, '\0');
}

std::string Message(size_t size) {
  std::string head = "<vxerp_msg " + Counted("103102") + Counted("cls") + Counted("12,3") + Counted("") +
                     Counted("<vxerp_value status='s'/>\r\n") + Counted("<vxerp_item/>\r\n");
  const size_t fixed = head.size() + 16 + 12;
  const int64_t master = static_cast<int64_t>(size > fixed ? size - fixed : 0);
  const int64_t none = 0;
  return head + std::string(reinterpret_cast<const char*>(&master), 8) + std::string(master, 'm') +
         std::string(reinterpret_cast<const char*>(&none), 8) + "</vxerp_msg>";
}

// What a peer sends: count messages, written from a block of about 1 MiB of them that
// is built before any time is taken.
struct Stream {
  Stream(const std::string& message, int64_t count)
      : MessageSize(message.size()), Count(count), PerBlock(std::max<int64_t>(1, (1 << 20) / message.size())) {
    for (int64_t i = 0; i < PerBlock; ++i) Block += message;
  }
  size_t MessageSize;
  int64_t Count;
  int64_t PerBlock;
  std::string Block;
};

// Listens on a loopback port; sends the stream to the first connection.
class Sender {
public:
  explicit Sender(const Stream& stream) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 1);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, &stream] {
      int fd = accept(listener_, nullptr, nullptr);
      for (int64_t sent = 0; sent < stream.Count;) {
        const int64_t n = std::min(stream.PerBlock, stream.Count - sent);
        const size_t bytes = static_cast<size_t>(n) * stream.MessageSize;
        size_t done = 0;
        while (done < bytes) {
          ssize_t r = send(fd, stream.Block.data() + done, bytes - done, MSG_NOSIGNAL);
          if (r <= 0) break;
          done += static_cast<size_t>(r);
        }
        sent += n;
      }
      shutdown(fd, SHUT_WR);
      char c;
      while (recv(fd, &c, 1, 0) > 0) {
      }
      close(fd);
    });
  }
  ~Sender() {
    thread_.join();
    close(listener_);
  }
  uint16_t Port() const { return port_; }

private:
  int listener_;
  uint16_t port_;
  std::thread thread_;
};

// ---- subject: the engine ----

struct Counter {
  std::atomic<int64_t> Count{0};
  std::atomic<int64_t> Target{0};
  TvxEvent Done;
  void Expect(int64_t target) {
    Done.Reset();
    Count = 0;
    Target = target;
  }
};

class LoadingWorker : public TvxLogicWorkerThread {
public:
  LoadingWorker(TvxIOCP* port, TvxEvent* pickup, TvxThreadPool* pool, Counter* c)
      : TvxLogicWorkerThread(port, pickup, pool), counter_(c) {}

protected:
  void OnConnected(TvxCommUnit* unit) override {
    for (int i = 0; i < 3; ++i) unit->Read(nullptr, false);
  }
  void OnReceived(TvxCommUnit*, TvxNetPacket* packet) override {
    message_.LoadFromPacket(*packet);  // one envelope per worker, as the baseline keeps one
    benchmark::DoNotOptimize(message_.MasterStream.Size());
    if (counter_->Count.fetch_add(1) + 1 == counter_->Target) counter_->Done.Set();
  }

private:
  Counter* counter_;
  TXmlStream message_;
};

class LoadingPool : public TvxLogicThreadPool {
public:
  explicit LoadingPool(Counter* c) : TvxLogicThreadPool(6, 2, 10, 5, 500, 100, 500), counter_(c) {}
  ~LoadingPool() override { StopAndDrain(); }

protected:
  TvxPoolWorkerThread* CreateWorkerThread(TvxIOCP* port, TvxEvent* pickup) override {
    return new LoadingWorker(port, pickup, this, counter_);
  }

private:
  Counter* counter_;
};

// One connection's transfer of count messages through a new engine; its time.
double EngineTransfer(TvxNetPacketAllocator& packets, LoadingPool& pool, Counter& counter, const Stream& stream) {
  counter.Expect(stream.Count);
  TvxSocketServer server(&pool, &packets, 1, 0);
  server.Start();
  Sender sender(stream);
  auto t0 = std::chrono::steady_clock::now();
  server.ConnectTo("127.0.0.1", sender.Port());
  counter.Done.Wait();
  auto t1 = std::chrono::steady_clock::now();
  server.StopAndWait();
  return std::chrono::duration<double>(t1 - t0).count();
}

void BM_Engine(benchmark::State& state) {
  const std::string message = Message(static_cast<size_t>(state.range(0)));
  const int64_t count = CountFor(state.range(0));
  // As in the core: one packet pool and one logic pool for the process, an engine for
  // each connection.
  TvxNetPacketAllocator packets(10, 4 << 20);
  Counter counter;
  LoadingPool pool(&counter);
  pool.Start();
  const Stream stream(message, count);
  EngineTransfer(packets, pool, counter, stream);  // warm-up, not timed
  for (auto _ : state) state.SetIterationTime(EngineTransfer(packets, pool, counter, stream));
  pool.Stop();
  state.SetBytesProcessed(state.iterations() * count * static_cast<int64_t>(message.size()));
  state.SetItemsProcessed(state.iterations() * count);
}

// ---- baseline: one epoll thread, structural parse ----

struct Loaded {
  std::string Texts[6];
  std::string Master, Detail;
};

// Reads one message at data (its first byte '<'); its length, or 0 when incomplete.
size_t LoadOne(const char* data, size_t size, Loaded& out) {
  if (size < 11) return 0;
  size_t pos = 11;
  for (auto& text : out.Texts) {
    if (pos + 4 > size) return 0;
    int32_t n;
    std::memcpy(&n, data + pos, 4);
    pos += 4;
    if (n > 0) {
      if (pos + static_cast<size_t>(n) > size) return 0;
      text.assign(data + pos, static_cast<size_t>(n) - 1);
      pos += static_cast<size_t>(n);
    }
  }
  for (std::string* stream : {&out.Master, &out.Detail}) {
    if (pos + 8 > size) return 0;
    int64_t n;
    std::memcpy(&n, data + pos, 8);
    pos += 8;
    if (n > 0) {
      if (pos + static_cast<size_t>(n) > size) return 0;
      stream->assign(data + pos, static_cast<size_t>(n));
      pos += static_cast<size_t>(n);
    }
  }
  if (pos + 12 > size || std::memcmp(data + pos, "</vxerp_msg>", 12) != 0) return 0;
  return pos + 12;
}

// One connection's transfer of count messages; its time.
double PlainTransfer(const Stream& stream) {
  const int64_t count = stream.Count;
  Sender sender(stream);
  auto t0 = std::chrono::steady_clock::now();
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(sender.Port());
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int flags = 1;
  ioctl(fd, FIONBIO, &flags);
  int ep = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
  std::vector<char> buffer(256 * 1024);
  size_t begin = 0, end = 0;
  int64_t handled = 0;
  Loaded loaded;
  while (handled < count) {
    epoll_event events[1];
    if (epoll_wait(ep, events, 1, 10000) <= 0) break;
    for (;;) {
      if (buffer.size() - end < 64 * 1024) {
        if (begin > 0) {
          std::memmove(buffer.data(), buffer.data() + begin, end - begin);
          end -= begin;
          begin = 0;
        }
        if (buffer.size() - end < 64 * 1024) buffer.resize(buffer.size() * 2);
      }
      ssize_t r = recv(fd, buffer.data() + end, buffer.size() - end, 0);
      if (r <= 0) break;
      end += static_cast<size_t>(r);
      while (size_t n = LoadOne(buffer.data() + begin, end - begin, loaded)) {
        benchmark::DoNotOptimize(loaded.Master.size());
        begin += n;
        ++handled;
      }
    }
  }
  auto t1 = std::chrono::steady_clock::now();
  close(ep);
  close(fd);
  return std::chrono::duration<double>(t1 - t0).count();
}

void BM_PlainEpoll(benchmark::State& state) {
  const std::string message = Message(static_cast<size_t>(state.range(0)));
  const int64_t count = CountFor(state.range(0));
  const Stream stream(message, count);
  PlainTransfer(stream);  // warm-up, not timed
  for (auto _ : state) state.SetIterationTime(PlainTransfer(stream));
  state.SetBytesProcessed(state.iterations() * count * static_cast<int64_t>(message.size()));
  state.SetItemsProcessed(state.iterations() * count);
}

void Cases(benchmark::internal::Benchmark* b) {
  b->Arg(kSmall)->Arg(kLarge)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_PlainEpoll)->Apply(Cases);
BENCHMARK(BM_Engine)->Apply(Cases);

void PrintRatios(const kwbench::TimeKeepingReporter& times) {
  auto ratio = [&](int64_t size) {
    const double engine = times.Time("BM_Engine/" + std::to_string(size) + "/iterations:10/manual_time");
    const double plain = times.Time("BM_PlainEpoll/" + std::to_string(size) + "/iterations:10/manual_time");
    return engine > 0 && plain > 0 ? 100.0 * plain / engine : -1.0;
  };
  std::printf("\nEngine relative to the plain epoll receiver (same messages, same peer):\n");
  std::printf("  200 B messages: %6.1f%% of the baseline's messages/s (goal >= 30%%)\n", ratio(kSmall));
  std::printf("  1 MiB messages: %6.1f%% of the baseline's bytes/s (goal >= 50%%)\n", ratio(kLarge));
}

}  // namespace

int main(int argc, char** argv) { return kwbench::RunWithRatios(argc, argv, PrintRatios); }
