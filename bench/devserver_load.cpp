// The dev server under load on loopback: many logged-in sessions, each with
// one request out at a time (closed loop) or paced at a fixed rate (open
// loop), against two baselines of the same run: an echo server that only
// frames, and the same statements run in-process on SQLite. Bounded: each
// measurement runs a fixed number of requests or a fixed time.
//
// Printed ratios (goals at 1,000 sessions): messages per second with 400103
// in them against the echo server's messages per second (>= 50%), and the
// whole flow of a message (the reply statement, 400103, the partner's 400104); fetches per second against
// in-process statements per second (>= 40%); p99 of an echo at 10 messages/s
// a session (< 10 ms); resident memory a session at rest (<= 64 KiB); fetch
// cost at 1k/10k/100k deliveries (flat); block serving against a plain send
// of the same bytes (>= 70%); a login with 1k/10k/100k catalogue rows against
// an echo of the same bytes plus building the record set in-process (<= 1.5x),
// with the catalogue unchanged between logins and with a right changed before
// each.
#include <benchmark/benchmark.h>
#include <sys/epoll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "bench/ratio_reporter.h"
#include "core/runtime/comm_unit.h"
#include "core/runtime/compress.h"
#include "core/runtime/engine_test_support.h"
#include "devserver/client_sql.h"
#include "devserver/store.h"
#include "tests/support/devserver_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using enginetest::Counted;

std::string Request(const std::string& op, const std::vector<std::pair<std::string, std::string>>& values = {},
                    const std::string& master = "") {
  std::string v = "<vxerp_value";
  for (auto [name, value] : values) {
    std::replace(value.begin(), value.end(), '\'', '\x08');
    v += " " + name + "='" + value + "'";
  }
  v += "/>\r\n";
  std::string p = "<vxerp_msg " + Counted(op) + Counted("") + Counted("1,1") + Counted("") + Counted(v) +
                  Counted("<vxerp_item/>\r\n");
  p += enginetest::Int64(static_cast<int64_t>(master.size())) + master + enginetest::Int64(0) + "</vxerp_msg>";
  return p;
}

std::string FetchSql(const std::string& user) {
  return " select top 1 po00701,po00702,po00703,po00604,po00605,pj00402,po00802=isnull(po00802,'')     from vxpo006 "
         "left join vxpo008 on po00801=po00601,    vxpo007 left join vxpj004 on po00703=pj00401     where "
         "po00702=po00601 and po00708=0 and po00710=0 and po00704='" + user + "'  order by po00705\r\n";
}

// An echo server that only frames: each message found is written back as it came.
class EchoServer {
 public:
  EchoServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 4096);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~EchoServer() {
    stop_ = true;
    thread_.join();
    for (auto& [fd, buffer] : buffers_) close(fd);
    close(listener_);
  }
  uint16_t Port() const { return port_; }

 private:
  void Run() {
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event e{EPOLLIN, {.fd = listener_}};
    epoll_ctl(ep, EPOLL_CTL_ADD, listener_, &e);
    std::vector<epoll_event> events(512);
    std::vector<char> chunk(1 << 16);
    while (!stop_) {
      const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 50);
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == listener_) {
          int c;
          while ((c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
            int one = 1;
            setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            epoll_event ce{EPOLLIN, {.fd = c}};
            epoll_ctl(ep, EPOLL_CTL_ADD, c, &ce);
            buffers_[c];
          }
          continue;
        }
        std::string& buffer = buffers_[fd];
        ssize_t r;
        while ((r = recv(fd, chunk.data(), chunk.size(), 0)) > 0) buffer.append(chunk.data(), static_cast<size_t>(r));
        size_t at = 0;
        for (;;) {
          const size_t head = FindFrameHead(buffer.data(), buffer.size(), at);
          if (buffer.size() - head < 11) break;
          uint64_t length = 0;
          if (ParseFrame(buffer.data() + head, buffer.size() - head, 1ull << 30, length) != TvxFrameStatus::Complete)
            break;
          for (size_t done = 0; done < length;) {
            const ssize_t w = send(fd, buffer.data() + head + done, length - done, MSG_NOSIGNAL);
            if (w > 0) done += static_cast<size_t>(w);
          }
          at = head + length;
        }
        buffer.erase(0, at);
      }
    }
    close(ep);
  }
  int listener_;
  uint16_t port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::map<int, std::string> buffers_;
};

// N client connections driven from one thread; replies found by structure.
class Sessions {
 public:
  Sessions(uint16_t port, size_t count) : ep_(epoll_create1(EPOLL_CLOEXEC)) {
    for (size_t i = 0; i < count; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      epoll_event e{EPOLLIN, {.u64 = i}};
      epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &e);
      fds_.push_back(fd);
    }
    buffers_.resize(count);
  }
  ~Sessions() {
    for (int fd : fds_) close(fd);
    close(ep_);
  }
  size_t Size() const { return fds_.size(); }
  void Send(size_t i, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = send(fds_[i], bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send");
      done += static_cast<size_t>(n);
    }
  }
  // Waits for replies; on_reply(session, op) for each; false on a time-out.
  template <typename OnReply>
  bool Poll(OnReply on_reply, int ms = 10000) {
    epoll_event events[256];
    const int n = epoll_wait(ep_, events, 256, ms);
    if (n <= 0) return false;
    char chunk[1 << 16];
    for (int k = 0; k < n; ++k) {
      const size_t i = events[k].data.u64;
      const ssize_t r = recv(fds_[i], chunk, sizeof chunk, 0);
      if (r <= 0) throw std::runtime_error("connection lost");
      std::string& b = buffers_[i];
      b.append(chunk, static_cast<size_t>(r));
      size_t at = 0, length;
      std::string op;
      while ((length = enginetest::DecodedLength(std::string_view(b).substr(at), &op)) > 0) {
        on_reply(i, op);
        at += length;
      }
      b.erase(0, at);
    }
    return true;
  }

 private:
  int ep_;
  std::vector<int> fds_;
  std::vector<std::string> buffers_;
};

// The dev server process with its users and sessions' fixtures.
struct Fixture {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("kwbench_ds_" + std::to_string(getpid()));
  std::unique_ptr<devtest::DevServerProcess> server;
  Fixture() {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "modules");
    std::string bytes(16 << 20, '\0');
    std::mt19937 random(1);
    for (char& c : bytes) c = static_cast<char>(random());
    std::FILE* f = std::fopen((folder / "modules" / "big.dll").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    server = std::make_unique<devtest::DevServerProcess>(folder / "state");
    server->AddUser("u0", "0", "pw");
    // 1,000 users sharing the first one's hash (the cost of 1,000 hashings is not what is measured).
    server->RunSql(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 999) "
        "insert into users(user_id, user_code, password_hash) select i, 'u' || i, "
        "(select password_hash from users where user_id = '0') from n;"
        "insert into vxpj004(pj00401, pj00402) select user_id, user_code from users where user_id <> '0';");
    server->AddAccBook("01", "bench");
    devtest::DevServerProcess::Options options;
    options.Modules = folder / "modules";
    options.Record = false;
    server->Start(options);
  }
  ~Fixture() {
    server.reset();
    std::filesystem::remove_all(folder);
  }
  static Fixture& Get() {
    static Fixture fixture;
    return fixture;
  }
  // N sessions of the dev server, session i logged in as user i % 1000.
  std::unique_ptr<Sessions> LoggedIn(size_t count) {
    auto s = std::make_unique<Sessions>(server->Port(), count);
    for (size_t i = 0; i < count; ++i)
      s->Send(i, Request("300417", {{"accbook", "01"}, {"logincode", "u" + std::to_string(i % 1000)}, {"password", "pw"}}));
    size_t answered = 0;
    while (answered < count && s->Poll([&](size_t, const std::string&) { ++answered; })) {
    }
    return s;
  }
  long RssKiB() const {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(server->Pid()) + "/status").c_str(), "r");
    char line[256];
    long kib = 0;
    while (f && std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmRSS: %ld", &kib) == 1) break;
    if (f) std::fclose(f);
    return kib;
  }
};

// Closed loop: each session keeps one request out; rounds of `rounds` requests a session.
void ClosedLoop(benchmark::State& state, Sessions& s, const std::function<std::string(size_t)>& request,
                const char* reply_op, int rounds) {
  for (auto _ : state) {
    const auto start = Clock::now();
    std::vector<int> left(s.Size(), rounds);
    size_t done = 0;
    for (size_t i = 0; i < s.Size(); ++i) s.Send(i, request(i));
    while (done < s.Size() * rounds) {
      if (!s.Poll([&](size_t i, const std::string& op) {
            if (op != reply_op) return;
            ++done;
            if (--left[i] > 0) s.Send(i, request(i));
          }))
        throw std::runtime_error("no reply");
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.Size() * rounds));
}

int RoundsFor(size_t sessions) { return static_cast<int>(std::max<size_t>(2, 20000 / sessions)); }

void BM_EchoServer(benchmark::State& state) {
  static EchoServer echo;
  Sessions s(echo.Port(), static_cast<size_t>(state.range(0)));
  const std::string heartbeat = Request("100020");
  ClosedLoop(state, s, [&](size_t) { return heartbeat; }, "100020", RoundsFor(s.Size()));
}

void BM_DevServerEcho(benchmark::State& state) {
  auto s = Fixture::Get().LoggedIn(static_cast<size_t>(state.range(0)));
  const std::string heartbeat = Request("100020");
  ClosedLoop(state, *s, [&](size_t) { return heartbeat; }, "100021", RoundsFor(s->Size()));
}

// Each session sends its partner (the next session, another user) a message
// and 400103; a round ends with the partner's 400104.
void BM_DevServerInstantMessage(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  auto s = Fixture::Get().LoggedIn(count);
  auto request = [&](size_t i) {
    const std::string to = std::to_string((i + 1) % count % 1000), from = std::to_string(i % 1000);
    return Request("103401", {{"studio", "0"}, {"sqlstr", "exec vxpo006_SendInsert '" + from + "', '" + to + "','s','c'"}}) +
           Request("400103", {{"msg", ""}, {"type", "12"}, {"usercode", "u" + from}});
  };
  const int rounds = std::max(1, RoundsFor(count) / 4);
  for (auto _ : state) {
    const auto start = Clock::now();
    size_t notices = 0;
    for (int r = 0; r < rounds; ++r) {
      for (size_t i = 0; i < count; ++i) s->Send(i, request(i));
      size_t replies = 0;
      while (replies < count && s->Poll([&](size_t, const std::string& op) {
               replies += op == "103402";
               notices += op == "400104";
             })) {
      }
      // Mark everything read, so the next round's deliveries are new.
      s->Send(0, Request("103401", {{"studio", "0"}, {"sqlstr", "update vxpo007 set po00708 = 1 where po00708 = 0"}}));
      bool marked = false;
      while (!marked && s->Poll([&](size_t, const std::string& op) {
               marked |= op == "103402";
               notices += op == "400104";
             })) {
      }
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.counters["notices"] = static_cast<double>(notices);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count * rounds));
}

// 400103 as sessions send it (no new delivery: the look at what is new is
// what it costs), each followed by an echo that closes the loop.
void BM_DevServerNotice(benchmark::State& state) {
  auto s = Fixture::Get().LoggedIn(static_cast<size_t>(state.range(0)));
  const std::string pair = Request("400103", {{"msg", ""}, {"type", "12"}, {"usercode", "u0"}}) + Request("100020");
  ClosedLoop(state, *s, [&](size_t) { return pair; }, "100021", RoundsFor(s->Size()));
}

void BM_DevServerFetch(benchmark::State& state) {
  auto s = Fixture::Get().LoggedIn(static_cast<size_t>(state.range(0)));
  std::vector<std::string> requests;
  for (size_t i = 0; i < s->Size(); ++i)
    requests.push_back(Request("103101", {{"studio", "0"}, {"sqlstr", FetchSql(std::to_string(i % 1000))}}));
  ClosedLoop(state, *s, [&](size_t i) { return requests[i]; }, "103102", RoundsFor(s->Size()));
}

// The fetch statement run in-process on SQLite, with the deliveries of range(0).
void BM_InProcessFetch(benchmark::State& state) {
  devserver::Store store(":memory:");
  store.Db().Exec("insert into vxpj004 values('1', 'a'), ('2', 'b')");
  store.Db().Exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                  std::to_string(state.range(0)) +
                  ") insert into vxpo006(po00601, po00604, po00605) select i, 's', 'c' from n;"
                  "insert into vxpo007(po00701, po00702, po00703, po00704, po00705, po00708) "
                  "select po00601, po00601, '2', '1', po00601, po00601 < (select max(po00601) from vxpo006) from vxpo006;");
  devserver::ClientSql sql(store);
  const std::string fetch = FetchSql("1");
  for (auto _ : state) benchmark::DoNotOptimize(MakeCompressedPayload(sql.Open(fetch)));
  state.SetItemsProcessed(state.iterations());
}

// p99 of an echo round trip with every session sending 10 messages/s for 2 s.
void BM_DevServerLatencyAt10PerSecond(benchmark::State& state) {
  auto s = Fixture::Get().LoggedIn(static_cast<size_t>(state.range(0)));
  const std::string echo = Request("100020");
  for (auto _ : state) {
    std::vector<std::deque<Clock::time_point>> sent(s->Size());
    std::vector<double> latencies;
    const auto start = Clock::now();
    const auto period = std::chrono::microseconds(100000 / s->Size());  // 10/s a session, spread evenly
    size_t next = 0;
    auto due = start;
    while (Clock::now() - start < std::chrono::seconds(2)) {
      while (Clock::now() >= due) {
        sent[next].push_back(Clock::now());
        s->Send(next, echo);
        next = (next + 1) % s->Size();
        due += period;
      }
      s->Poll([&](size_t i, const std::string&) {
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent[i].front()).count());
        sent[i].pop_front();
      }, 1);
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p99_ms"] = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
    state.counters["p50_ms"] = latencies.empty() ? 0 : latencies[latencies.size() / 2];
    state.SetIterationTime(2);
  }
}

void BM_DevServerMemoryAtRest(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  for (auto _ : state) {
    const long before = f.RssKiB();
    auto s = f.LoggedIn(static_cast<size_t>(state.range(0)));
    const long after = f.RssKiB();
    state.counters["KiB_per_session"] = static_cast<double>(after - before) / static_cast<double>(s->Size());
    state.SetIterationTime(1);
  }
}

// 16 MiB of random bytes do not shrink: 64 blocks of 256 KiB and a bit.
constexpr int kBigBlocks = 65;

// 500103 over five connections, one block out on each (as the core fetches),
// for the 16 MiB file, against a plain send and echo of the same bytes.
void BM_DevServerBlocks(benchmark::State& state) {
  Sessions s(Fixture::Get().server->Port(), 5);
  const int blocks = kBigBlocks;
  for (auto _ : state) {
    const auto start = Clock::now();
    int next = 0, outstanding = 0;
    for (size_t i = 0; i < 5 && next < blocks; ++i, ++outstanding)
      s.Send(i, Request("500103", {{"blockindex", std::to_string(next++)}, {"filename", "csUpdate\\big.dll"}}));
    while (outstanding > 0) {
      if (!s.Poll([&](size_t i, const std::string& op) {
            if (op != "500104") return;
            --outstanding;
            if (next < blocks) {
              s.Send(i, Request("500103", {{"blockindex", std::to_string(next++)}, {"filename", "csUpdate\\big.dll"}}));
              ++outstanding;
            }
          }))
        throw std::runtime_error("no block");
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (16 << 20));
}

// The same bytes sent in 256 KiB messages over five connections to the echo
// server, one out on each: what the network and framing cost alone.
void BM_PlainSend(benchmark::State& state) {
  static EchoServer echo;
  Sessions s(echo.Port(), 5);
  const std::string payload = Request("100020", {}, std::string(256 << 10, 'x'));
  const int blocks = kBigBlocks;
  for (auto _ : state) {
    const auto start = Clock::now();
    int next = 0, outstanding = 0;
    for (size_t i = 0; i < 5; ++i, ++outstanding, ++next) s.Send(i, payload);
    while (outstanding > 0) {
      s.Poll([&](size_t i, const std::string&) {
        --outstanding;
        if (next < blocks) {
          s.Send(i, payload);
          ++next;
          ++outstanding;
        }
      });
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (16 << 20));
}

std::string CatalogueSql(int64_t rows) {
  return "delete from catalogue; with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
         std::to_string(rows) +
         ") insert into catalogue(moduleCode, windowCode, bsModule, moduleCaption, libName, classCode) "
         "select i, i, 0, '模块' || i, 'lib' || (i % 50), '1' from n;"
         "insert or replace into rights select '0', moduleCode, '1111' from catalogue where moduleCode % 2 = 0;";
}

// The catalogue of range(0) rows in the dev server's state, written once for
// every run that wants that many.
void UseCatalogueRows(int64_t rows) {
  static int64_t current = 0;
  if (current != rows) Fixture::Get().server->RunSql(CatalogueSql(rows));
  current = rows;
}

// Small catalogues log in several times an iteration, for a steadier time;
// the times are of one login.
int64_t LoginsPerIteration(int64_t rows) { return std::max<int64_t>(1, 20000 / rows); }

// A login round trip with range(0) catalogue rows. With change_rights, one of
// the user's rights changes before each login (from another connection, as the
// command line writes), so that the catalogue must be built anew every time.
void Login(benchmark::State& state, bool change_rights) {
  UseCatalogueRows(state.range(0));
  devserver::Database writer((Fixture::Get().server->State() / "devserver.db").string());
  Sessions s(Fixture::Get().server->Port(), 1);
  const std::string login = Request("300303", {{"accbook", "01"}, {"logincode", "u0"}, {"password", "pw"}});
  const int64_t logins = LoginsPerIteration(state.range(0));
  for (auto _ : state) {
    Clock::duration spent{};
    for (int64_t i = 0; i < logins; ++i) {
      if (change_rights)
        writer.Exec("update rights set moduleRight = case moduleRight when '1111' then '1110' else '1111' end "
                    "where user_id = '0' and moduleCode = 2");
      const auto start = Clock::now();
      s.Send(0, login);
      bool got = false;
      while (!got && s.Poll([&](size_t, const std::string& op) { got = op == "300304"; })) {
      }
      spent += Clock::now() - start;
    }
    state.SetIterationTime(std::chrono::duration<double>(spent).count() / static_cast<double>(logins));
  }
}
void BM_DevServerLogin(benchmark::State& state) { Login(state, false); }
void BM_DevServerLoginRightsChanged(benchmark::State& state) { Login(state, true); }

// The baseline of a login: building the same record set in-process, plus an
// echo of a message of the payload's size.
void BM_LoginBaseline(benchmark::State& state) {
  devserver::Store store(":memory:");
  store.Db().Exec("insert into users(user_id, user_code, password_hash) values('0', 'u0', 'x');" +
                  CatalogueSql(state.range(0)));
  static EchoServer echo;
  Sessions s(echo.Port(), 1);
  const std::string sized = Request("100020", {}, MakeCompressedPayload(store.CatalogueRecordSet("0")));
  const int64_t logins = LoginsPerIteration(state.range(0));
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int64_t i = 0; i < logins; ++i) {
      benchmark::DoNotOptimize(MakeCompressedPayload(store.CatalogueRecordSet("0")));
      s.Send(0, sized);
      bool got = false;
      while (!got && s.Poll([&](size_t, const std::string&) { got = true; })) {
      }
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(logins));
  }
}

// Repetitions of a few logins each, paired by number for the ratios' spread
// (--benchmark_enable_random_interleaving=true lets a busy machine weigh on
// the login and its baseline alike).
constexpr int kLoginRepetitions = 5;
void LoginRuns(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(3)->Repetitions(kLoginRepetitions);
  b->Unit(benchmark::kMillisecond);
}

// First, while the server has served no one: its memory grows by what the sessions hold.
BENCHMARK(BM_DevServerMemoryAtRest)->Arg(1000)->UseManualTime()->Iterations(1);
BENCHMARK(BM_EchoServer)->Arg(100)->Arg(1000)->Arg(5000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DevServerEcho)->Arg(100)->Arg(1000)->Arg(5000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DevServerNotice)->Arg(100)->Arg(1000)->Arg(5000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DevServerInstantMessage)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DevServerFetch)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InProcessFetch)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DevServerLatencyAt10PerSecond)->Arg(1000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DevServerBlocks)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSend)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DevServerLogin)->Apply(LoginRuns);
BENCHMARK(BM_DevServerLoginRightsChanged)->Apply(LoginRuns);
BENCHMARK(BM_LoginBaseline)->Apply(LoginRuns);

}  // namespace

int main(int argc, char** argv) {
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    auto t = [&](const std::string& name) { return r.Time(name); };
    auto ratio = [](const char* what, double value) {
      if (value > 0) std::printf("  %-72s %.2f\n", what, value);
    };
    std::printf("\nRatios to the baselines of this run:\n");
    for (const int n : {100, 1000, 5000}) {
      const std::string a = "/" + std::to_string(n);
      const double echo = t("BM_EchoServer" + a + "/iterations:3/manual_time");
      const double dev = t("BM_DevServerEcho" + a + "/iterations:3/manual_time");
      if (echo > 0 && dev > 0)
        std::printf("  %5d sessions: echo through the dev server / echo server (messages/s)     %.2f\n", n, echo / dev);
      const double notice = t("BM_DevServerNotice" + a + "/iterations:3/manual_time");
      if (echo > 0 && notice > 0)  // two messages in (400103 and the echo) for each echo round trip
        std::printf("  %5d sessions: messages through the dev server with 400103 / echo server  %.2f\n", n,
                    2 * echo / notice);
      const double im = t("BM_DevServerInstantMessage" + a + "/iterations:2/manual_time");
      const int rounds = RoundsFor(static_cast<size_t>(n));
      if (echo > 0 && im > 0)  // notices per second against echoed messages per second
        std::printf("  %5d sessions: delivered messages with 400104 / echo messages (per s)  %.2f\n", n,
                    (static_cast<double>(n) * std::max(1, rounds / 4) / im) / (static_cast<double>(n) * rounds / echo));
      const double fetch = t("BM_DevServerFetch" + a + "/iterations:3/manual_time");
      const double local = t("BM_InProcessFetch/1000");
      if (fetch > 0 && local > 0)
        std::printf("  %5d sessions: fetches / in-process fetch statements (per second)      %.2f\n", n,
                    (static_cast<double>(n) * rounds / fetch) / (1 / local));  // both in ms
    }
    ratio("fetch at 100k deliveries / at 1k (flat is 1)", t("BM_InProcessFetch/1000") > 0
                                                                ? t("BM_InProcessFetch/100000") / t("BM_InProcessFetch/1000")
                                                                : 0);
    ratio("500103 serving / plain send of the same bytes (bytes/s)",
          t("BM_DevServerBlocks/iterations:3/manual_time") > 0
              ? t("BM_PlainSend/iterations:3/manual_time") / t("BM_DevServerBlocks/iterations:3/manual_time")
              : 0);
    kwbench::TimeKeepingReporter::PrintRatioHeader(
        "A login / (an echo of its bytes + building its catalogue in-process), goal <= 1.5:");
    for (const char* rows : {"1000", "10000", "100000"}) {
      const std::string base = std::string("BM_LoginBaseline/") + rows;
      r.PrintRatio(std::string(rows) + " catalogue rows, unchanged", std::string("BM_DevServerLogin/") + rows, base);
      r.PrintRatio(std::string(rows) + " catalogue rows, rights changed before each",
                   std::string("BM_DevServerLoginRightsChanged/") + rows, base);
    }
  });
}
