#include "platform/win/remote.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <poll.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <atomic>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/win/process.h"
#include "platform/win/win_test_runtime.h"
#include "platform/win/win_test_support.h"
#include "platform/win/window.h"
#include "platform/win/wire.h"

namespace win {
namespace {

const auto* const runtimeFolder = ::testing::AddGlobalTestEnvironment(new test::PrivateRuntimeFolder);

using test::WaitUntil;
constexpr UINT kAnnounce = WM_USER + 100;
constexpr UINT kDouble = WM_USER + 1;
constexpr UINT kPostBack = WM_USER + 2;

// The test's own window, and a peer process (win_test_peer) that owns one.
class WinRemote : public ::testing::Test {
protected:
  void SetUp() override {
    self_ = CreateMessageWindow("WinTestHome", "", [this](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == kAnnounce)
        peerWindow_ = static_cast<HWND>(w);
      if (msg == kPostBack) {
        postedBack_.push_back(w);
        postSenders_.push_back(MessageSenderProcessId());
      }
      if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
        echoed_.assign(static_cast<const char*>(data->lpData), data->cbData);
        echoTag_ = data->dwData;
        echoFromOtherProcess_ = InSendMessageFromOtherProcess();
        echoSender_ = MessageSenderProcessId();
        if (sendBackWhileHandling_)
          nestedAnswer_ = SendMessage(peerWindow_, kDouble, 8, 0);
        return 1;
      }
      return DefWindowProc(h, msg, w, l);
    });
  }

  void TearDown() override {
    if (peer_.hProcess) {
      TerminateProcess(peer_.hProcess, 0);
      WaitForSingleObject(peer_.hProcess, INFINITE);
      CloseHandle(peer_.hProcess);
    }
    DestroyWindow(self_);
  }

  void StartPeer(const std::string& mode, const std::string& className, const std::string& title) {
    ASSERT_TRUE(CreateProcess(KW_WIN_PEER, {mode, className, title, std::to_string(self_)}, std::nullopt, "", peer_));
    ASSERT_TRUE(WaitUntil([&] { return peerWindow_ != 0; })) << "the peer did not announce its window";
  }

  HWND self_ = 0;
  HWND peerWindow_ = 0;
  PROCESS_INFORMATION peer_;
  std::vector<WPARAM> postedBack_;
  std::vector<DWORD> postSenders_;
  DWORD echoSender_ = 0;
  std::string echoed_;
  std::uint64_t echoTag_ = 0;
  bool echoFromOtherProcess_ = false;
  bool sendBackWhileHandling_ = false;
  LRESULT nestedAnswer_ = 0;
};

TEST_F(WinRemote, FindWindowAndIsWindowSeeAnotherProcess) {
  StartPeer("peer", "WinTestPeerClass", "Peer Title");
  EXPECT_EQ(peerWindow_ >> 32, peer_.dwProcessId);
  EXPECT_TRUE(IsWindow(peerWindow_));
  EXPECT_EQ(FindWindow("WinTestPeerClass", "Peer Title"), peerWindow_);
  EXPECT_EQ(FindWindow("wintestpeerclass", std::nullopt), peerWindow_);
  EXPECT_EQ(FindWindow("WinTestPeerClass", ""), 0u);
  EXPECT_EQ(FindWindow("WinTestPeerClass", "Other"), 0u);
  DWORD pid = 0;
  GetWindowThreadProcessId(peerWindow_, &pid);
  EXPECT_EQ(pid, peer_.dwProcessId);
}

TEST_F(WinRemote, SendAndPostReachAnotherProcess) {
  StartPeer("peer", "WinTestPeerSend", "");
  EXPECT_EQ(SendMessage(peerWindow_, kDouble, 21, 0), 42);
  for (WPARAM i = 1; i <= 50; ++i)
    ASSERT_TRUE(PostMessage(peerWindow_, kPostBack, i, static_cast<LPARAM>(self_)));
  ASSERT_TRUE(WaitUntil([&] { return postedBack_.size() == 50; }));
  for (WPARAM i = 1; i <= 50; ++i) {
    EXPECT_EQ(postedBack_[i - 1], i);
    EXPECT_EQ(postSenders_[i - 1], peer_.dwProcessId);
  }
  // A message of this process names no other sender.
  ASSERT_TRUE(PostMessage(self_, kPostBack, 51, 0));
  ASSERT_TRUE(WaitUntil([&] { return postedBack_.size() == 51; }));
  EXPECT_EQ(postSenders_.back(), 0u);
  EXPECT_EQ(MessageSenderProcessId(), 0u);
}

// The peer answers a WM_COPYDATA by sending the data back to this window
// while this thread still waits for its own send: 1 MiB goes both ways whole.
TEST_F(WinRemote, CopyDataRoundTripCarriesOneMebibyteWhole) {
  StartPeer("peer", "WinTestPeerCopy", "");
  std::string text(1 << 20, '\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>("0123456789abcdef\r\n\0\xff"[i % 20]);
  COPYDATASTRUCT data{41, static_cast<DWORD>(text.size()), text.data()};
  EXPECT_EQ(SendMessage(peerWindow_, WM_COPYDATA, self_, reinterpret_cast<LPARAM>(&data)),
            static_cast<LRESULT>(text.size()));
  EXPECT_EQ(echoTag_, 42u);
  EXPECT_TRUE(echoed_ == text);
  EXPECT_TRUE(echoFromOtherProcess_);
  EXPECT_EQ(echoSender_, peer_.dwProcessId);
  EXPECT_FALSE(InSendMessageFromOtherProcess());
  COPYDATASTRUCT local{1, 3, "abc"};
  SendMessage(self_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&local));
  EXPECT_FALSE(echoFromOtherProcess_);
  // An empty block crosses too.
  COPYDATASTRUCT empty{0, 0, nullptr};
  EXPECT_EQ(SendMessage(peerWindow_, WM_COPYDATA, self_, reinterpret_cast<LPARAM>(&empty)), 0);
  EXPECT_TRUE(echoed_.empty());
}

// This thread sends to the peer; the peer, while handling it, sends to this
// thread's window; that handler sends to the peer once more. Each waiting
// thread handles what is sent to it, so the chain unwinds.
TEST_F(WinRemote, NestedSendsBetweenTwoProcessesDoNotDeadlock) {
  StartPeer("peer", "WinTestPeerNested", "");
  sendBackWhileHandling_ = true;
  COPYDATASTRUCT data{0, 5, "hello"};
  EXPECT_EQ(SendMessage(peerWindow_, WM_COPYDATA, self_, reinterpret_cast<LPARAM>(&data)), 5);
  EXPECT_EQ(nestedAnswer_, 16);
  EXPECT_EQ(echoed_, "hello");
  // The connection of the outer send still serves later ones.
  EXPECT_EQ(SendMessage(peerWindow_, kDouble, 50, 0), 100);
}

TEST_F(WinRemote, SendToAProcessThatDoesNotAnswerTimesOut) {
  StartPeer("hang", "WinTestPeerHang", "");
  LRESULT result = 5;
  EXPECT_FALSE(SendMessageTimeout(peerWindow_, kDouble, 1, 0, 200, &result));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(result, 0);
  const UINT previous = GetCrossProcessTimeout();
  SetCrossProcessTimeout(100);
  EXPECT_EQ(SendMessage(peerWindow_, kDouble, 1, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  SetCrossProcessTimeout(previous);
  // Posting still returns at once.
  EXPECT_TRUE(PostMessage(peerWindow_, kDouble, 1, 0));
}

TEST_F(WinRemote, WindowsOfAnEndedProcessAreGoneAndTheirRecordsCleaned) {
  StartPeer("peer", "WinTestPeerEnd", "Ending");
  ASSERT_TRUE(PostMessage(peerWindow_, WM_CLOSE, 0, 0));
  ASSERT_EQ(WaitForSingleObject(peer_.hProcess, 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(IsWindow(peerWindow_));
  EXPECT_EQ(FindWindow("WinTestPeerEnd", "Ending"), 0u);

  // Killed outright: its record stays behind, counts for nothing and goes.
  CloseHandle(peer_.hProcess);
  peer_ = {};
  peerWindow_ = 0;
  StartPeer("peer", "WinTestPeerKilled", "");
  const auto record = RuntimeFolder() / "windows" / std::to_string(peerWindow_);
  EXPECT_TRUE(std::filesystem::exists(record));
  ASSERT_TRUE(TerminateProcess(peer_.hProcess, 9));
  ASSERT_EQ(WaitForSingleObject(peer_.hProcess, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(std::filesystem::exists(record));
  EXPECT_EQ(FindWindow("WinTestPeerKilled", std::nullopt), 0u);
  EXPECT_FALSE(IsWindow(peerWindow_));
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_FALSE(PostMessage(peerWindow_, kDouble, 0, 0));
  EXPECT_EQ(SendMessage(peerWindow_, kDouble, 1, 0), 0);
}

TEST_F(WinRemote, MalformedFramesCostOnlyTheConnection) {
  StartPeer("peer", "WinTestPeerFuzz", "");
  const auto socketPath = RuntimeFolder() / ("win-" + std::to_string(peer_.dwProcessId) + ".sock");
  const std::string garbage[] = {
      std::string(48, '\0'),
      std::string("KWWM") + std::string(44, '\xff'),
      [] {
        wire::Frame frame;
        frame.kind = wire::Kind::Post;
        frame.msg = WM_COPYDATA;
        frame.copyData = true;
        frame.payload = "data on a post";
        return wire::Encode(frame);
      }(),
  };
  for (const auto& bytes : garbage) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    char c;
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0) << "the peer keeps a connection that sent garbage";
    ::close(fd);
  }
  EXPECT_EQ(SendMessage(peerWindow_, kDouble, 4, 0), 8);
}

// Only the same user's processes may send: a process of another user that
// reaches the socket is turned away before a byte is read.
TEST_F(WinRemote, AnotherUsersProcessIsRefused) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to act as another user";
  const auto folder = RuntimeFolder();
  const auto socketPath = folder / ("win-" + std::to_string(::getpid()) + ".sock");
  ASSERT_TRUE(std::filesystem::exists(socketPath));
  // Open the folders and the socket file, so only the user check stands.
  ::chmod(folder.parent_path().c_str(), 0711);
  ::chmod(folder.c_str(), 0711);
  ::chmod(socketPath.c_str(), 0666);
  std::vector<UINT> seen;
  const HWND target = CreateMessageWindow("WinTestTarget", "", [&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    seen.push_back(msg);
    return 0;
  });
  PROCESS_INFORMATION intruder;
  ASSERT_TRUE(CreateProcess(KW_WIN_PEER, {"intrude", socketPath.string(), std::to_string(target)}, std::nullopt, "",
                            intruder));
  ASSERT_EQ(WaitForSingleObject(intruder.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(intruder.hProcess, &code);
  CloseHandle(intruder.hProcess);
  ::chmod(folder.c_str(), 0700);
  ::chmod(folder.parent_path().c_str(), 0700);
  ::chmod(socketPath.c_str(), 0600);
  EXPECT_EQ(code, 0u) << "the intruder's connection was not refused";
  // A message of our own after it: the intruder's post never arrived.
  ASSERT_TRUE(PostMessage(target, WM_USER + 56, 0, 0));
  ASSERT_TRUE(WaitUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, std::vector<UINT>{WM_USER + 56});
  DestroyWindow(target);
}

// A connection to this process's own socket, spoken frame by frame as
// another process would.
class RawClient {
public:
  RawClient() {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto path = RuntimeFolder() / ("win-" + std::to_string(::getpid()) + ".sock");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }

  void Write(wire::Kind kind, HWND hwnd, UINT msg, WPARAM wparam, std::uint32_t seq = 0) {
    wire::Frame frame;
    frame.kind = kind;
    frame.seq = seq;
    frame.hwnd = hwnd;
    frame.msg = msg;
    frame.wparam = wparam;
    const std::string bytes = wire::Encode(frame);
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }

  // The next reply; runs this thread's loop meanwhile when pump is set.
  std::optional<wire::Frame> Reply(bool pump) {
    QElapsedTimer clock;
    clock.start();
    wire::Frame frame;
    while (decoder_.Next(frame) != wire::FrameDecoder::Status::Ready) {
      if (clock.elapsed() > 10000)
        return std::nullopt;
      if (pump)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      pollfd in{fd_, POLLIN, 0};
      if (::poll(&in, 1, pump ? 1 : 100) <= 0)
        continue;
      char buffer[256];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0)
        return std::nullopt;
      decoder_.Append(buffer, static_cast<std::size_t>(n));
    }
    return frame;
  }

  // A send and its answer: the result, or nothing when it was not delivered.
  std::optional<LRESULT> Send(HWND hwnd, UINT msg, WPARAM wparam, bool pump = true) {
    Write(wire::Kind::Send, hwnd, msg, wparam, ++seq_);
    const auto reply = Reply(pump);
    EXPECT_TRUE(reply && reply->kind == wire::Kind::Reply && reply->seq == seq_) << "no answer";
    if (!reply || reply->lparam == 0)
      return std::nullopt;
    return static_cast<LRESULT>(reply->wparam);
  }

private:
  int fd_ = -1;
  bool connected_ = false;
  std::uint32_t seq_ = 0;
  wire::FrameDecoder decoder_;
};

// A thread with a Qt loop of its own and one window on it, which records
// what it handles; it ends when told.
class LoopThread {
public:
  static constexpr UINT kQuit = WM_USER + 90;

  explicit LoopThread(std::function<void(HWND, UINT, WPARAM)> seen) {
    thread_ = std::thread([this, seen] {
      QEventLoop loop;
      hwnd_ = CreateMessageWindow("WinTestLoopThread", "", [&](HWND h, UINT msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg == kQuit)
          loop.quit();
        else
          seen(h, msg, w);
        return static_cast<LRESULT>(w + 1000);
      });
      loop.exec();
    });
    while (hwnd_ == 0)
      std::this_thread::yield();
  }
  ~LoopThread() { End(); }
  HWND hwnd() const { return hwnd_; }
  // Ends the thread; its window goes with it.
  void End() {
    if (!thread_.joinable())
      return;
    PostMessage(hwnd_, kQuit, 0, 0);
    thread_.join();
  }

private:
  std::atomic<HWND> hwnd_{0};
  std::thread thread_;
};

// What windows of several threads handled, in the order they did.
struct Journal {
  std::mutex mutex;
  std::vector<std::pair<HWND, WPARAM>> seen;
  void Add(HWND hwnd, WPARAM w) {
    std::lock_guard lock(mutex);
    seen.emplace_back(hwnd, w);
  }
  std::vector<WPARAM> Of(HWND hwnd) {
    std::lock_guard lock(mutex);
    std::vector<WPARAM> values;
    for (const auto& [h, w] : seen)
      if (h == hwnd)
        values.push_back(w);
    return values;
  }
  std::size_t Size() {
    std::lock_guard lock(mutex);
    return seen.size();
  }
};

TEST(WinRemoteConnection, OneConnectionServesWindowsOfSeveralThreadsInOrder) {
  Journal journal;
  const HWND main = CreateMessageWindow("WinTestMainWindow", "", [&](HWND h, UINT, WPARAM w, LPARAM) -> LRESULT {
    journal.Add(h, w);
    return static_cast<LRESULT>(w + 1000);
  });
  LoopThread worker([&](HWND h, UINT, WPARAM w) { journal.Add(h, w); });
  const HWND workerWindow = worker.hwnd();
  RawClient client;
  ASSERT_TRUE(client.connected());
  // The main thread's window first, then the worker's and back, sends and
  // posts mixed: every send is answered by its window, and each window sees
  // the posts in the order they were sent (a sent message may go before
  // posts still queued, as always).
  EXPECT_EQ(client.Send(main, WM_USER, 101), 1101);
  for (WPARAM i = 0; i < 40; i += 2) {
    client.Write(wire::Kind::Post, main, WM_USER, i);
    client.Write(wire::Kind::Post, workerWindow, WM_USER, i + 1);
  }
  EXPECT_EQ(client.Send(workerWindow, WM_USER, 102), 1102);
  EXPECT_EQ(client.Send(main, WM_USER, 103), 1103);
  ASSERT_TRUE(WaitUntil([&] { return journal.Size() == 43; }));
  const auto posts = [&](HWND hwnd) {
    std::vector<WPARAM> values = journal.Of(hwnd);
    std::erase_if(values, [](WPARAM w) { return w > 100; });
    return values;
  };
  std::vector<WPARAM> expectMain, expectWorker;
  for (WPARAM i = 0; i < 40; i += 2) {
    expectMain.push_back(i);
    expectWorker.push_back(i + 1);
  }
  EXPECT_EQ(posts(main), expectMain);
  EXPECT_EQ(posts(workerWindow), expectWorker);
  worker.End();
  DestroyWindow(main);
}

// The thread that read a connection ends: the connection is read on, sends
// to its window are answered as undelivered, other windows still served.
TEST(WinRemoteConnection, AConnectionOutlivesTheThreadThatReadIt) {
  Journal journal;
  auto worker = std::make_unique<LoopThread>([&](HWND h, UINT, WPARAM w) { journal.Add(h, w); });
  const HWND workerWindow = worker->hwnd();
  RawClient client;
  ASSERT_TRUE(client.connected());
  for (WPARAM i = 1; i <= 3; ++i)
    EXPECT_EQ(client.Send(workerWindow, WM_USER, i, false), static_cast<LRESULT>(i + 1000));
  worker.reset();
  EXPECT_EQ(client.Send(workerWindow, WM_USER, 4, false), std::nullopt);
  const HWND main = CreateMessageWindow("WinTestMainWindow", "", [&](HWND h, UINT, WPARAM w, LPARAM) -> LRESULT {
    journal.Add(h, w);
    return static_cast<LRESULT>(w + 1000);
  });
  for (WPARAM i = 5; i <= 6; ++i)
    EXPECT_EQ(client.Send(main, WM_USER, i), static_cast<LRESULT>(i + 1000));
  EXPECT_EQ(journal.Of(workerWindow), (std::vector<WPARAM>{1, 2, 3}));
  EXPECT_EQ(journal.Of(main), (std::vector<WPARAM>{5, 6}));
  DestroyWindow(main);
}

// The thread that reads a connection stops reading (a long task, a wait
// outside any loop): messages on it for another thread's window still go
// through.
TEST(WinRemoteConnection, AReaderThatStopsReadingHoldsUpNoOtherThreadsWindow) {
  const HWND main = CreateMessageWindow("WinTestMainWindow", "", [](HWND, UINT, WPARAM w, LPARAM) -> LRESULT {
    return static_cast<LRESULT>(w + 1000);
  });
  LoopThread worker([](HWND, UINT, WPARAM) {});
  RawClient client;
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.Send(main, WM_USER, 1), 1001);  // the main thread reads it from here on
  std::optional<LRESULT> answered;
  std::thread sender([&] { answered = client.Send(worker.hwnd(), WM_USER, 2, false); });
  sender.join();  // this thread takes no message meanwhile
  EXPECT_EQ(answered, 1002);
  EXPECT_EQ(client.Send(main, WM_USER, 3), 1003);
  worker.End();
  DestroyWindow(main);
}

// A thread that has an event dispatcher but takes its messages by hand
// (PumpMessages) answers every send from another process.
TEST(WinRemoteConnection, AThreadThatPumpsByHandAnswersEverySend) {
  std::atomic<HWND> window{0};
  std::atomic<bool> stop{false};
  std::thread pumping([&] {
    QEventLoop dispatcherOnly;  // never run
    window = CreateMessageWindow("WinTestPumping", "", [](HWND, UINT, WPARAM w, LPARAM) -> LRESULT {
      return static_cast<LRESULT>(w + 1000);
    });
    while (!stop) {
      PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    DestroyWindow(window);
  });
  while (window == 0)
    std::this_thread::yield();
  RawClient client;
  ASSERT_TRUE(client.connected());
  for (WPARAM i = 1; i <= 5; ++i)
    EXPECT_EQ(client.Send(window, WM_USER, i, false), static_cast<LRESULT>(i + 1000));
  stop = true;
  pumping.join();
}

// A thread that reads a connection itself still answers what comes on it
// while it waits: inside a send of its own, and in a wait that only
// handles sent messages.
TEST(WinRemoteConnection, MessagesFromAnotherProcessAreHandledWhileTheOwnerWaits) {
  std::atomic<int> fromOutside{0};
  std::atomic<bool> flaggedAsOutside{true};
  const HWND main = CreateMessageWindow("WinTestMainWindow", "", [&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg == WM_USER + 1) {
      ++fromOutside;
      flaggedAsOutside = flaggedAsOutside && InSendMessageFromOtherProcess();
    }
    return static_cast<LRESULT>(w + 1000);
  });
  RawClient client;
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.Send(main, WM_USER, 0), 1000);  // the main thread reads it from here on
  // Another thread sends over the connection while this one waits; it
  // answers only once that send is answered.
  std::optional<LRESULT> answered;
  auto sendFromOutside = [&] { answered = client.Send(main, WM_USER + 1, 7, false); };
  const std::vector<std::pair<const char*, std::function<void()>>> waits = {
      {"inside a send to another thread", [&] {
         std::thread sender;
         LoopThread worker([&](HWND, UINT, WPARAM) {
           sender = std::thread(sendFromOutside);
           sender.join();
         });
         SendMessage(worker.hwnd(), WM_USER, 0, 0);
         worker.End();
       }},
      {"handling sent messages only", [&] {
         std::atomic<bool> done{false};
         std::thread sender([&] {
           sendFromOutside();
           done = true;
         });
         QElapsedTimer clock;
         clock.start();
         while (!done && clock.elapsed() < 10000)
           HandleSentMessages();
         sender.join();
       }},
  };
  int expected = 0;
  for (const auto& [name, wait] : waits) {
    answered.reset();
    wait();
    EXPECT_EQ(answered, 1007) << name;
    EXPECT_EQ(fromOutside.load(), ++expected) << name;
  }
  EXPECT_TRUE(flaggedAsOutside);
  DestroyWindow(main);
}

TEST(WinRuntimeFolder, IsPrivate) {
  struct stat info {};
  const auto folder = RuntimeFolder();
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(folder.filename(), "VessaBS");
}

} // namespace
} // namespace win
