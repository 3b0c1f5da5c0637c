// Replies to relayed module requests, from the wire to their windows: a peer
// on loopback writes 103102 replies; the socket engine receives them, the
// reply dispatcher's worker reads each from its packet form, finds its
// request among 1k/10k/100k awaited ones, writes the text form and sends it
// across threads to the module's window (this thread). The baseline of the
// same run is the same engine receiving the same bytes with a worker that
// only sends the same text to the window. Sizes 200 B and 1 MiB.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "bench/ratio_reporter.h"
#include "core/client/client_bl.h"
#include "core/client/client_mgr.h"
#include "core/client/log_info.h"
#include "core/client/managers.h"
#include "core/runtime/engine_test_support.h"
#include "core/runtime/net_packet.h"
#include "core/runtime/socket_server.h"
#include "platform/base/debug_output.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace {

// Replies a timed run forwards: fewer of the large ones.
int Batch(int64_t size) { return size > (64 << 10) ? 100 : 2000; }

// The module window: counts what reaches it.
struct ReplyWindow {
  std::atomic<int64_t> delivered{0};
  win::HWND handle = 0;
  ReplyWindow() {
    handle = win::AllocateHWnd([this](win::TMessage& m) {
      if (m.Msg == win::WM_COPYDATA)
        delivered.fetch_add(1, std::memory_order_relaxed);
    });
  }
  ~ReplyWindow() { win::DeallocateHWnd(handle); }
};

// The baseline's worker: every message received goes to the window as the
// prepared text, unread.
std::string BareText;
win::HWND BareWindow = 0;

class BareSendWorker : public TvxLogicWorkerThread {
public:
  using TvxLogicWorkerThread::TvxLogicWorkerThread;

protected:
  void OnConnected(TvxCommUnit* unit) override {
    for (int i = 0; i < 3; ++i)
      unit->Read(nullptr, false);
  }
  void OnReceived(TvxCommUnit*, TvxNetPacket*) override {
    win::COPYDATASTRUCT data{0, static_cast<win::DWORD>(BareText.size()), BareText.data()};
    win::SendMessage(BareWindow, win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&data));
  }
};

class BareSendPool : public TvxClientThreadPool {
protected:
  TvxPoolWorkerThread* CreateWorkerThread(TvxIOCP* workerPort, TvxEvent* pickupEvent) override {
    return new BareSendWorker(workerPort, pickupEvent, this);
  }
};

// A 103102 reply of size bytes to the request clientId.
void FillReply(TXmlStream& reply, const std::string& clientId, int64_t size) {
  reply.Operate = "103102";
  reply.ClientId = clientId;
  reply.SetValue("status", "s");
  const std::string master(static_cast<size_t>(size), 'r');
  reply.MasterStream.WriteBuffer(master.data(), static_cast<int64_t>(master.size()));
}

// Its packet form, as the server writes it.
std::string ReplyBytes(const std::string& clientId, int64_t size, TvxNetPacketAllocator& packets) {
  TXmlStream reply;
  FillReply(reply, clientId, size);
  TvxNetPacket* packet = packets.Allocate();
  reply.SaveToPacket(*packet);
  std::string bytes(packet->Memory(), static_cast<size_t>(packet->GetSize()));
  packet->Release();
  return bytes;
}

// One loopback connection into an engine whose events go to pool; the peer's
// writes run on a thread of their own while this thread takes the window's
// messages.
class Line {
public:
  explicit Line(TvxLogicThreadPool& pool, TvxNetPacketAllocator& packets) : engine_(&pool, &packets) {
    engine_.ConnectTo("127.0.0.1", peer_.Port());
    engine_.Start();
    peer_.Accept();
  }
  ~Line() { engine_.StopAndWait(); }
  // Writes bytes and takes the window's messages until count more reached it.
  void Deliver(const std::string& bytes, ReplyWindow& window, int64_t count) {
    const int64_t target = window.delivered.load() + count;
    std::thread writer([&] { peer_.Send(bytes); });
    while (window.delivered.load() < target)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    writer.join();
  }

private:
  enginetest::Peer peer_;
  TvxSocketServer engine_;
};

// The core: the login record, the client manager (its book of requests) and
// the reply dispatcher's pool, as the program has them.
struct Core {
  TvxNetPacketAllocator packets{10, 4 << 20};
  TLogInfoStore info;
  TvxClientThreadPool pool;
  std::unique_ptr<TvxClientMgr> mgr;
  Core() {
    LogInfo = &info;
    pool.Start();
    mgr = std::make_unique<TvxClientMgr>(&pool, &packets, 0);
    ClientMgr = mgr.get();
  }
  ~Core() {
    ClientMgr = nullptr;
    mgr.reset();
    pool.Stop();
    LogInfo = nullptr;
  }
};

void BM_CoreForward(benchmark::State& state) {
  const int64_t size = state.range(0);
  const int64_t awaited = state.range(1);
  const int batch = Batch(size);
  Core core;
  ReplyWindow window;
  Line line(core.pool, core.packets);
  // Requests of other windows that stay awaited.
  for (int64_t i = 0; i < awaited; ++i)
    core.mgr->Requests().Record("9," + std::to_string(i));
  const std::string prefix = std::to_string(window.handle) + ",";
  int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string bytes;
    for (int i = 0; i < batch; ++i, ++n) {
      const std::string id = prefix + std::to_string(n);
      core.mgr->Requests().Record(id);
      bytes += ReplyBytes(id, size, core.packets);
    }
    state.ResumeTiming();
    line.Deliver(bytes, window, batch);
  }
  state.SetItemsProcessed(state.iterations() * batch);
  state.SetBytesProcessed(state.iterations() * batch * size);
}
BENCHMARK(BM_CoreForward)
    ->ArgsProduct({{200, 1 << 20}, {1000, 10000, 100000}})
    ->Iterations(3)
    ->Repetitions(5)
    ->UseRealTime();

void BM_BaselineReceiveAndSend(benchmark::State& state) {
  const int64_t size = state.range(0);
  const int batch = Batch(size);
  TvxNetPacketAllocator packets{10, 4 << 20};
  BareSendPool pool;
  pool.Start();
  ReplyWindow window;
  BareWindow = window.handle;
  {
    Line line(pool, packets);
    const std::string prefix = std::to_string(window.handle) + ",";
    TXmlStream reply;
    FillReply(reply, prefix + "0", size);
    BareText = reply.SaveToText();
    int64_t n = 0;
    for (auto _ : state) {
      state.PauseTiming();
      std::string bytes;
      for (int i = 0; i < batch; ++i, ++n)
        bytes += ReplyBytes(prefix + std::to_string(n), size, packets);
      state.ResumeTiming();
      line.Deliver(bytes, window, batch);
    }
  }
  pool.Stop();
  state.SetItemsProcessed(state.iterations() * batch);
  state.SetBytesProcessed(state.iterations() * batch * size);
}
BENCHMARK(BM_BaselineReceiveAndSend)->Arg(200)->Arg(1 << 20)->Iterations(3)->Repetitions(5)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  sys::SetDebugSink([](std::string_view) {});
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    kwbench::TimeKeepingReporter::PrintRatioHeader(
        "baseline time / core time = the core's share of the baseline's rate (goals: 200 B >= 0.60, 1 MiB >= 0.80)");
    for (const int size : {200, 1 << 20})
      for (const int awaited : {1000, 10000, 100000}) {
        const std::string args = std::to_string(size) + "/" + std::to_string(awaited);
        r.PrintRatio(std::to_string(size) + "-byte replies among " + std::to_string(awaited) + " awaited requests",
                     "BM_BaselineReceiveAndSend/" + std::to_string(size), "BM_CoreForward/" + args);
      }
  });
}
