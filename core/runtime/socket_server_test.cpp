// The socket engine against a loopback peer.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/comm_unit.h"
#include "core/runtime/engine_test_support.h"
#include "core/runtime/logic_thread_pool.h"
#include "core/runtime/socket_server.h"
#include "core/runtime/vx_exception.h"
#include "core/runtime/xml_stream.h"
#include "platform/base/debug_output.h"
#include "platform/io/error.h"
#include "platform/io/socket.h"
#include "platform/io/spin.h"

using namespace enginetest;

// Completes reads that a test numbers itself, as if the system had completed them in
// that order.
struct TvxCommUnitTestAccess {
  static void SkipReadNumbers(TvxCommUnit* unit, uint32_t n) { unit->readCounter_ += n; }
  static uint32_t WriteCounter(TvxCommUnit* unit) { return unit->writeCounter_.load(); }
  static int32_t DeferredReads(TvxCommUnit* unit) { return unit->deferredReads_.load(); }
  static std::string Flow(TvxCommUnit* unit) {
    return "backlog " + std::to_string(unit->backlogMessages_.load()) + " messages, " +
           std::to_string(unit->backlogBytes_.load()) + " bytes; unjoined " + std::to_string(unit->unjoinedBytes_.load()) +
           "; deferred " + std::to_string(unit->deferredReads_.load());
  }
  static int64_t Backlog(TvxCommUnit* unit) { return unit->backlogMessages_.load(); }
  static uint32_t ReadsIssued(TvxCommUnit* unit) { return unit->readCounter_.load(); }
};

namespace {

// How long threads that just took work look for more before they sleep, for
// one test; the budget before is put back after it.
class SpinBudgetForTest {
public:
  explicit SpinBudgetForTest(std::chrono::nanoseconds budget) { io::Spin::SetBudget(budget); }
  ~SpinBudgetForTest() { io::Spin::SetBudget(before_); }
  SpinBudgetForTest(const SpinBudgetForTest&) = delete;
  SpinBudgetForTest& operator=(const SpinBudgetForTest&) = delete;

private:
  const std::chrono::nanoseconds before_ = io::Spin::Budget();
};

class SocketEngine : public ::testing::Test {
protected:
  SocketEngine() : packets_(10, 4 << 20), pool_(&recorder_) {}

  void SetUp() override {
    openSockets_ = io::Socket::OpenCount();
    recorder_.Hook = [this](TvxCommUnit* unit, uint32_t event, TvxNetPacket*) {
      if (event == evConnected && readsOnConnect_)
        for (int i = 0; i < 3; ++i) unit->Read(nullptr, false);
    };
    pool_.Start();
    server_ = std::make_unique<TvxSocketServer>(&pool_, &packets_, 1, 4);
    server_->Start();
  }

  void TearDown() override {
    StopEngine();
    EXPECT_EQ(server_->Units().InUseCount(), 0u);
    EXPECT_EQ(server_->Outstanding(), 0);
    server_.reset();
    pool_.Stop();
    EXPECT_EQ(packets_.InUseCount(), 0u);
    EXPECT_EQ(io::Socket::OpenCount(), openSockets_);
  }

  // Connects the engine to the peer and waits for the connected event.
  TvxCommUnit* Connect() {
    server_->ConnectTo("127.0.0.1", peer_.Port());
    EXPECT_TRUE(peer_.Accept());
    EXPECT_TRUE(recorder_.WaitCount(evConnected, 1));
    unit_ = server_->AcquireCurrentUnit();
    return unit_;
  }

  // Lets go of the connection and stops the engine (TearDown checks what is left).
  void StopEngine() {
    if (unit_) unit_->Release();
    unit_ = nullptr;
    server_->StopAndWait();
  }

  std::vector<std::string> Received() {
    std::vector<std::string> m;
    for (const auto& r : recorder_.Events())
      if (r.Event == evReceived) m.push_back(r.Bytes);
    return m;
  }

  // A completion of a read that the test numbered, posted into the engine's port.
  void InjectRead(TvxCommUnit* unit, uint32_t sequence, const std::string& bytes) {
    TvxNetPacket* p = packets_.Allocate();
    p->SetSize(0);
    p->SetPosition(0);
    p->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    p->Operation = opReadDone;
    p->Sequence = sequence;
    unit->AddRef();
    server_->OperationIssued();
    server_->Workers().Iocp().PostStatus(reinterpret_cast<uintptr_t>(unit), static_cast<uint32_t>(bytes.size()),
                                         p->Overlapped());
  }

  int openSockets_ = 0;
  bool readsOnConnect_ = true;
  TvxNetPacketAllocator packets_;
  Recorder recorder_;
  RecordingPool pool_;
  std::unique_ptr<TvxSocketServer> server_;
  Peer peer_;
  TvxCommUnit* unit_ = nullptr;
};

TEST_F(SocketEngine, MessagesArriveWholeWhateverTheSegmentation) {
  Connect();
  const std::string m1 = Packet("300304", "</vxerp_msg>inside"), m2 = Packet("600101"),
                    m3 = Packet("500104", std::string(100000, 'q'));
  peer_.Send("stray");
  peer_.Send(m1.substr(0, 7));
  peer_.Send(m1.substr(7) + m2 + m3.substr(0, 5000));
  peer_.Send(m3.substr(5000));
  ASSERT_TRUE(recorder_.WaitCount(evReceived, 3));
  EXPECT_EQ(Received(), (std::vector<std::string>{m1, m2, m3}));
}

TEST_F(SocketEngine, ReadsCompletedOutOfOrderAreJoinedInIssueOrder) {
  readsOnConnect_ = false;
  TvxCommUnit* unit = Connect();
  // Reads 1 to 3 are the test's; the reads the unit issues itself get 4 and up (and
  // stay pending: the peer sends nothing).
  TvxCommUnitTestAccess::SkipReadNumbers(unit, 3);
  const std::string m1 = Packet("103102", "first"), m2 = Packet("103102", "second");
  const std::string stream = m1 + m2;
  const std::string r1 = stream.substr(0, 20), r2 = stream.substr(20, m1.size()), r3 = stream.substr(20 + m1.size());
  InjectRead(unit, 3, r3);
  InjectRead(unit, 1, r1);
  InjectRead(unit, 2, r2);
  ASSERT_TRUE(recorder_.WaitCount(evReceived, 2));
  EXPECT_EQ(Received(), (std::vector<std::string>{m1, m2}));
}

TEST_F(SocketEngine, TwoThreadsWritingNineMiBMessagesNeverInterleave) {
  TvxCommUnit* unit = Connect();
  const size_t size = 9u << 20;
  auto message = [&](char fill, TXmlStream& m) {
    m.Operate = std::string(6, fill);
    std::string data(size, fill);
    m.MasterStream.Write(data.data(), static_cast<int64_t>(data.size()));
  };
  auto writer = [&](char fill) {
    TXmlStream m;
    message(fill, m);
    EXPECT_TRUE(unit->WriteMessage(m));
  };
  std::thread a(writer, 'A'), b(writer, 'B');
  a.join();
  b.join();
  // Each message: 4 MiB, 4 MiB and the rest, numbered in a row.
  EXPECT_EQ(TvxCommUnitTestAccess::WriteCounter(unit), 6u);
  TXmlStream sample;
  message('A', sample);
  TvxNetPacket* p = packets_.Allocate();
  sample.SaveToPacket(*p);
  const size_t one = static_cast<size_t>(p->GetSize());
  p->Release();
  std::string wire = peer_.Receive(2 * one);
  ASSERT_EQ(wire.size(), 2 * one);
  for (int i = 0; i < 2; ++i) {
    std::string operate, master;
    std::string_view part(wire.data() + i * one, one);
    ASSERT_EQ(DecodedLength(part, &operate, &master), one) << i;
    EXPECT_EQ(master, std::string(size, operate[0])) << i;
  }
}

TEST_F(SocketEngine, PeerEndingItsSideWithReadsPendingGivesReadShutOnce) {
  TvxCommUnit* unit = Connect();
  peer_.ShutdownSend();
  ASSERT_TRUE(recorder_.WaitCount(evReadShutdown, 1));
  unit->Close();
  ASSERT_TRUE(recorder_.WaitCount(evClosed, 1));
  StopEngine();
  auto events = recorder_.Events();
  EXPECT_EQ(Recorder::Count(events, evReadShutdown), 1u);
  EXPECT_EQ(Recorder::Count(events, evClosed), 1u);
}

TEST_F(SocketEngine, PeerResetWithReadsPendingGivesClosedOnce) {
  Connect();
  peer_.Reset();
  ASSERT_TRUE(recorder_.WaitCount(evClosed, 1));
  StopEngine();
  auto events = recorder_.Events();
  EXPECT_EQ(Recorder::Count(events, evClosed), 1u);
  EXPECT_EQ(Recorder::Count(events, evReadShutdown), 0u);
}

TEST_F(SocketEngine, ATailOutOfPlaceClosesTheConnectionWithALoggedError) {
  sys::ScopedDebugCapture log;
  Connect();
  std::string bad = Packet("300304", "x");
  bad[bad.size() - 2] = 'X';
  peer_.Send(Packet("600101") + bad);
  ASSERT_TRUE(recorder_.WaitCount(evClosed, 1));
  EXPECT_EQ(Received().size(), 1u);
  EXPECT_TRUE(log.Contains("protocol error"));
}

TEST_F(SocketEngine, EventsOfOneConnectionRunOneAtATimeInArrivalOrder) {
  std::atomic<int> inside{0}, most{0};
  std::vector<std::string> order;
  std::mutex orderMutex;
  recorder_.Hook = [&](TvxCommUnit* unit, uint32_t event, TvxNetPacket* packet) {
    int now = ++inside;
    most = std::max(most.load(), now);
    if (event == evConnected)
      for (int i = 0; i < 3; ++i) unit->Read(nullptr, false);
    if (packet) {
      std::string operate;
      DecodedLength(std::string_view(packet->Memory() + packet->GetPosition(),
                                     static_cast<size_t>(packet->GetSize() - packet->GetPosition())),
                    &operate);
      std::lock_guard<std::mutex> g(orderMutex);
      order.push_back(operate);
    }
    std::this_thread::yield();
    --inside;
  };
  Connect();
  std::vector<std::string> expected;
  std::string burst;
  for (int i = 0; i < 300; ++i) {
    expected.push_back(std::to_string(100000 + i));
    burst += Packet(expected.back());
  }
  peer_.Send(burst);
  ASSERT_TRUE(recorder_.WaitCount(evReceived, 300));
  peer_.Reset();
  ASSERT_TRUE(recorder_.WaitCount(evClosed, 1));
  EXPECT_EQ(most.load(), 1);
  std::lock_guard<std::mutex> g(orderMutex);
  EXPECT_EQ(order, expected);
  auto events = recorder_.Events();
  EXPECT_EQ(events.front().Event, evConnected);
  EXPECT_EQ(events.back().Event, evClosed);
}

TEST_F(SocketEngine, AZeroByteReadTakesNothingAndEndsWithTheConnection) {
  readsOnConnect_ = false;
  TvxCommUnit* unit = Connect();
  ASSERT_TRUE(unit->ZeroByteRead());
  const std::string m = Packet("103102", "kept for the read");
  peer_.Send(m);
  // Whether the zero-byte receive has completed (and been issued again) or not, the
  // bytes are all there for the read.
  ASSERT_TRUE(unit->Read());
  ASSERT_TRUE(recorder_.WaitCount(evReceived, 1));
  EXPECT_EQ(Received(), (std::vector<std::string>{m}));
  unit->Close();
  try {
    unit->ZeroByteRead();
    FAIL() << "no exception";
  } catch (const TvxException& e) {
    EXPECT_EQ(e.Location(), "TvxCommUnit::ZeroByteRead()");
    EXPECT_STREQ(e.what(), "TvxCommUnit is closed");
  }
  EXPECT_FALSE(unit->ZeroByteRead(nullptr, false));
}

TEST_F(SocketEngine, APacketAHandlerKeepsIsNotUsedForTheMessagesBehindIt) {
  std::mutex keptMutex;
  std::vector<TvxNetPacket*> kept;
  recorder_.Hook = [&](TvxCommUnit* unit, uint32_t event, TvxNetPacket* packet) {
    if (event == evConnected)
      for (int i = 0; i < 3; ++i) unit->Read(nullptr, false);
    if (packet) {
      packet->AddRef();
      std::lock_guard<std::mutex> g(keptMutex);
      kept.push_back(packet);
    }
  };
  Connect();
  std::vector<std::string> expected;
  std::string burst;
  for (int i = 0; i < 200; ++i) {
    expected.push_back(Packet(std::to_string(100000 + i), std::string(i % 7, 'k')));
    burst += expected.back();
  }
  peer_.Send(burst);
  ASSERT_TRUE(recorder_.WaitCount(evReceived, 200));
  std::lock_guard<std::mutex> g(keptMutex);
  ASSERT_EQ(kept.size(), 200u);
  for (size_t i = 0; i < kept.size(); ++i) {
    TvxNetPacket* p = kept[i];
    EXPECT_EQ(std::string(p->Memory() + p->GetPosition(), static_cast<size_t>(p->GetSize() - p->GetPosition())),
              expected[i])
        << i;
    p->Release();
  }
}

TEST_F(SocketEngine, ABacklogOfUnhandledMessagesHoldsReadingBackUntilThePoolCatchesUp) {
  TvxEvent release;
  recorder_.Hook = [&](TvxCommUnit* unit, uint32_t event, TvxNetPacket*) {
    if (event == evConnected)
      for (int i = 0; i < 3; ++i) unit->Read(nullptr, false);
    if (event == evReceived) release.Wait();
  };
  TvxCommUnit* unit = Connect();
  // The peer sends until the unit holds its reads back (the handler sits on the first
  // message), then stops once the backlog has been worked off.
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread sender([&] {
    std::string burst;
    for (int i = 0; i < 1000; ++i) burst += Packet("600101");
    while (!stop) {
      pollfd p{peer_.Fd(), POLLOUT, 0};
      if (poll(&p, 1, 10) != 1) continue;
      ssize_t n = send(peer_.Fd(), burst.data(), burst.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0) continue;
      if (static_cast<size_t>(n) < burst.size()) peer_.Send(std::string_view(burst).substr(n));
      sent += 1000;
    }
  });
  bool held = false;
  for (int i = 0; i < 4000 && !held; ++i) {
    held = TvxCommUnitTestAccess::DeferredReads(unit) > 0;
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(held);
  const int atHold = sent.load();
  release.Set();
  const bool resumed = recorder_.WaitCount(evReceived, static_cast<size_t>(atHold) + 1000);
  stop = true;
  sender.join();
  ASSERT_TRUE(resumed) << TvxCommUnitTestAccess::Flow(unit);
  ASSERT_TRUE(recorder_.WaitCount(evReceived, static_cast<size_t>(sent.load())));
  EXPECT_EQ(Received().size(), static_cast<size_t>(sent.load()));
}

TEST_F(SocketEngine, StopWithTrafficInFlightLeavesNothingInUse) {
  TvxCommUnit* unit = Connect();
  std::atomic<bool> stop{false};
  std::thread blaster([&] {
    const std::string m = Packet("600101", std::string(3000, 'b'));
    while (!stop) {
      if (send(peer_.Fd(), m.data(), m.size(), MSG_NOSIGNAL) <= 0) break;
    }
  });
  ASSERT_TRUE(recorder_.WaitCount(evReceived, 50));
  TvxNetPacket* big = packets_.Allocate();
  big->SetSize(20 << 20);  // the peer does not read: the sends stay pending
  big->SetPosition(0);
  EXPECT_TRUE(unit->Write(big));
  big->Release();
  StopEngine();
  stop = true;
  shutdown(peer_.Fd(), SHUT_RDWR);
  blaster.join();
  // TearDown checks: no unit, packet or descriptor left.
}

TEST_F(SocketEngine, AFailedConnectIsRetriedUntilStopped) {
  sys::ScopedDebugCapture log;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);  // nothing listens on that port
  server_->ConnectTo("127.0.0.1", ntohs(a.sin_port));
  const std::string refused = "TvxSocketServer::OnClientExecute() - Exception: TvxSocket::Connect() - 10061";
  for (int i = 0; i < 200; ++i) {
    size_t n = 0;
    for (const auto& line : log.Lines()) n += line == refused;
    if (n >= 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  size_t attempts = 0;
  for (const auto& line : log.Lines()) attempts += line == refused;
  EXPECT_GE(attempts, 3u);
  StopEngine();
  EXPECT_EQ(Recorder::Count(recorder_.Events(), evConnected), 0u);
}

TEST_F(SocketEngine, ServerModeAcceptsAndRunsTheConnection) {
  int error = 0;
  io::SocketPtr listening = io::Socket::Listen("127.0.0.1", 0, 4, &error);
  ASSERT_TRUE(listening) << error;
  const uint16_t port = listening->LocalPort();
  server_->AcceptOn(listening);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_TRUE(recorder_.WaitCount(evConnected, 1));
  const std::string m = Packet("300303", "login");
  ASSERT_EQ(send(fd, m.data(), m.size(), 0), static_cast<ssize_t>(m.size()));
  ASSERT_TRUE(recorder_.WaitCount(evReceived, 1));
  EXPECT_EQ(Received(), (std::vector<std::string>{m}));
  close(fd);
  ASSERT_TRUE(recorder_.WaitCount(evReadShutdown, 1));
}

TEST_F(SocketEngine, WriteAfterTheSendSideWasShutIsRefused) {
  TvxCommUnit* unit = Connect();
  unit->Shutdown(1);
  TXmlStream m;
  m.Operate = "600101";
  try {
    unit->WriteMessage(m);
    FAIL() << "no exception";
  } catch (const TvxException& e) {
    EXPECT_STREQ(e.what(), "TvxCommUnit is shutdown");
    EXPECT_EQ(e.Location(), "TvxCommUnit::Write()");
  }
  EXPECT_FALSE(unit->WriteMessage(m, false));
  EXPECT_EQ(peer_.Receive(1, 5000), "");  // the peer sees the end of the stream
  unit->Close();
  try {
    unit->Read();
    FAIL() << "no exception";
  } catch (const TvxException& e) {
    EXPECT_STREQ(e.what(), "TvxCommUnit is closed");
  }
}

// The message of a read is handled by the engine's worker that cut it when no pool
// worker is looking for work (none looks here), and a stop of the pool still waits for
// that handler, as it waits for its own workers: the pool's owner may have to serve
// the handler meanwhile. Events found after the stop are given back unhandled.
TEST_F(SocketEngine, AStopOfThePoolWaitsForAMessageHandledOnTheEnginesWorker) {
  const SpinBudgetForTest noLooking(std::chrono::nanoseconds(0));
  TvxEvent inside, release;
  std::atomic<int32_t> poolBusy{-1};
  recorder_.Hook = [&](TvxCommUnit* unit, uint32_t event, TvxNetPacket*) {
    if (event == evConnected)
      for (int i = 0; i < 3; ++i) unit->Read(nullptr, false);
    if (event == evReceived && !inside.IsSet()) {
      poolBusy = pool_.BusyCount();
      inside.Set();
      release.Wait();
    }
  };
  Connect();
  // The pool worker that handled "connected" would take the message too.
  for (int i = 0; i < 2000 && pool_.BusyCount() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  peer_.Send(Packet("600101"));
  ASSERT_TRUE(inside.Wait(20000));
  EXPECT_EQ(poolBusy.load(), 0);
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    pool_.Stop();
    stopped = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(stopped.load());
  release.Set();
  stopper.join();
  peer_.Send(Packet("600102"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Received().size(), 1u);
}

// An engine keeps one worker for completions: with a single worker every event goes
// to the pool.
TEST_F(SocketEngine, AnEngineWithOneWorkerLeavesEveryEventToThePool) {
  server_->StopAndWait();
  server_ = std::make_unique<TvxSocketServer>(&pool_, &packets_, 1, 1);
  server_->Start();
  std::atomic<int> outside{0};
  recorder_.Hook = [&](TvxCommUnit* unit, uint32_t event, TvxNetPacket*) {
    if (event == evConnected)
      for (int i = 0; i < 3; ++i) unit->Read(nullptr, false);
    if (pool_.BusyCount() == 0) ++outside;
  };
  Connect();
  std::string burst;
  for (int i = 0; i < 20; ++i) burst += Packet(std::to_string(100000 + i));
  peer_.Send(burst);
  ASSERT_TRUE(recorder_.WaitCount(evReceived, 20));
  peer_.Reset();
  ASSERT_TRUE(recorder_.WaitCount(evClosed, 1));
  EXPECT_EQ(outside.load(), 0);
}

// A request written off the engine has one of its workers woken ahead of the reply:
// that worker looks for work meanwhile, and while it looks no other is woken for the
// next request. Once the engine has stopped, none is.
TEST_F(SocketEngine, ALookAheadOffTheEngineWakesOneWorkerThatLooksForTheReply) {
  const SpinBudgetForTest longLooks(std::chrono::seconds(5));
  TvxIOCP& port = server_->Workers().Iocp();
  ASSERT_EQ(port.Looking(), 0u);  // no worker has taken anything yet
  EXPECT_TRUE(server_->LookAhead());
  for (int i = 0; i < 5000 && port.Looking() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(port.Looking(), 1u);
  EXPECT_FALSE(server_->LookAhead());
  EXPECT_EQ(port.Pending(), 0u);
  Connect();
  peer_.Send(Packet("600101"));
  ASSERT_TRUE(recorder_.WaitCount(evReceived, 1));
  StopEngine();
  EXPECT_FALSE(server_->LookAhead());
}

// The engine's own workers look after their work anyway: on one of them a look-ahead
// posts nothing.
TEST_F(SocketEngine, OnTheEnginesOwnWorkerALookAheadPostsNothing) {
  const SpinBudgetForTest noLooking(std::chrono::nanoseconds(0));
  std::atomic<int> onEngine{0}, posted{0};
  recorder_.Hook = [&](TvxCommUnit* unit, uint32_t event, TvxNetPacket*) {
    if (event == evConnected)
      for (int i = 0; i < 3; ++i) unit->Read(nullptr, false);
    if (event == evReceived && pool_.BusyCount() == 0) {
      ++onEngine;
      if (server_->LookAhead()) ++posted;
    }
  };
  Connect();
  for (int i = 0; i < 2000 && pool_.BusyCount() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  peer_.Send(Packet("600101"));
  ASSERT_TRUE(recorder_.WaitCount(evReceived, 1));
  EXPECT_EQ(onEngine.load(), 1);
  EXPECT_EQ(posted.load(), 0);
}

// A thread outside the engine that waits for a reply serves the engine meanwhile: the
// reply's completion and its message are handled on that thread, which stops as soon
// as what it waits for is done. Within that handling it is one of the engine's
// workers (it serves no second time), and once the engine has stopped it serves
// no more. (On a loaded machine a looker held off its processor lets a worker be
// woken for the reply: of a few exchanges, some reach the waiting thread.)
TEST_F(SocketEngine, AThreadServingTheEngineHandlesTheReplyItWaitsForItself) {
  // The workers go to sleep at once; this thread's look lasts until the reply comes.
  const SpinBudgetForTest looks(std::chrono::nanoseconds(0));
  const std::thread::id self = std::this_thread::get_id();
  std::atomic<int> onThisThread{0}, servedAgain{0};
  recorder_.Hook = [&](TvxCommUnit* unit, uint32_t event, TvxNetPacket*) {
    if (event == evConnected)
      for (int i = 0; i < 3; ++i) unit->Read(nullptr, false);
    if (event == evReceived && std::this_thread::get_id() == self) {
      ++onThisThread;
      if (server_->ServeWhile([] { return true; }, 1000)) ++servedAgain;
    }
  };
  Connect();
  TvxIOCP& port = server_->Workers().Iocp();
  for (size_t exchange = 1; exchange <= 5 && onThisThread == 0; ++exchange) {
    io::Spin::SetBudget(std::chrono::nanoseconds(0));
    for (int i = 0; i < 2000 && (pool_.BusyCount() != 0 || port.Looking() != 0); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    io::Spin::SetBudget(std::chrono::milliseconds(50));
    // The peer answers once this thread looks for the reply.
    std::thread answer([&] {
      for (int i = 0; i < 5000 && port.Looking() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      peer_.Send(Packet("600102"));
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(server_->ServeWhile([&] { return Received().size() < exchange; }, 10000));
    answer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_EQ(Received().size(), exchange);
  }
  EXPECT_EQ(onThisThread.load(), 1);
  EXPECT_EQ(servedAgain.load(), 0);
  StopEngine();
  EXPECT_FALSE(server_->ServeWhile([] { return true; }, 1000));
}

}  // namespace

namespace {

// An accept that holds the engine thread until the test lets it go, then uses the
// server's units.
io::Event g_acceptEntered;
io::Event g_acceptRelease;

class HeldAcceptServer : public TvxSocketServer {
public:
  using TvxSocketServer::TvxSocketServer;

protected:
  void OnAccept() override {
    g_acceptEntered.Set();
    g_acceptRelease.Wait();
    (void)Units().InUseCount();
    ConnectEvent.Reset();
  }
};

}  // namespace

// StopAndWait may give up on the engine thread (a slow accept or name look-up); the
// destructor still waits for it before the units and workers it uses are destroyed.
TEST(SocketEngineStop, AnEngineThreadOutlivingTheStopIsWaitedForBeforeItsUnitsGo) {
  g_acceptEntered.Reset();
  g_acceptRelease.Reset();
  TvxNetPacketAllocator packets(10, 1 << 20);
  Recorder recorder;
  RecordingPool pool(&recorder);
  pool.Start();
  // The thread is let go only once the destructor says it waits for it.
  sys::DebugSink previous = sys::SetDebugSink([](std::string_view text) {
    if (text.find("still running; waiting for it") != std::string_view::npos) g_acceptRelease.Set();
  });
  auto server = std::make_unique<HeldAcceptServer>(&pool, &packets, 1, 2);
  server->Start();
  int error = 0;
  io::SocketPtr listening = io::Socket::Listen("127.0.0.1", 0, 4, &error);
  ASSERT_TRUE(listening) << error;
  server->AcceptOn(listening);
  ASSERT_TRUE(g_acceptEntered.Wait(5000));
  server->StopAndWait(0);
  server.reset();
  EXPECT_TRUE(g_acceptRelease.IsSignalled());
  sys::SetDebugSink(previous);
  pool.Stop();
}

TEST(SocketEngineAddress, ADottedAddressStandsANameIsLookedUpAFailedLookUpRaises) {
  const InternetAddress dotted("192.0.2.7", 8080);
  EXPECT_EQ(dotted.Host, "192.0.2.7");
  EXPECT_EQ(dotted.Port, 8080);
  EXPECT_EQ(InternetAddress("localhost", 1).Host, "127.0.0.1");
  try {
    InternetAddress("", 1);
    FAIL() << "no exception";
  } catch (const TvxException& e) {
    EXPECT_EQ(e.Location(), "InternetAddress::InternetAddress() - gethostbyname");
    EXPECT_EQ(e.ErrorCode(), io::kWsaHostNotFound);
  }
}

// Keep-alive and TCP_USER_TIMEOUT stay off unless set.
TEST(SocketEngineAddress, KeepAliveSettingsReachTheSocket) {
  auto read = [](io::Socket& socket, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    ::getsockopt(socket.Descriptor(), level, name, &value, &size);
    return value;
  };
  io::SocketPtr plain = io::Socket::Create();
  TvxSocketServer::ConfigureKeepAlive(*plain, 0, 0);
  EXPECT_EQ(read(*plain, SOL_SOCKET, SO_KEEPALIVE), 0);
  EXPECT_EQ(read(*plain, IPPROTO_TCP, TCP_USER_TIMEOUT), 0);
  io::SocketPtr kept = io::Socket::Create();
  TvxSocketServer::ConfigureKeepAlive(*kept, 9000, 30000);
  EXPECT_EQ(read(*kept, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(read(*kept, IPPROTO_TCP, TCP_KEEPIDLE), 9);
  EXPECT_EQ(read(*kept, IPPROTO_TCP, TCP_KEEPINTVL), 3);
  EXPECT_EQ(read(*kept, IPPROTO_TCP, TCP_USER_TIMEOUT), 30000);
}

TEST(SocketEngineAddress, TvxSocketRefusesNoSocketAndReportsARefusedConnect) {
  try {
    TvxSocket none(nullptr);
    FAIL() << "no exception";
  } catch (const TvxException& e) {
    EXPECT_EQ(e.Location(), "TvxSocket::TvxSocket()");
    EXPECT_EQ(e.ErrorCode(), io::kWsaNotSocket);
  }
  // A port that was just free and is closed again: nobody listens there.
  uint16_t port = 0;
  {
    io::SocketPtr probe = io::Socket::Listen("127.0.0.1", 0);
    ASSERT_TRUE(probe);
    port = probe->LocalPort();
  }
  io::SocketPtr socket = io::Socket::Create();
  ASSERT_TRUE(socket);
  try {
    TvxSocket(socket).Connect(InternetAddress("127.0.0.1", port), 5000);
    FAIL() << "no exception";
  } catch (const TvxException& e) {
    EXPECT_EQ(e.Location(), "TvxSocket::Connect()");
    EXPECT_EQ(e.ErrorCode(), io::kWsaConnRefused);
  }
}

// A worker that cannot be started (no address space left for its stack) fails the
// pool's construction; the workers already running end instead of waiting on the
// port for ever. Run in a child process, whose address space the test may limit.
TEST(SocketEngineWorkers, AWorkerThatCannotStartEndsThoseAlreadyRunning) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own allocator does not survive the address-space limit";
#endif
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::ifstream status("/proc/self/status");
    std::string line;
    long vmKb = 0;
    while (std::getline(status, line))
      if (line.rfind("VmSize:", 0) == 0) vmKb = std::stol(line.substr(7));
    const rlim_t limit = static_cast<rlim_t>(vmKb + 24 * 1024) * 1024;  // room for two or three stacks
    const rlimit space{limit, limit};
    if (vmKb == 0 || setrlimit(RLIMIT_AS, &space) != 0) _exit(3);
    try {
      TwsSocketThreadPool workers(nullptr, 64);
    } catch (const TvxException&) {
      _exit(0);
    } catch (...) {
      _exit(4);
    }
    _exit(5);  // all 64 started: the limit did not bite
  }
  int status = 0;
  for (int i = 0; i < 1000 && waitpid(child, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the pool's construction did not end";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
