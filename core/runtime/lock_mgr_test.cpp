/*
 * Tests the 47-lock, multiplier-37 table: key-to-index mapping, refusal of out-of-range indexes,
 * and re-entry of nested guards on one thread.
 */
#include "core/runtime/lock_mgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/runtime/vx_exception.h"

namespace {

class LockTable : public ::testing::Test {
protected:
  std::uint32_t IndexOf(TvxLock* lock) {
    for (std::uint32_t i = 0; i < table.Count(); ++i)
      if (table.Get(i) == lock)
        return i;
    // No slot matched; UINT32_MAX can never equal an expected index below 47.
    return UINT32_MAX;
  }
  TvxLockMgr table{47, 37};
};

TEST_F(LockTable, IntegerKeysTakeTheRemainder) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 0}, {47, 0}, {48, 1}, {4294967295u, 41}};
  for (const auto& [key, index] : cases)
    EXPECT_EQ(IndexOf(table.GetLock(key)), index) << "key " << key;
}

TEST_F(LockTable, TextKeysHashByUnsignedBytes) {
  const std::pair<std::string, std::uint32_t> cases[] = {
      {"", 0}, {"a", 3}, {"ab", 21}, {"\xFF", 20}, {std::string("a\0b", 3), 3}};
  for (const auto& [key, index] : cases)
    EXPECT_EQ(IndexOf(table.GetLock(key)), index) << "key '" << key << "'";
}

TEST_F(LockTable, IndexBeyondTheTableIsRefused) {
  EXPECT_NE(table.Get(46), nullptr);
  try {
    table.Get(47);
    FAIL() << "no exception";
  } catch (const TvxException& e) {
    EXPECT_EQ(e.message(), "Key too large");
    EXPECT_EQ(e.Location(), "TvxLockMgr::Get()");
    EXPECT_EQ(e.ErrorCode(), 0);
  }
}

TEST(Lock, NestedGuardsOfOneThreadDoNotBlockAndReleaseAtTheLast) {
  TvxLock lock;
  std::atomic<bool> entered{false};
  std::thread other;
  {
    TvxAutoLock outer(lock);
    {
      TvxAutoLock inner(&lock);
    }
    other = std::thread([&] {
      TvxAutoLock guard(lock);
      entered = true;
    });
    // Still held by the outer guard: the other thread waits.
    EXPECT_FALSE(entered.load());
  }
  // Joined only after the outer guard has released the lock; before that, the thread could not
  // enter.
  other.join();
  EXPECT_TRUE(entered.load());
}

} // namespace
