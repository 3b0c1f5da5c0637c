// Replies to relayed module requests, forwarded by the reply dispatcher to
// their windows: a worker reads each 103102 from its packet form, finds its
// request among 1k/10k/100k awaited ones, writes the text form and sends it
// across threads to the module's window. The baseline of the same run is the
// bare cross-thread WM_COPYDATA send of the same text. Sizes 200 B and 1 MiB.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <string>
#include <thread>

#include "bench/ratio_reporter.h"
#include "core/client/client_bl.h"
#include "core/client/client_mgr.h"
#include "core/client/log_info.h"
#include "core/client/managers.h"
#include "core/runtime/net_packet.h"
#include "platform/base/debug_output.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace {

// Messages a timed run forwards: fewer of the large ones.
int Batch(int64_t size) { return size > (64 << 10) ? 100 : 2000; }

struct Setup {
  TvxNetPacketAllocator packets{10, 4 << 20};
  TLogInfoStore info;
  TvxClientThreadPool pool;
  std::unique_ptr<TvxClientMgr> mgr;
  std::atomic<int64_t> delivered{0};
  win::HWND window = 0;
  Setup() {
    LogInfo = &info;
    mgr = std::make_unique<TvxClientMgr>(&pool, &packets, 0);
    ClientMgr = mgr.get();
    window = win::AllocateHWnd([this](win::TMessage& m) {
      if (m.Msg == win::WM_COPYDATA)
        delivered.fetch_add(reinterpret_cast<const win::COPYDATASTRUCT*>(m.LParam)->cbData, std::memory_order_relaxed);
    });
  }
  ~Setup() {
    win::DeallocateHWnd(window);
    ClientMgr = nullptr;
    mgr.reset();
    LogInfo = nullptr;
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// Runs work on a worker while this (the windows') thread handles what it sends.
template <class Work> void OnWorker(Work work) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
    win::PostMessage(Shared().window, win::WM_NULL, 0, 0);
  });
  while (!done)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  worker.join();
}

TvxNetPacket* ReplyPacket(Setup& s, int64_t size) {
  TXmlStream reply;
  reply.Operate = "103102";
  reply.ClientId = std::to_string(s.window) + ",0";
  reply.SetValue("status", "s");
  std::string master(static_cast<size_t>(size), 'r');
  reply.MasterStream.WriteBuffer(master.data(), static_cast<int64_t>(master.size()));
  TvxNetPacket* packet = s.packets.Allocate();
  reply.SaveToPacket(*packet);
  return packet;
}

void BM_CoreForward(benchmark::State& state) {
  Setup& s = Shared();
  const int64_t size = state.range(0);
  const int64_t awaited = state.range(1);
  const int kBatch = Batch(size);
  s.mgr->Requests().Clear();
  for (int64_t i = 0; i < awaited; ++i)
    s.mgr->Requests().Record("9," + std::to_string(i));
  TvxNetPacket* packet = ReplyPacket(s, size);
  const std::string prefix = std::to_string(s.window) + ",";
  int64_t n = 0;
  for (auto _ : state) {
    OnWorker([&] {
      TvxReplyHandler handler;
      TXmlStream message;
      for (int i = 0; i < kBatch; ++i, ++n) {
        const std::string id = prefix + std::to_string(n);
        s.mgr->Requests().Record(id);
        packet->SetPosition(0);
        message.LoadFromPacket(*packet);
        message.ClientId = id;
        handler.Dispatch(message);
      }
    });
  }
  packet->Release();
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * size);
}
BENCHMARK(BM_CoreForward)
    ->ArgsProduct({{200, 1 << 20}, {1000, 10000, 100000}})
    ->Iterations(3)
    ->UseRealTime();

void BM_BaselineCopyDataSend(benchmark::State& state) {
  Setup& s = Shared();
  const int64_t size = state.range(0);
  const int kBatch = Batch(size);
  TvxNetPacket* packet = ReplyPacket(s, size);
  packet->SetPosition(0);
  TXmlStream message;
  message.LoadFromPacket(*packet);
  packet->Release();
  const std::string text = message.SaveToText();
  for (auto _ : state) {
    OnWorker([&] {
      for (int i = 0; i < kBatch; ++i) {
        win::COPYDATASTRUCT data{0, static_cast<win::DWORD>(text.size()), text.data()};
        win::SendMessage(s.window, win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&data));
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * size);
}
BENCHMARK(BM_BaselineCopyDataSend)->Arg(200)->Arg(1 << 20)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  sys::SetDebugSink([](std::string_view) {});
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    for (const int size : {200, 1 << 20}) {
      const double base = r.Time("BM_BaselineCopyDataSend/" + std::to_string(size) + "/iterations:3/real_time");
      for (const int awaited : {1000, 10000, 100000}) {
        const double t = r.Time("BM_CoreForward/" + std::to_string(size) + "/" + std::to_string(awaited) +
                                "/iterations:3/real_time");
        if (base > 0 && t > 0)
          std::printf("forwarding %d-byte replies among %d awaited requests: %.0f%% of the bare send's rate\n", size,
                      awaited, 100.0 * base / t);
      }
    }
  });
}
