#include "platform/win/posted_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace win::detail {
namespace {

MSG Numbered(WPARAM n) { return MSG{1, 0x400, n, 0, 0}; }

// Takes what is there now, in order.
std::vector<WPARAM> TakeAll(PostedQueue& queue) {
  std::vector<WPARAM> taken;
  while (const MSG* msg = queue.Front()) {
    taken.push_back(msg->wParam);
    queue.Pop();
  }
  return taken;
}

// Pushes and takes in uneven runs, so that the reader crosses blocks, leaves
// some behind and comes back to blocks made again from read ones.
TEST(PostedQueue, KeepsTheOrderAcrossBlocksAndReusedBlocks) {
  PostedQueue queue;
  EXPECT_EQ(queue.Front(), nullptr);
  WPARAM pushed = 0, expected = 0;
  for (const WPARAM run : {1, 700, 3, 1500, 2048, 5}) {
    for (WPARAM i = 0; i < run; ++i)
      ASSERT_TRUE(queue.Push(Numbered(pushed++)));
    EXPECT_EQ(queue.End(), pushed);
    // Leave the last few of each run for the next round.
    const WPARAM take = run > 4 ? run - 4 : run;
    for (WPARAM i = 0; i < take; ++i) {
      const MSG* msg = queue.Front();
      ASSERT_NE(msg, nullptr);
      ASSERT_EQ(msg->wParam, expected++);
      queue.Pop();
    }
  }
  for (const WPARAM n : TakeAll(queue))
    ASSERT_EQ(n, expected++);
  EXPECT_EQ(expected, pushed);
  EXPECT_EQ(queue.Position(), pushed);
}

// A reader that has stopped makes posts fail at the limit, not the process
// grow; once it has read on, posts are taken again.
TEST(PostedQueue, RefusesPostsBeyondTheLimitUntilTheReaderReadsOn) {
  PostedQueue queue;
  for (std::uint64_t i = 0; i < PostedQueue::kLimit; ++i)
    ASSERT_TRUE(queue.Push(Numbered(i)));
  EXPECT_FALSE(queue.Push(Numbered(0)));
  for (int i = 0; i < 2000; ++i) {
    ASSERT_NE(queue.Front(), nullptr);
    queue.Pop();
  }
  queue.Front();
  EXPECT_TRUE(queue.Push(Numbered(PostedQueue::kLimit)));
  EXPECT_EQ(TakeAll(queue).size(), PostedQueue::kLimit - 2000 + 1);
}

// Several posters and a reader at once: each poster's messages come out
// once, in the order it pushed them.
TEST(PostedQueue, ConcurrentPostersLoseNothingAndKeepTheirOwnOrder) {
  constexpr int kPosters = 4, kEach = 20000;
  PostedQueue queue;
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p)
    posters.emplace_back([&queue, p] {
      for (int i = 0; i < kEach; ++i)
        while (!queue.Push(Numbered((WPARAM(p) << 32) | WPARAM(i))))
          std::this_thread::yield();
    });
  std::vector<int> next(kPosters, 0);
  for (int taken = 0; taken < kPosters * kEach;) {
    const MSG* msg = queue.Front();
    if (!msg) {
      std::this_thread::yield();
      continue;
    }
    const int p = int(msg->wParam >> 32), i = int(msg->wParam & 0xFFFFFFFF);
    EXPECT_EQ(i, next[p]) << "poster " << p;
    next[p] = i + 1;
    queue.Pop();
    ++taken;
  }
  for (auto& poster : posters)
    poster.join();
  EXPECT_EQ(queue.Front(), nullptr);
}

} // namespace
} // namespace win::detail
