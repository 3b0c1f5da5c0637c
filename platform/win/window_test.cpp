#include "platform/win/window.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/win/timer.h"
#include "platform/win/win_test_runtime.h"
#include "platform/win/win_test_support.h"

namespace win {
namespace {

const auto* const runtimeFolder = ::testing::AddGlobalTestEnvironment(new test::PrivateRuntimeFolder);

using test::WaitUntil;

// A window on the calling thread that records what reaches it.
struct Recorder {
  std::mutex mutex;
  std::vector<MSG> seen;
  HWND hwnd = 0;
  std::function<LRESULT(UINT, WPARAM, LPARAM)> react;

  explicit Recorder(std::string_view className = "WinTestRecorder", std::string_view title = "") {
    hwnd = CreateMessageWindow(className, title, [this](HWND h, UINT msg, WPARAM w, LPARAM l) {
      {
        std::lock_guard lock(mutex);
        seen.push_back(MSG{h, msg, w, l, 0});
      }
      return react ? react(msg, w, l) : DefWindowProc(h, msg, w, l);
    });
  }
  ~Recorder() { DestroyWindow(hwnd); }
  std::size_t Count(UINT msg) {
    std::lock_guard lock(mutex);
    std::size_t n = 0;
    for (const auto& m : seen)
      n += m.message == msg;
    return n;
  }
};

TEST(WinWindow, TickCountFollowsAnInjectedSourceUntilItIsRemoved) {
  DWORD now = 1000;
  EXPECT_FALSE(SetTickSource([&] { return now; }));
  EXPECT_EQ(GetTickCount(), 1000u);
  now = 0xFFFFFFF0u;  // the count wraps as the real one does
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  EXPECT_TRUE(SetTickSource(nullptr));
  const DWORD a = GetTickCount(), b = GetTickCount();
  EXPECT_LT(static_cast<DWORD>(b - a), 1000u);
}

// A queued message carries the tick count of its posting, from the injected
// source when there is one, else never ahead of GetTickCount.
TEST(WinWindow, QueuedMessagesCarryTheTimeTheyWerePosted) {
  Recorder gui;
  std::vector<DWORD> times;
  const TMessageEvent outer = SetMessageHook([&](MSG& msg, bool&) {
    if (msg.hwnd == gui.hwnd)
      times.push_back(msg.time);
  });
  const DWORD before = GetTickCount();
  ASSERT_TRUE(PostMessage(gui.hwnd, WM_USER, 0, 0));
  const DWORD after = GetTickCount();
  SetTickSource([] { return DWORD(123456); });
  ASSERT_TRUE(PostMessage(gui.hwnd, WM_USER, 1, 0));
  SetTickSource(nullptr);
  PumpMessages();
  SetMessageHook(outer);
  ASSERT_EQ(times.size(), 2u);
  EXPECT_LE(static_cast<std::int32_t>(times[0] - after), 0);
  EXPECT_GE(static_cast<std::int32_t>(times[0] - before), -50) << "a few milliseconds coarse at most";
  EXPECT_EQ(times[1], 123456u);
}

// A thread that takes no messages refuses posts once a million wait, as a
// full queue; the posts before stay queued.
TEST(WinWindow, PostsToAThreadThatTakesNoneAreRefusedWhenItsQueueIsFull) {
  std::atomic<HWND> hwnd{0};
  std::atomic<bool> release{false};
  std::atomic<int> delivered{0};
  std::thread stalled([&] {
    hwnd = CreateMessageWindow("WinTestStalled", "", [&](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
      ++delivered;
      return 0;
    });
    release.wait(false);
    PumpMessages();
    DestroyWindow(hwnd);
  });
  while (!hwnd)
    std::this_thread::yield();
  int accepted = 0;
  while (accepted <= (1 << 20) && PostMessage(hwnd, WM_USER, 0, 0))
    ++accepted;
  EXPECT_EQ(accepted, 1 << 20);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
  release = true;
  release.notify_one();
  stalled.join();
  EXPECT_EQ(delivered.load(), 1 << 20);
}

TEST(WinWindow, HandleCarriesProcessIdAndNamesALiveWindow) {
  Recorder a, b;
  EXPECT_NE(a.hwnd, b.hwnd);
  EXPECT_EQ(a.hwnd >> 32, static_cast<HWND>(::getpid()));
  EXPECT_LT(a.hwnd, HWND(1) << 63);
  EXPECT_TRUE(IsWindow(a.hwnd));
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(a.hwnd, &pid), DWORD(::gettid()));
  EXPECT_EQ(pid, DWORD(::getpid()));
  const HWND gone = CreateMessageWindow("WinTestGone", "", nullptr);
  DeallocateHWnd(gone);
  EXPECT_FALSE(IsWindow(gone));
  EXPECT_FALSE(IsWindow(0));
  EXPECT_EQ(SendMessage(gone, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(PostMessage(gone, WM_USER, 0, 0));
}

TEST(WinWindow, FindWindowMatchesClassAndTitleWithoutCase) {
  Recorder titled("WinTestFindLocal", "Main Title");
  Recorder untitled("WinTestFindLocal", "");
  struct Case {
    std::optional<std::string_view> className, title;
    HWND expected;
  };
  const Case cases[] = {
      {"wintestfindlocal", "main title", titled.hwnd},
      {"WinTestFindLocal", "", untitled.hwnd},
      {std::nullopt, "Main Title", titled.hwnd},
      {"WinTestFindLocal", "Other", 0},
      {"NoSuchClass", std::nullopt, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindWindow(c.className, c.title), c.expected) << c.className.value_or("*") << "/" << c.title.value_or("*");
  EXPECT_TRUE(SetWindowText(titled.hwnd, "Renamed"));
  EXPECT_EQ(FindWindow("WinTestFindLocal", "Renamed"), titled.hwnd);
  EXPECT_EQ(GetWindowText(titled.hwnd), "Renamed");
  EXPECT_EQ(GetClassName(titled.hwnd), "WinTestFindLocal");
}

TEST(WinWindow, SameThreadSendCallsTheProcedureAndSubclassingChains) {
  std::vector<std::string> calls;
  HWND hwnd = AllocateHWnd([&](TMessage& m) {
    calls.push_back("base");
    m.Result = static_cast<LRESULT>(m.WParam + 1);
  });
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 7, 41, 0), 42);
  EXPECT_EQ(GetClassName(hwnd), "TPUtilWindow");
  WindowProc previous;
  previous = SetWindowProc(hwnd, [&](HWND h, UINT msg, WPARAM w, LPARAM l) {
    calls.push_back("sub");
    return CallWindowProc(previous, h, msg, w * 10, l);
  });
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 7, 4, 0), 41);
  EXPECT_EQ(calls, (std::vector<std::string>{"base", "sub", "base"}));
  DeallocateHWnd(hwnd);
}

TEST(WinWindow, CopyDataCannotBePostedAndExceptionsStayInDispatch) {
  Recorder r;
  EXPECT_FALSE(PostMessage(r.hwnd, WM_COPYDATA, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  std::string caught;
  auto previous = SetDispatchExceptionHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      caught = x.what();
    }
  });
  r.react = [](UINT, WPARAM, LPARAM) -> LRESULT { throw std::runtime_error("handler failed"); };
  EXPECT_EQ(SendMessage(r.hwnd, WM_USER, 0, 0), 0);
  EXPECT_EQ(caught, "handler failed");
  SetDispatchExceptionHandler(previous);
}

// A worker sends to a GUI-thread window while that thread sits in a nested
// loop opened by the handler of a posted message (a modal window's loop).
TEST(WinWindow, CrossThreadSendIsHandledInsideANestedLoop) {
  Recorder gui;
  QEventLoop nested;
  std::atomic<LRESULT> answer{0};
  std::thread worker;
  gui.react = [&](UINT msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg == WM_USER) {
      worker = std::thread([&] {
        answer = SendMessage(gui.hwnd, WM_USER + 1, 21, 0);
        PostMessage(gui.hwnd, WM_USER + 2, 0, 0);
      });
      nested.exec();  // returns on WM_USER + 2
      return 0;
    }
    if (msg == WM_USER + 1)
      return static_cast<LRESULT>(w * 2);
    if (msg == WM_USER + 2)
      nested.quit();
    return 0;
  };
  ASSERT_TRUE(PostMessage(gui.hwnd, WM_USER, 0, 0));
  EXPECT_TRUE(WaitUntil([&] { return gui.Count(WM_USER + 2) == 1; }));
  worker.join();
  EXPECT_EQ(answer.load(), 42);
}

// Messages posted before the handler of the first opens a nested loop are
// delivered by that loop, each once and in the order they were posted; the
// outer delivery then goes on with none left over.
TEST(WinWindow, PostedMessagesQueuedBehindANestedLoopKeepTheirOrder) {
  Recorder gui;
  QEventLoop nested;
  gui.react = [&](UINT msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg == WM_USER && w == 0) {
      QTimer::singleShot(0, &nested, [&] { PostMessage(gui.hwnd, WM_USER + 1, 0, 0); });
      nested.exec();  // returns on WM_USER + 1, posted after the rest
    } else if (msg == WM_USER + 1) {
      nested.quit();
    }
    return 0;
  };
  for (WPARAM i = 0; i < 50; ++i) ASSERT_TRUE(PostMessage(gui.hwnd, WM_USER, i, 0));
  EXPECT_TRUE(WaitUntil([&] { return gui.Count(WM_USER + 1) == 1; }));
  QCoreApplication::processEvents();
  std::lock_guard lock(gui.mutex);
  std::vector<WPARAM> order;
  for (const MSG& m : gui.seen)
    if (m.message == WM_USER) order.push_back(m.wParam);
  ASSERT_EQ(order.size(), 50u);
  for (WPARAM i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(gui.seen.back().message, static_cast<UINT>(WM_USER + 1)) << "the late post comes after the earlier ones";
}

// Messages already queued follow the window as it stands when each one is
// delivered: after a handler replaces the procedure the next message goes to
// the new one; after a handler destroys the window the rest go nowhere.
TEST(WinWindow, QueuedMessagesMeetTheProcedureAndTheWindowAsTheyStandNow) {
  std::vector<std::string> calls;
  HWND hwnd = 0;
  WindowProc second = [&](HWND, UINT, WPARAM w, LPARAM) -> LRESULT {
    calls.push_back("second " + std::to_string(w));
    if (w == 2)
      DestroyWindow(hwnd);
    return 0;
  };
  hwnd = CreateMessageWindow("WinTestReplaced", "", [&](HWND h, UINT, WPARAM w, LPARAM) -> LRESULT {
    calls.push_back("first " + std::to_string(w));
    SetWindowProc(h, second);
    return 0;
  });
  for (WPARAM i = 0; i < 4; ++i) ASSERT_TRUE(PostMessage(hwnd, WM_USER, i, 0));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(hwnd); }));
  PumpMessages();
  EXPECT_EQ(calls, (std::vector<std::string>{"first 0", "second 1", "second 2"}));
  EXPECT_FALSE(PostMessage(hwnd, WM_USER, 9, 0));
}

// A synchronous wait of the system's kind: a loop that polls a flag and
// processes the pending events (Application->ProcessMessages) between polls.
TEST(WinWindow, APollingWaitDeliversPostedAndSentMessages) {
  Recorder gui;
  std::atomic<bool> answered{false};
  gui.react = [&](UINT msg, WPARAM w, LPARAM) -> LRESULT { return msg == WM_USER + 1 ? LRESULT(w) : 0; };
  std::thread worker([&] {
    PostMessage(gui.hwnd, WM_USER, 0, 0);
    answered = SendMessage(gui.hwnd, WM_USER + 1, 77, 0) == 77;
  });
  QElapsedTimer clock;
  clock.start();
  while (!answered && clock.elapsed() < 10000)
    QCoreApplication::processEvents();
  worker.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(gui.Count(WM_USER), 1u);
}

// The waiting thread of a cross-thread send keeps handling what is sent to
// its own windows: a GUI handler that sends back to the waiting worker's
// window does not deadlock.
TEST(WinWindow, SendersHandleMessagesSentToThemWhileTheyWait) {
  Recorder gui;
  std::atomic<HWND> workerWindow{0};
  gui.react = [&](UINT msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg == WM_USER + 3)
      return SendMessage(workerWindow, WM_USER + 4, w, 0) + 1;
    return 0;
  };
  std::atomic<LRESULT> answer{0};
  std::thread worker([&] {
    HWND own = CreateMessageWindow("WinTestWorker", "", [](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
      return msg == WM_USER + 4 ? static_cast<LRESULT>(w * 100) : 0;
    });
    workerWindow = own;
    answer = SendMessage(gui.hwnd, WM_USER + 3, 5, 0);
    DestroyWindow(own);
  });
  EXPECT_TRUE(WaitUntil([&] { return answer.load() != 0; }));
  worker.join();
  EXPECT_EQ(answer.load(), 501);
}

// Ten threads post and send to one window: every message arrives exactly
// once, and each thread's posts arrive in the order it posted them.
TEST(WinWindow, TenThreadsPostingAndSendingLoseNothingAndKeepOrder) {
  constexpr int kThreads = 10, kPerThread = 2000, kSendEvery = 50;
  Recorder gui;
  std::atomic<int> sendsAnswered{0};
  gui.react = [](UINT msg, WPARAM w, LPARAM) -> LRESULT { return msg == WM_USER + 1 ? static_cast<LRESULT>(w) : 0; };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const WPARAM tag = (WPARAM(t) << 32) | WPARAM(i);
        EXPECT_TRUE(PostMessage(gui.hwnd, WM_USER, tag, 0));
        if (i % kSendEvery == 0 && SendMessage(gui.hwnd, WM_USER + 1, tag, 0) == static_cast<LRESULT>(tag))
          ++sendsAnswered;
      }
    });
  }
  const std::size_t expectedSends = kThreads * (kPerThread / kSendEvery);
  EXPECT_TRUE(WaitUntil([&] {
    return gui.Count(WM_USER) == std::size_t(kThreads * kPerThread) && gui.Count(WM_USER + 1) == expectedSends;
  }, 60000));
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(sendsAnswered.load(), int(expectedSends));
  std::vector<int> next(kThreads, 0);
  std::lock_guard lock(gui.mutex);
  for (const auto& m : gui.seen) {
    if (m.message != WM_USER)
      continue;
    const int t = int(m.wParam >> 32), i = int(m.wParam & 0xFFFFFFFF);
    ASSERT_EQ(i, next[t]) << "thread " << t;
    ++next[t];
  }
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(next[t], kPerThread);
}

TEST(WinWindow, CopyDataAcrossThreadsArrivesWhole) {
  Recorder gui;
  std::vector<std::string> received;
  gui.react = [&](UINT msg, WPARAM, LPARAM l) -> LRESULT {
    if (msg != WM_COPYDATA)
      return 0;
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
    received.emplace_back(static_cast<const char*>(data->lpData), data->cbData);
    return static_cast<LRESULT>(data->dwData);
  };
  std::atomic<int> answers{0};
  std::thread worker([&] {
    std::string text = "line 1\r\nline 2";
    COPYDATASTRUCT data{3, static_cast<DWORD>(text.size()), text.data()};
    LRESULT result = 0;
    answers += SendMessage(gui.hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) == 3;
    answers += SendMessageTimeout(gui.hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), 10000, &result) &&
               result == 3;
  });
  EXPECT_TRUE(WaitUntil([&] { return received.size() == 2; }));
  worker.join();
  EXPECT_EQ(answers.load(), 2);
  EXPECT_EQ(received, (std::vector<std::string>{"line 1\r\nline 2", "line 1\r\nline 2"}));
}

// A thread that takes no messages holds a sender up only until the time-out;
// one that waits without a loop but handles sent messages answers.
TEST(WinWindow, SendsToAThreadOutsideAnyLoop) {
  std::atomic<HWND> window{0};
  std::atomic<bool> handleSent{false}, release{false};
  std::thread idle([&] {
    window = CreateMessageWindow("WinTestIdle", "", [](HWND, UINT, WPARAM w, LPARAM) -> LRESULT {
      return static_cast<LRESULT>(w + 1);
    });
    while (!release) {
      if (handleSent)
        HandleSentMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    DestroyWindow(window);
  });
  while (!window)
    std::this_thread::yield();
  LRESULT result = 7;
  EXPECT_FALSE(SendMessageTimeout(window, WM_USER, 0, 0, 100, &result));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(result, 0);
  handleSent = true;
  EXPECT_EQ(SendMessage(window, WM_USER, 9, 0), 10);
  release = true;
  idle.join();
}

TEST(WinWindow, HookSwallowsInputButLetsOtherMessagesPass) {
  Recorder r;
  std::vector<UINT> hooked;
  auto previous = SetMessageHook([&](MSG& msg, bool& handled) {
    hooked.push_back(msg.message);
    handled = IsInputMessage(msg.message);
  });
  for (UINT msg : {WM_KEYDOWN, WM_USER, WM_LBUTTONDOWN, WM_CLOSE})
    PostMessage(r.hwnd, msg, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return hooked.size() == 4; }));
  EXPECT_EQ(r.Count(WM_KEYDOWN), 0u);
  EXPECT_EQ(r.Count(WM_LBUTTONDOWN), 0u);
  EXPECT_EQ(r.Count(WM_USER), 1u);
  EXPECT_EQ(r.Count(WM_CLOSE), 1u);
  MSG key{r.hwnd, WM_KEYUP, 27, 0, 0};
  EXPECT_TRUE(RunMessageHook(key));
  SetMessageHook(previous);
  // Sent messages bypass the hook, as they do on the original system.
  SendMessage(r.hwnd, WM_KEYDOWN, 0, 0);
  EXPECT_EQ(r.Count(WM_KEYDOWN), 1u);
}

TEST(WinWindow, TimersFireOnTheLoop) {
  Recorder r;
  ASSERT_EQ(SetTimer(r.hwnd, 7, 10), 7u);
  EXPECT_TRUE(WaitUntil([&] { return r.Count(WM_TIMER) >= 2; }));
  {
    std::lock_guard lock(r.mutex);
    for (const auto& m : r.seen) {
      if (m.message == WM_TIMER) {
        EXPECT_EQ(m.wParam, 7u);
      }
    }
  }
  EXPECT_TRUE(KillTimer(r.hwnd, 7));
  EXPECT_FALSE(KillTimer(r.hwnd, 7));

  TTimer timer;
  int ticks = 0;
  timer.SetInterval(10);
  timer.SetOnTimer([&] {
    if (++ticks == 3)
      timer.SetEnabled(false);
  });
  EXPECT_TRUE(WaitUntil([&] { return ticks == 3; }));
  EXPECT_FALSE(timer.Enabled());
}

// A thread makes its window before it has an event loop (as the main thread
// may before the application object exists); its loop serves it afterwards.
TEST(WinWindow, AWindowMadeBeforeItsThreadHadALoopIsServedByIt) {
  std::atomic<int> got{0};
  std::thread late([&] {
    QEventLoop* loop = nullptr;
    const HWND hwnd = CreateMessageWindow("WinTestLate", "", [&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
      if (msg == WM_USER && ++got == 2)
        loop->quit();
      return 0;
    });
    EXPECT_TRUE(PostMessage(hwnd, WM_USER, 0, 0));  // queued while there is no loop
    QEventLoop ownLoop;                             // the thread's dispatcher starts here
    loop = &ownLoop;
    std::thread([hwnd] { PostMessage(hwnd, WM_USER, 0, 0); }).join();
    EXPECT_TRUE(IsWindow(hwnd));  // any call of the layer lets the loop serve the queue
    QTimer::singleShot(10000, &ownLoop, &QEventLoop::quit);
    ownLoop.exec();
    DestroyWindow(hwnd);
  });
  late.join();
  EXPECT_EQ(got.load(), 2);
}

TEST(WinWindow, WindowsOfAnEndedThreadGoAway) {
  HWND orphan = 0;
  std::thread([&] { orphan = CreateMessageWindow("WinTestOrphan", "", nullptr); }).join();
  EXPECT_FALSE(IsWindow(orphan));
  EXPECT_EQ(FindWindow("WinTestOrphan", std::nullopt), 0u);
}

} // namespace
} // namespace win
