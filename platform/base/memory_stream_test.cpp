/*
 * Exercises TMemoryStream through its own calls and the stream calls used with it (WriteBuffer,
 * ReadBuffer, SetPosition, CopyFrom). The tests cover seeking and reading near the end,
 * zero-filling of gaps, positions beyond 32 bits that allocate nothing, handing blocks over with
 * Swap, round trips through a file, and how SetSize differs from SetSizeUninitialized. Each test
 * builds its own streams, so no state passes from one test to the next.
 */
#include "platform/base/memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/base/exception.h"

namespace sys {
namespace {

TEST(MemoryStream, WriteSeekRead) {
  TMemoryStream stream;
  stream.WriteBuffer("hello world", 11);
  EXPECT_EQ(stream.Size(), 11);
  EXPECT_EQ(stream.Position(), 11);
  // From size 11, an offset of -5 from the end lands on 6, which leaves "world" to read.
  EXPECT_EQ(stream.Seek(-5, soEnd), 6);
  char buffer[8] = {};
  // Asking for 8 bytes with only 5 left returns 5: Read gives a short count instead of raising,
  // unlike ReadBuffer below.
  EXPECT_EQ(stream.Read(buffer, 8), 5);
  EXPECT_STREQ(buffer, "world");
  EXPECT_EQ(stream.Read(buffer, 8), 0);
  // Reading moved the position back to 11, so -11 from the current position returns to 0.
  stream.Seek(-11, soCurrent);
  EXPECT_EQ(std::memcmp(stream.Memory(), "hello", 5), 0);
  // A target below zero raises, while positions past the end are allowed.
  EXPECT_THROW(stream.Seek(-1, soBeginning), EStreamError);
}

TEST(MemoryStream, ShortReadRaises) {
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  stream.SetPosition(1);
  char buffer[4];
  try {
    // Position 1 of 3 leaves 2 bytes, so a ReadBuffer of 4 must raise instead of returning short.
    stream.ReadBuffer(buffer, 4);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.message(), "Stream read error");
  }
}

TEST(MemoryStream, WritingPastTheEndFillsWithZeros) {
  TMemoryStream stream;
  stream.SetPosition(4);
  stream.WriteBuffer("x", 1);
  EXPECT_EQ(stream.View(), std::string_view("\0\0\0\0x", 5));
  // Shrinking to 2 also pulls the position from 5 back to 2.
  stream.SetSize(2);
  EXPECT_EQ(stream.Position(), 2);
  // Growing back to 4 zero-fills bytes 2 and 3, so the cut 'x' does not come back.
  stream.SetSize(4);
  EXPECT_EQ(stream.View(), std::string_view("\0\0\0\0", 4));
  stream.Clear();
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Position(), 0);
}

TEST(MemoryStream, SizesBeyondFourGigabytesAreRepresentable) {
  TMemoryStream stream;
  // 2^33 + 7 needs more than 32 bits.
  const std::int64_t far = (std::int64_t{1} << 33) + 7;
  EXPECT_EQ(stream.Seek(far, soBeginning), far);  // no allocation until a write
  EXPECT_EQ(stream.Size(), 0);
  // The position is already far, so adding INT64_MAX overflows and Seek raises instead of
  // wrapping.
  EXPECT_THROW(stream.Seek(INT64_MAX, soCurrent), EStreamError);
  EXPECT_THROW(stream.Write("x", INT64_MAX), EWriteError);
}

TEST(MemoryStream, CopyFrom) {
  TMemoryStream source, target;
  std::string big(200000, '\0');
  // The byte differs from one position to the next, so a copy from the wrong offset would show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  source.WriteBuffer(big.data(), static_cast<std::int64_t>(big.size()));
  EXPECT_EQ(target.CopyFrom(source, 0), static_cast<std::int64_t>(big.size()));  // 0: all of it
  EXPECT_EQ(target.View(), big);
  source.SetPosition(10);
  target.Clear();
  // Position 10 and a count of 5 copy bytes 10 to 14, so a nonzero count starts at the source's
  // position.
  target.CopyFrom(source, 5);
  EXPECT_EQ(target.View(), big.substr(10, 5));
  // After the last copy the source sits at 15, so fewer bytes remain than asked and the read
  // raises.
  EXPECT_THROW(target.CopyFrom(source, static_cast<std::int64_t>(big.size())), EReadError);
}

TEST(MemoryStream, SwapHandsTheBlocksOverWithoutCopying) {
  TMemoryStream full, other;
  full.WriteBuffer("payload", 7);
  full.SetPosition(3);
  // Recorded to show that the block itself moves to the other stream rather than being copied.
  const void* block = full.Memory();
  const std::int64_t capacity = full.Capacity();
  EXPECT_GE(capacity, 7);

  full.Swap(other);  // with an empty stream
  EXPECT_EQ(other.Memory(), block);
  EXPECT_EQ(other.View(), "payload");
  EXPECT_EQ(other.Position(), 3);
  EXPECT_EQ(other.Capacity(), capacity);
  EXPECT_EQ(full.Memory(), nullptr);
  EXPECT_EQ(full.Size(), 0);
  EXPECT_EQ(full.Position(), 0);
  EXPECT_EQ(full.Capacity(), 0);

  full.WriteBuffer("xy", 2);  // both go on working on their own blocks
  other.Swap(full);
  EXPECT_EQ(full.View(), "payload");
  EXPECT_EQ(full.Position(), 3);
  EXPECT_EQ(other.View(), "xy");
  EXPECT_EQ(other.Position(), 2);
  other.WriteBuffer("z", 1);
  full.Seek(0, soEnd);
  full.WriteBuffer("!", 1);
  EXPECT_EQ(other.View(), "xyz");
  EXPECT_EQ(full.View(), "payload!");
  full.Swap(full);  // with itself: unchanged
  EXPECT_EQ(full.View(), "payload!");
  EXPECT_EQ(full.Position(), 8);
}

TEST(MemoryStream, FilesRoundTrip) {
  const auto file = std::filesystem::path(testing::TempDir()) / "memory_stream_test.bin";
  TMemoryStream stream;
  // A zero byte and 0xff are included, so the file path must carry the content as binary.
  stream.WriteBuffer("\x00\x01\x02\xff", 4);
  stream.SaveToFile(file);
  TMemoryStream back;
  back.LoadFromFile(file);
  EXPECT_EQ(back.View(), stream.View());
  EXPECT_EQ(back.Position(), 0);
  std::filesystem::remove(file);
  EXPECT_THROW(back.LoadFromFile(file), EFOpenError);
}

TEST(MemoryStream, GrowingWithoutZeroFillKeepsTheContentAndOnlyZeroFillingSetSizeClears) {
  TMemoryStream stream;
  stream.Reserve(100);
  EXPECT_GE(stream.Capacity(), 100);
  EXPECT_LT(stream.Capacity(), 8192);  // a short block does not take a whole page
  EXPECT_EQ(stream.Size(), 0);
  stream.WriteBuffer("abcdef", 6);
  stream.SetSizeUninitialized(3);  // shrinking: the position is clipped
  EXPECT_EQ(stream.Position(), 3);
  stream.SetSizeUninitialized(6);  // growing back inside the block keeps its bytes
  EXPECT_EQ(stream.View(), "abcdef");
  stream.SetSizeUninitialized(20000);  // growing past the block keeps the content
  EXPECT_EQ(stream.Size(), 20000);
  EXPECT_EQ(stream.View().substr(0, 6), "abcdef");
  EXPECT_EQ(stream.Position(), 3);
  // Cutting to 3 and growing to 6 zero-fills bytes 3 to 5, even though the block still held "def"
  // there.
  stream.SetSize(3);
  stream.SetSize(6);  // SetSize still zero-fills what it adds
  EXPECT_EQ(stream.View(), std::string_view("abc\0\0\0", 6));
  EXPECT_THROW(stream.SetSizeUninitialized(-1), EStreamError);
}

}  // namespace
}  // namespace sys
