/*
 * Tests the process environment helpers and the debug-output capture: setting, reading, deleting
 * and refusing names, whole values under concurrent writers and readers, and capture of lines from
 * every thread and across nested scopes. Each test that sets a variable deletes it at the end, so
 * later tests start without it.
 */
#include "platform/base/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/base/debug_output.h"

namespace sys {
namespace {

TEST(Environment, SetGetAndMirror) {
  ASSERT_TRUE(SetEnvText("KW_BASE_TEST_VALUE", "数据=1"));
  EXPECT_EQ(GetEnvText("KW_BASE_TEST_VALUE"), "数据=1");
  EXPECT_STREQ(std::getenv("KW_BASE_TEST_VALUE"), "数据=1");  // mirrored to the process
  ASSERT_TRUE(SetEnvText("KW_BASE_TEST_VALUE", ""));
  // An empty value still counts as set: FindEnvText tells it apart from a missing variable, which
  // GetEnvText also shows as "".
  EXPECT_EQ(FindEnvText("KW_BASE_TEST_VALUE"), std::optional<std::string>(""));
  EXPECT_TRUE(DeleteEnvText("KW_BASE_TEST_VALUE"));
  EXPECT_EQ(FindEnvText("KW_BASE_TEST_VALUE"), std::nullopt);
  EXPECT_EQ(GetEnvText("KW_BASE_TEST_VALUE"), "");
}

TEST(Environment, InvalidNamesAreRefused) {
  EXPECT_FALSE(SetEnvText("", "x"));
  EXPECT_FALSE(SetEnvText("A=B", "x"));
  // The name's second byte is a NUL, which a C string cannot carry, so it is refused like "=".
  EXPECT_FALSE(SetEnvText(std::string_view("A\0B", 3), "x"));
  EXPECT_EQ(FindEnvText("A=B"), std::nullopt);
}

// Values are whole: a reader never sees a mix of two writers' values.
TEST(Environment, ConcurrentWritersAndReaders) {
  const std::string a(300, 'a'), b(300, 'b');
  std::vector<std::thread> threads;
  std::atomic<bool> torn{false};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // Only the two even-numbered threads write; the odd ones only read. (i + t) % 4 makes each
        // writer write a once every four rounds and b otherwise.
        if (t % 2 == 0) SetEnvText("KW_BASE_TEST_RACE", (i + t) % 4 == 0 ? a : b);
        const std::string v = GetEnvText("KW_BASE_TEST_RACE");
        // Empty means no writer has run yet; any other value must be exactly one of the two
        // 300-character strings.
        if (!v.empty() && v != a && v != b) torn = true;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(torn);
  DeleteEnvText("KW_BASE_TEST_RACE");
}

TEST(DebugOutput, CaptureSeesEveryThread) {
  ScopedDebugCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i)
        OutputDebugString("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (std::thread& thread : threads) thread.join();
  // Four threads of 50 lines each give 200 lines, none lost.
  EXPECT_EQ(capture.Lines().size(), 200u);
  EXPECT_TRUE(capture.Contains("thread 3 line 49"));
}

TEST(DebugOutput, CapturesNestAndRestore) {
  ScopedDebugCapture outer;
  {
    ScopedDebugCapture inner;
    OutputDebugString("inner");
    EXPECT_EQ(inner.Lines(), std::vector<std::string>{"inner"});
  }
  // The inner capture took "inner" away from the outer one, and once it ended the outer one
  // receives lines again, so outer holds only "outer".
  OutputDebugString("outer");
  EXPECT_EQ(outer.Lines(), std::vector<std::string>{"outer"});
}

}  // namespace
}  // namespace sys
