#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/io/completion_queue.h"
#include "platform/io/error.h"
#include "platform/io/socket.h"

namespace {

constexpr int64_t kLong = 10000;  // a bound on waits for effects that must come

// A TCP socket bound to a free loopback port (not listening); its port in `port`.
int BoundLoopbackSocket(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// A connected pair: `client` is the socket under test, `peer` a plain blocking descriptor.
class IoSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    baseline_ = io::Socket::OpenCount();
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener_, 4), 0);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    queue_ = std::make_shared<io::CompletionQueue>();
    client_ = io::Socket::Create();
    ASSERT_TRUE(client_);
    client_->Associate(queue_, 42);
    ASSERT_EQ(client_->Connect("127.0.0.1", port_, kLong), 0);
    peer_ = accept(listener_, nullptr, nullptr);
    ASSERT_GE(peer_, 0);
  }
  void TearDown() override {
    // Closed here: the reactor may hold a reference for a moment, so the last
    // reference need not be this one.
    if (client_) client_->Close();
    client_.reset();
    if (peer_ >= 0) close(peer_);
    close(listener_);
    EXPECT_EQ(io::Socket::OpenCount(), baseline_);
  }
  io::Completion Next(io::DequeueStatus expected) {
    io::Completion c;
    EXPECT_EQ(queue_->Dequeue(c, kLong), expected);
    EXPECT_EQ(c.Key, 42u);
    return c;
  }
  void PeerSend(const std::string& s) { ASSERT_EQ(send(peer_, s.data(), s.size(), 0), (ssize_t)s.size()); }
  void PeerReset() {
    linger l{1, 0};
    setsockopt(peer_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(peer_);
    peer_ = -1;
  }

  int baseline_ = 0;
  int listener_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
  io::CompletionQueuePtr queue_;
  io::SocketPtr client_;
};

TEST_F(IoSocketTest, ReceivesCompleteOnceEachInIssueOrder) {
  char bufs[3][4];
  for (auto& b : bufs) ASSERT_EQ(client_->Receive(b, 4, b), 0);
  PeerSend("aaaabbbbcccc");
  for (int i = 0; i < 3; ++i) {
    io::Completion c = Next(io::DequeueStatus::Ok);
    EXPECT_EQ(c.Overlapped, bufs[i]);
    EXPECT_EQ(c.Bytes, 4u);
    EXPECT_EQ(std::string(bufs[i], 4), std::string(4, char('a' + i)));
  }
  EXPECT_EQ(queue_->Size(), 0u);
}

// Receives issued behind others while bytes keep coming, a few at a time:
// every byte is received once, in order, whichever receive the bytes meet.
TEST_F(IoSocketTest, ReceivesIssuedWhileBytesArriveTakeEveryByteInOrder) {
  constexpr int kBytes = 3000;
  constexpr int kIssued = 3;
  std::thread peer([this] {
    for (int i = 0; i < kBytes; ++i) {
      const char byte = static_cast<char>(i % 251);
      ASSERT_EQ(send(peer_, &byte, 1, 0), 1);
      if (i % 7 == 0) std::this_thread::yield();
    }
  });
  std::vector<char> slots(kIssued);
  int issued = 0;
  auto issue = [&] {
    char* slot = &slots[issued % kIssued];
    ASSERT_EQ(client_->Receive(slot, 1, slot), 0);
    ++issued;
  };
  for (int i = 0; i < kIssued; ++i) issue();
  std::string received;
  while (static_cast<int>(received.size()) < kBytes) {
    io::Completion c = Next(io::DequeueStatus::Ok);
    ASSERT_EQ(c.Bytes, 1u);
    ASSERT_EQ(c.Overlapped, &slots[received.size() % kIssued]);
    received += *static_cast<char*>(c.Overlapped);
    if (issued < kBytes) issue();
  }
  peer.join();
  for (int i = 0; i < kBytes; ++i) ASSERT_EQ(received[i], static_cast<char>(i % 251)) << "byte " << i;
  EXPECT_EQ(queue_->Size(), 0u);
}

// A socket is watched for readiness only from its first receive or send on:
// what the peer sent, and its end, before then are not lost.
TEST_F(IoSocketTest, BytesAndTheEndSentBeforeTheFirstReceiveAreReceived) {
  PeerSend("early");
  shutdown(peer_, SHUT_WR);
  char buf[8];
  ASSERT_EQ(client_->Receive(buf, sizeof buf, buf), 0);
  io::Completion c = Next(io::DequeueStatus::Ok);
  EXPECT_EQ(c.Error, 0);
  ASSERT_EQ(c.Bytes, 5u);
  EXPECT_EQ(std::string(buf, 5), "early");
  ASSERT_EQ(client_->Receive(buf, sizeof buf, buf), 0);
  c = Next(io::DequeueStatus::Ok);
  EXPECT_EQ(c.Bytes, 0u);
  EXPECT_EQ(c.Error, 0);
}

TEST_F(IoSocketTest, SendCompletesOnlyWhenEveryByteIsWritten) {
  std::vector<char> data(32 << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
  int tag;
  ASSERT_EQ(client_->Send(data.data(), data.size(), &tag), 0);
  io::Completion c;
  EXPECT_EQ(queue_->Dequeue(c, 50), io::DequeueStatus::TimedOut);  // the peer reads nothing yet
  std::vector<char> got;
  std::thread reader([&] {
    char buf[65536];
    while (got.size() < data.size()) {
      ssize_t n = recv(peer_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
  });
  c = Next(io::DequeueStatus::Ok);
  reader.join();
  EXPECT_EQ(c.Overlapped, &tag);
  EXPECT_EQ(c.Bytes, data.size());
  EXPECT_TRUE(got == data);
}

// Asked for, a send that goes out whole within the call is done there and
// queues nothing; one that has to wait for room, and a send behind it, still
// complete through the queue, in their order.
TEST_F(IoSocketTest, SendDoneWithinTheCallQueuesNoCompletionWhenAskedSo) {
  bool doneHere = false;
  int small;
  ASSERT_EQ(client_->Send("ping", 4, &small, &doneHere), 0);
  EXPECT_TRUE(doneHere);
  io::Completion c;
  EXPECT_EQ(queue_->Dequeue(c, 50), io::DequeueStatus::TimedOut);
  char got[4];
  ASSERT_EQ(recv(peer_, got, 4, MSG_WAITALL), 4);
  EXPECT_EQ(std::string(got, 4), "ping");

  std::vector<char> big(32 << 20, 'b');
  int after;
  ASSERT_EQ(client_->Send(big.data(), big.size(), big.data(), &doneHere), 0);
  EXPECT_FALSE(doneHere);  // the peer reads nothing yet
  ASSERT_EQ(client_->Send("tail", 4, &after, &doneHere), 0);
  EXPECT_FALSE(doneHere);  // queued behind the big one
  size_t total = 0;
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; total < big.size() + 4 && (n = recv(peer_, buf, sizeof buf, 0)) > 0;) total += size_t(n);
  });
  EXPECT_EQ(Next(io::DequeueStatus::Ok).Overlapped, big.data());
  EXPECT_EQ(Next(io::DequeueStatus::Ok).Overlapped, &after);
  reader.join();
  EXPECT_EQ(total, big.size() + 4);
}

// The reactor leaves readiness that finds the socket's lock taken to the lock's
// holder: with other threads taking the lock all the time, every byte the peer
// sends still completes the receives waiting for it.
TEST_F(IoSocketTest, ReadinessMetWhileTheLockIsTakenIsNotLost) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> lookers;
  for (int i = 0; i < 3; ++i)
    lookers.emplace_back([&] {
      while (!stop.load()) (void)client_->IsOpen();
    });
  constexpr int kRounds = 2000;
  char buf[1];
  int received = 0;
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_EQ(client_->Receive(buf, 1, buf), 0);
    PeerSend("x");
    io::Completion c = Next(io::DequeueStatus::Ok);
    if (c.Bytes != 1u) break;
    ++received;
  }
  stop = true;
  for (auto& t : lookers) t.join();
  EXPECT_EQ(received, kRounds);
}

TEST_F(IoSocketTest, OrderlyEndCompletesEveryPendingReceiveWithZeroBytes) {
  char bufs[3][16];
  for (auto& b : bufs) ASSERT_EQ(client_->Receive(b, 16, b), 0);
  shutdown(peer_, SHUT_WR);
  for (int i = 0; i < 3; ++i) {
    io::Completion c = Next(io::DequeueStatus::Ok);
    EXPECT_EQ(c.Overlapped, bufs[i]);
    EXPECT_EQ(c.Bytes, 0u);
  }
}

TEST_F(IoSocketTest, ResetFailsEveryPendingReceiveWithTheSameError) {
  char bufs[3][16];
  for (auto& b : bufs) ASSERT_EQ(client_->Receive(b, 16, b), 0);
  PeerReset();
  for (int i = 0; i < 3; ++i) {
    io::Completion c = Next(io::DequeueStatus::FailedIo);
    EXPECT_EQ(c.Overlapped, bufs[i]);
    EXPECT_EQ(c.Error, io::kWsaConnReset);
  }
  char later[4];
  ASSERT_EQ(client_->Receive(later, 4, later), 0);
  EXPECT_EQ(Next(io::DequeueStatus::FailedIo).Error, io::kWsaConnReset);
}

TEST_F(IoSocketTest, CloseAbortsEveryPendingOperationOnceAndNeverClosesTwice) {
  char r1[8], r2[8];
  std::vector<char> big(32 << 20, 'x');
  ASSERT_EQ(client_->Receive(r1, 8, r1), 0);
  ASSERT_EQ(client_->Receive(r2, 8, r2), 0);
  ASSERT_EQ(client_->Send(big.data(), big.size(), big.data()), 0);
  ASSERT_EQ(client_->Close(), 0);
  void* expected[] = {r1, r2, big.data()};
  for (void* ov : expected) {
    io::Completion c = Next(io::DequeueStatus::FailedIo);
    EXPECT_EQ(c.Overlapped, ov);
    EXPECT_EQ(c.Error, io::kOperationAborted);
  }
  EXPECT_EQ(client_->Close(), io::kWsaNotSocket);
  EXPECT_EQ(client_->Receive(r1, 8, r1), io::kWsaNotSocket);
  EXPECT_EQ(client_->Send(r1, 8, r1), io::kWsaNotSocket);
  io::Completion c;
  EXPECT_EQ(queue_->Dequeue(c, 0), io::DequeueStatus::TimedOut);
}

TEST_F(IoSocketTest, StaleCloseLeavesAReusedDescriptorAlone) {
  io::SocketPtr old = client_;
  int fd = old->Descriptor();
  ASSERT_EQ(old->Close(), 0);
  client_ = io::Socket::Create();
  client_->Associate(queue_, 42);
  EXPECT_EQ(client_->Descriptor(), fd);  // the system hands the number out again
  ASSERT_EQ(client_->Connect("127.0.0.1", port_, kLong), 0);
  EXPECT_EQ(old->Close(), io::kWsaNotSocket);
  old.reset();  // destroying the old object closes nothing either
  close(peer_);
  peer_ = accept(listener_, nullptr, nullptr);
  char buf[5];
  ASSERT_EQ(client_->Receive(buf, 5, buf), 0);
  PeerSend("hello");
  EXPECT_EQ(Next(io::DequeueStatus::Ok).Bytes, 5u);
  EXPECT_EQ(std::string(buf, 5), "hello");
}

TEST_F(IoSocketTest, SendSideShutHereRefusesLaterSendsAndThePeerSeesTheEnd) {
  ASSERT_EQ(client_->Shutdown(1), 0);
  char b[1] = {'z'};
  EXPECT_EQ(client_->Send(b, 1, b), io::kWsaShutdown);
  char buf[4];
  EXPECT_EQ(recv(peer_, buf, sizeof buf, 0), 0);
  // The read side still works.
  ASSERT_EQ(client_->Receive(buf, 4, buf), 0);
  PeerSend("ok");
  EXPECT_EQ(Next(io::DequeueStatus::Ok).Bytes, 2u);
}

TEST_F(IoSocketTest, ReceiveSideShutHereEndsPendingReceivesAndRefusesNewOnes) {
  char buf[4];
  ASSERT_EQ(client_->Receive(buf, 4, buf), 0);
  ASSERT_EQ(client_->Shutdown(0), 0);
  io::Completion c = Next(io::DequeueStatus::Ok);
  EXPECT_EQ(c.Bytes, 0u);
  EXPECT_EQ(client_->Receive(buf, 4, buf), io::kWsaShutdown);
}

TEST_F(IoSocketTest, ZeroByteReceiveCompletesWhenDataIsThereAndTakesNothing) {
  char buf[4];
  ASSERT_EQ(client_->Receive(buf, 0, buf), 0);
  PeerSend("abc");
  EXPECT_EQ(Next(io::DequeueStatus::Ok).Bytes, 0u);
  ASSERT_EQ(client_->Receive(buf, 4, buf), 0);
  EXPECT_EQ(Next(io::DequeueStatus::Ok).Bytes, 3u);
}

TEST(IoSocket, ConnectReportsRefusalStopAndBadNames) {
  uint16_t closedPort = 0;
  close(BoundLoopbackSocket(closedPort));  // nothing listens there now

  io::SocketPtr s = io::Socket::Create();
  EXPECT_EQ(s->Connect("127.0.0.1", closedPort, kLong), io::kWsaConnRefused);
  io::SocketPtr s3 = io::Socket::Create();
  EXPECT_EQ(s3->Connect("no-such-host.invalid", 80, kLong), io::kWsaHostNotFound);
}

// A failed connect leaves the socket as new: the next attempt may go
// anywhere, and the connection then carries data both ways.
TEST(IoSocket, ASocketWhoseConnectWasRefusedConnectsOnTheNextAttempt) {
  uint16_t refusing = 0, listening = 0;
  const int fd = BoundLoopbackSocket(refusing);  // bound, never listening
  const int listener = BoundLoopbackSocket(listening);
  ASSERT_EQ(listen(listener, 4), 0);

  io::SocketPtr s = io::Socket::Create();
  auto queue = std::make_shared<io::CompletionQueue>();
  s->Associate(queue, 7);
  EXPECT_EQ(s->Connect("127.0.0.1", refusing, kLong), io::kWsaConnRefused);
  EXPECT_EQ(s->Connect("127.0.0.1", refusing, kLong), io::kWsaConnRefused);
  ASSERT_EQ(s->Connect("127.0.0.1", listening, kLong), 0);
  const int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);

  char in[8];
  ASSERT_EQ(s->Receive(in, sizeof in, in), 0);
  ASSERT_EQ(send(peer, "ping", 4, 0), 4);
  io::Completion c;
  ASSERT_EQ(queue->Dequeue(c, kLong), io::DequeueStatus::Ok);
  EXPECT_EQ(std::string(in, c.Bytes), "ping");
  ASSERT_EQ(s->Send("pong", 4, nullptr), 0);
  ASSERT_EQ(queue->Dequeue(c, kLong), io::DequeueStatus::Ok);
  char out[8];
  EXPECT_EQ(recv(peer, out, 4, MSG_WAITALL), 4);
  EXPECT_EQ(std::string(out, 4), "pong");
  s->Close();
  close(peer);
  close(listener);
  close(fd);
}

// A connect started without a wait answers at once when this host decides it
// (accepted or refused); a handshake that cannot go on (a listener whose queue
// is full drops the SYN) is left under way for FinishConnect, which ends it
// like Connect's wait, leaving the socket free for the next attempt.
TEST(IoSocket, AConnectStartedWithoutAWaitIsDecidedAtOnceOrFinishedLater) {
  uint16_t refusing = 0, listening = 0, full = 0;
  const int refusingFd = BoundLoopbackSocket(refusing);  // bound, never listening
  const int listener = BoundLoopbackSocket(listening);
  const int fullListener = BoundLoopbackSocket(full);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(listen(fullListener, 0), 0);
  io::SocketPtr filler = io::Socket::Create();
  ASSERT_EQ(filler->Connect("127.0.0.1", full, kLong), 0);  // the queue's one place

  io::SocketPtr s = io::Socket::Create();
  EXPECT_EQ(s->StartConnect("127.0.0.1", refusing), io::kWsaConnRefused);
  EXPECT_EQ(s->StartConnect("127.0.0.1", full), io::kWsaWouldBlock);
  EXPECT_EQ(s->FinishConnect(50), io::kWsaTimedOut);
  EXPECT_EQ(s->StartConnect("127.0.0.1", full), io::kWsaWouldBlock);
  io::Event stop(true, true);
  EXPECT_EQ(s->FinishConnect(kLong, &stop), io::kWsaInterrupted);
  int rc = s->StartConnect("127.0.0.1", listening);
  if (rc == io::kWsaWouldBlock)
    rc = s->FinishConnect(kLong);
  EXPECT_EQ(rc, 0);
  const int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ASSERT_EQ(send(peer, "ok", 2, 0), 2);
  char in[2];
  EXPECT_EQ(recv(s->Descriptor(), in, 2, MSG_WAITALL), 2);
  s->Close();
  filler->Close();
  close(peer);
  close(listener);
  close(fullListener);
  close(refusingFd);
}

TEST(IoSocket, StopInterruptsAConnectThatHasNoAnswer) {
  io::SocketPtr s = io::Socket::Create();
  io::Event stop;
  std::thread t([&] { stop.Set(); });
  int rc = s->Connect("192.0.2.1", 9, kLong, &stop);  // documentation address: nobody answers
  t.join();
  // Without a route the system refuses at once; otherwise the stop ends the wait.
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, io::kWsaTimedOut);
}

TEST(IoSocket, ListenAndAcceptOnPortZero) {
  int err = -1;
  io::SocketPtr l = io::Socket::Listen("127.0.0.1", 0, 4, &err);
  ASSERT_TRUE(l) << err;
  uint16_t port = l->LocalPort();
  ASSERT_NE(port, 0);
  io::SocketPtr c = io::Socket::Create();
  std::thread t([&] { EXPECT_EQ(c->Connect("127.0.0.1", port, kLong), 0); });
  io::SocketPtr a = l->Accept(kLong, nullptr, &err);
  t.join();
  ASSERT_TRUE(a) << err;
  io::Event stop(true, true);
  EXPECT_FALSE(l->Accept(kLong, &stop, &err));
  EXPECT_EQ(err, io::kWsaInterrupted);
}

}  // namespace
