// Messages per second through the window-message layer, each beside the bare
// mechanism it is built on:
//   posted, worker -> GUI-thread window on the Qt loop   vs  mutex+condition queue
//   sent, worker -> GUI-thread window (waits for result) vs  mutex+condition request/answer
//   WM_COPYDATA round trip to another process            vs  Unix socket ping-pong with a child
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "bench/ratio_reporter.h"
#include "platform/win/win.h"

namespace {

// Messages per timed iteration in both posted benchmarks; items processed are kBatch per
// iteration.
constexpr int kBatch = 20000;

// ---- posted ---------------------------------------------------------------

void BM_WinPostToLoop(benchmark::State& state) {
  // On a line of its own: the worker reads the stack around it, and the
  // handler's counter must not bounce between the cores for that.
  alignas(64) std::atomic<int> handled{0};
  // The handler only counts; the loop below pumps Qt events until the count reaches kBatch.
  const win::HWND hwnd = win::CreateMessageWindow("BenchPost", "", [&](win::HWND, win::UINT, win::WPARAM, win::LPARAM) {
    handled.fetch_add(1, std::memory_order_relaxed);
    return win::LRESULT(0);
  });
  for (auto _ : state) {
    // The count is reset before the worker starts, so each iteration waits for its own batch.
    handled = 0;
    std::thread worker([hwnd] {
      for (int i = 0; i < kBatch; ++i)
        win::PostMessage(hwnd, win::WM_USER, static_cast<win::WPARAM>(i), 0);
    });
    // WaitForMoreEvents blocks between messages instead of spinning; relaxed loads are enough
    // because only the count is read.
    while (handled.load(std::memory_order_relaxed) < kBatch)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The join lies inside the timed iteration, so thread creation and exit are timed here as in
    // the baseline.
    worker.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  win::DestroyWindow(hwnd);
}
// Real time is measured because the work spans two threads.
BENCHMARK(BM_WinPostToLoop)->Repetitions(5)->UseRealTime();

// Has the same shape as BM_WinPostToLoop: the worker pushes and notifies per item under the mutex,
// and the consumer drains whatever is queued each time it wakes.
void BM_BaselineQueuePost(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::pair<int, int>> queue;
  for (auto _ : state) {
    std::thread worker([&] {
      for (int i = 0; i < kBatch; ++i) {
        std::lock_guard lock(mutex);
        queue.emplace_back(i, 0);
        ready.notify_one();
      }
    });
    for (int taken = 0; taken < kBatch;) {
      std::unique_lock lock(mutex);
      // The predicate covers spurious wakes and items pushed before the wait began.
      ready.wait(lock, [&] { return !queue.empty(); });
      // One wake can take many items; taken adds up across wakes until it reaches kBatch.
      while (!queue.empty()) {
        benchmark::DoNotOptimize(queue.front());
        queue.pop_front();
        ++taken;
      }
    }
    worker.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BaselineQueuePost)->Repetitions(5)->UseRealTime();

// ---- sent across threads --------------------------------------------------

constexpr int kSends = 5000;

void BM_WinSendAcrossThreads(benchmark::State& state) {
  // Each SendMessage blocks the worker until this handler returns w + 1, so the kSends round trips
  // run one after another.
  const win::HWND hwnd = win::CreateMessageWindow("BenchSend", "", [](win::HWND, win::UINT, win::WPARAM w, win::LPARAM) {
    return static_cast<win::LRESULT>(w + 1);
  });
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      for (int i = 0; i < kSends; ++i)
        benchmark::DoNotOptimize(win::SendMessage(hwnd, win::WM_USER, static_cast<win::WPARAM>(i), 0));
      done = true;
      win::PostMessage(hwnd, win::WM_NULL, 0, 0);  // wakes the loop for the last check
    });
    // The sends are answered while this thread processes events; the loop ends once done is seen.
    while (!done)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
  }
  state.SetItemsProcessed(state.iterations() * kSends);
  win::DestroyWindow(hwnd);
}
BENCHMARK(BM_WinSendAcrossThreads)->Repetitions(5)->UseRealTime();

// Handles one request at a time under one mutex and one condition variable: the worker sets
// request and waits for hasAnswer, and the main thread answers request + 1.
void BM_BaselineRequestAnswer(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable changed;
  bool hasRequest = false, hasAnswer = false, stop = false;
  long request = 0, answer = 0;
  for (auto _ : state) {
    std::thread worker([&] {
      for (int i = 0; i < kSends; ++i) {
        std::unique_lock lock(mutex);
        request = i;
        hasRequest = true;
        // notify_all is used because both threads wait on the same condition with different
        // predicates.
        changed.notify_all();
        changed.wait(lock, [&] { return hasAnswer; });
        // hasAnswer is cleared before the next request, so the worker's next wait cannot pass on
        // an old answer.
        hasAnswer = false;
        benchmark::DoNotOptimize(answer);
      }
      std::lock_guard lock(mutex);
      stop = true;
      changed.notify_all();
    });
    for (;;) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return hasRequest || stop; });
      // A pending request is answered before stop is acted on, because only a missing request
      // breaks the loop.
      if (!hasRequest)
        break;
      hasRequest = false;
      answer = request + 1;
      hasAnswer = true;
      changed.notify_all();
    }
    worker.join();
    // stop is reset after the join, when no other thread reads it, so the next iteration's loop
    // runs.
    stop = false;
  }
  state.SetItemsProcessed(state.iterations() * kSends);
}
BENCHMARK(BM_BaselineRequestAnswer)->Repetitions(5)->UseRealTime();

// ---- WM_COPYDATA between processes ----------------------------------------

class Peer {
public:
  Peer() {
    // The home window's handler takes the peer's window handle from wParam of WM_USER + 100. The
    // peer program gets the home handle as its last argument, and the constructor pumps events
    // until the handle arrives.
    home_ = win::CreateMessageWindow("BenchHome", "", [this](win::HWND, win::UINT msg, win::WPARAM w, win::LPARAM) {
      if (msg == win::WM_USER + 100)
        peer_ = static_cast<win::HWND>(w);
      return win::LRESULT(0);
    });
    win::CreateProcess(KW_WIN_PEER, {"peer", "BenchPeer", "", std::to_string(home_)}, std::nullopt, "", info_);
    while (peer_ == 0)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  // Asks the peer window to close, waits up to 5000 ms for its process, then releases the handle
  // and the home window.
  ~Peer() {
    win::PostMessage(peer_, win::WM_CLOSE, 0, 0);
    win::WaitForSingleObject(info_.hProcess, 5000);
    win::CloseHandle(info_.hProcess);
    win::DestroyWindow(home_);
  }
  win::HWND window() const { return peer_; }

private:
  win::HWND home_ = 0;
  win::HWND peer_ = 0;
  win::PROCESS_INFORMATION info_;
};

void BM_WinCopyDataAcrossProcesses(benchmark::State& state) {
  Peer peer;
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  // Sends text's bytes with dwData 0.
  win::COPYDATASTRUCT data{0, static_cast<win::DWORD>(text.size()), text.data()};
  for (auto _ : state) {
    // wParam 0: the peer answers with the byte count and echoes nothing.
    if (win::SendMessage(peer.window(), win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&data)) !=
        static_cast<win::LRESULT>(text.size()))
      state.SkipWithError("the peer did not answer");
  }
  state.SetItemsProcessed(state.iterations());
  // Each iteration is one round trip carrying the payload's bytes once.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
// The sizes are 64 bytes and 64 << 10 = 65536, matching the names PrintRatio looks up below.
BENCHMARK(BM_WinCopyDataAcrossProcesses)->Arg(64)->Arg(64 << 10)->Repetitions(5)->UseRealTime();

// A child process reads a length-prefixed block and answers 8 bytes.
void BM_BaselineSocketPingPong(benchmark::State& state) {
  // fds[0] serves the parent and fds[1] the child; CLOEXEC keeps both out of any program this
  // process later starts.
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
  const pid_t child = ::fork();
  // The child answers until a read or write comes up short, which happens once the parent closes
  // fds[0]; waitpid then collects it.
  if (child == 0) {
    ::close(fds[0]);
    std::string buffer;
    for (;;) {
      std::uint32_t size;
      // MSG_WAITALL waits for the whole 4-byte length; _exit leaves without running exit handlers
      // inherited from the parent.
      if (::recv(fds[1], &size, sizeof size, MSG_WAITALL) != sizeof size)
        ::_exit(0);
      buffer.resize(size);
      // A size of 0 skips the body read.
      if (size && ::recv(fds[1], buffer.data(), size, MSG_WAITALL) != static_cast<ssize_t>(size))
        ::_exit(0);
      const std::uint64_t answer = size;
      if (::send(fds[1], &answer, sizeof answer, MSG_NOSIGNAL) != sizeof answer)
        ::_exit(0);
    }
  }
  ::close(fds[1]);
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    const std::uint32_t size = static_cast<std::uint32_t>(text.size());
    // The frame is the 4-byte length in host order followed by the payload, sent at once; 64 bytes
    // of text make a 68-byte frame.
    std::string frame(reinterpret_cast<const char*>(&size), sizeof size);
    frame += text;
    ::send(fds[0], frame.data(), frame.size(), MSG_NOSIGNAL);
    std::uint64_t answer = 0;
    ::recv(fds[0], &answer, sizeof answer, MSG_WAITALL);
    benchmark::DoNotOptimize(answer);
  }
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_BaselineSocketPingPong)->Arg(64)->Arg(64 << 10)->Repetitions(5)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  // The window layer here needs only the core event loop.
  QCoreApplication app(argc, argv);
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& times) {
    // Throughput of the messages as a share of the baseline's: baseline time / message time.
    kwbench::TimeKeepingReporter::PrintRatioHeader(
        "Messages per second as a share of the bare baseline's (goals: posted >= 0.25, WM_COPYDATA 64 B >= 0.70):");
    // The baseline is named first in each pair, so a value below 1 means the message layer is
    // slower.
    times.PrintRatio("posted to another thread's loop / mutex+condvar queue", "BM_BaselineQueuePost",
                     "BM_WinPostToLoop");
    times.PrintRatio("sent across threads / request-answer on a condvar", "BM_BaselineRequestAnswer",
                     "BM_WinSendAcrossThreads");
    // The sizes are the two Arg values registered above, in text form.
    for (const char* size : {"64", "65536"})
      times.PrintRatio(std::string("WM_COPYDATA round trip, ") + size + " B / Unix-socket ping-pong",
                       std::string("BM_BaselineSocketPingPong/") + size + "",
                       std::string("BM_WinCopyDataAcrossProcesses/") + size + "");
  });
}
