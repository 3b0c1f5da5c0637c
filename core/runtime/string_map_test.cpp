/*
 * Tests the counted stream helpers, the byte form of a saved map and matrix, the key order, and
 * loading from truncated or oversized counts. Expected bytes are built by hand from Int32 and
 * Counted and compared with what SaveToStream writes. Each truncated case checks three things: the
 * load fails, it ends quickly, and it keeps only whole pairs.
 */
#include "core/runtime/string_map.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::string_literals;

// The value's four bytes in the machine's own byte order.
std::string Int32(std::int32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }
// The count is the length plus one for the trailing zero byte; for example "k" gives Int32(2),
// 'k', '\0', six bytes in all.
std::string Counted(const std::string& text) { return Int32(static_cast<std::int32_t>(text.size() + 1)) + text + '\0'; }

// A stream holding bytes, positioned at 0.
struct StreamOf : TvxEnhanceStream {
  explicit StreamOf(const std::string& bytes) {
    WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    // Rewound after writing so that reads start at the first byte.
    SetPosition(0);
  }
};

std::string Saved(const TvxStringMap& map) {
  TvxEnhanceStream stream;
  map.SaveToStream(stream);
  return std::string(stream.View());
}

TEST(StreamFunctions, CountedTextsAndIntegersChain) {
  TvxEnhanceStream stream;
  // Each write returns the stream, so the calls chain; the empty text still takes a count of 1 and
  // its zero byte.
  StreamWriteText(StreamWriteInt(stream, 7), "");
  StreamWriteText(stream, "ab");
  EXPECT_EQ(std::string(stream.View()), Int32(7) + Int32(1) + '\0' + Int32(3) + "ab" + '\0');
  stream.SetPosition(0);
  std::int32_t value = 0;
  std::string empty = "x";
  std::string text;
  StreamReadText(StreamReadText(StreamReadInt(stream, value), empty), text);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(empty, "");
  EXPECT_EQ(text, "ab");
  // Fewer than 4 bytes left: 0 and nothing consumed.
  StreamOf short_stream("\x05\0\0"s);
  StreamReadInt(short_stream, value);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(short_stream.Position(), 0);
}

TEST(StreamFunctions, StreamToBufferCopiesFromTheStartAndRestoresThePosition) {
  StreamOf stream("hello");
  stream.SetPosition(3);
  std::vector<char> buffer = StreamToBuffer(stream);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "hello");
  EXPECT_EQ(stream.Position(), 3);
}

TEST(StringMap, OnePairIsSixteenBytes) {
  TvxStringMap map;
  map.Items()["a"] = "1";
  const std::string bytes = Saved(map);
  // 16 = 4 for the count + (4 + 2) for "a" + (4 + 2) for "1".
  EXPECT_EQ(bytes.size(), 16u);
  EXPECT_EQ(bytes, Int32(1) + Int32(2) + "a" + '\0' + Int32(2) + "1" + '\0');
}

TEST(StringMap, EmptyMapAndMatrixAreFourBytes) {
  EXPECT_EQ(Saved(TvxStringMap()), Int32(0));
  TvxStringMatrix matrix;
  std::vector<char> buffer = matrix.SaveToBuffer();
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), Int32(0));
}

TEST(StringMap, LaterValueOfARepeatedKeyWins) {
  StreamOf stream(Int32(2) + Counted("a") + Counted("1") + Counted("a") + Counted("2"));
  TvxStringMap map(stream);
  ASSERT_EQ(map.Items().size(), 1u);
  EXPECT_EQ(map.Items().at("a"), "2");
  // The saved count of 1 shows the repeated key was merged, not stored twice.
  EXPECT_EQ(Saved(map).substr(0, 4), Int32(1));
}

TEST(StringMap, KeysComeOutInUnsignedByteOrder) {
  TvxStringMap map;
  // std::string compares bytes as unsigned, so 0x80 sorts after every letter, and "a" precedes
  // "ab" because it is a prefix of it.
  for (const char* key : {"b", "\x80x", "ab", "a", "B"})
    map.Items()[key] = "v";
  StreamOf stream(Saved(map));
  std::int32_t count = 0;
  StreamReadInt(stream, count);
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) {
    std::string key;
    std::string value;
    StreamReadText(StreamReadText(stream, key), value);
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab", "b", "\x80x"}));
}

struct TruncatedCase {
  const char* name;
  std::string bytes;
  std::size_t pairs; // pairs kept
};

class StringMapTruncated : public ::testing::TestWithParam<TruncatedCase> {};

TEST_P(StringMapTruncated, StopsWithoutInventingPairs) {
  StreamOf stream(GetParam().bytes);
  TvxStringMap map;
  // A pair set beforehand; since the load clears first, it never counts among the pairs kept.
  map.Items()["old"] = "x";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(map.LoadFromStream(stream));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)); // no 2^31-step loop
  EXPECT_EQ(map.Items().size(), GetParam().pairs);
  // A failed read must not leave a pair with an empty key behind.
  EXPECT_EQ(map.Items().count(""), 0u);
}

// SecondPairCut has 7 bytes left for its second pair, fewer than 8, so it keeps 1 pair.
// ValuePastEnd has enough bytes for the key, but its value claims 50 bytes with only 5 present, so
// it keeps 0. NoCount holds 2 bytes, fewer than the 4 a count needs.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringMapTruncated,
    ::testing::Values(TruncatedCase{"CountThreeNoData", Int32(3), 0},
                      TruncatedCase{"CountMaxFourBytes", Int32(0x7FFFFFFF) + "abcd", 0},
                      TruncatedCase{"SecondPairCut", Int32(2) + Counted("k") + Counted("v") + Counted("k2"), 1},
                      TruncatedCase{"ValuePastEnd", Int32(1) + Counted("k") + Int32(50) + "short", 0},
                      TruncatedCase{"NoCount", "\x01\0"s, 0}),
    [](const ::testing::TestParamInfo<TruncatedCase>& info) { return std::string(info.param.name); });

TEST(StringMatrix, SaveToBufferIsTheCountAndTheMapsInOrder) {
  TvxStringMatrix matrix;
  matrix.Add().Items()["id"] = "1";
  matrix.Add().Items()["name"] = "帐套";
  std::vector<char> buffer = matrix.SaveToBuffer();
  TvxStringMap first;
  first.Items()["id"] = "1";
  TvxStringMap second;
  second.Items()["name"] = "帐套";
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), Int32(2) + Saved(first) + Saved(second));
}

TEST(StringMatrix, LoadReadsTheWholeSourceFromItsFirstByte) {
  TvxStringMatrix written;
  written.Add().Items()["a"] = "1";
  written.Add();
  std::vector<char> buffer = written.SaveToBuffer();
  StreamOf source(std::string(buffer.begin(), buffer.end()));
  // A position away from the start shows that the load ignores it.
  source.SetPosition(5);

  TvxStringMatrix matrix;
  ASSERT_TRUE(matrix.LoadFromStream(source));
  EXPECT_EQ(source.Position(), source.Size());
  ASSERT_EQ(matrix.Count(), 2);
  EXPECT_EQ(matrix.Map(0).Items().at("a"), "1");
  EXPECT_TRUE(matrix.Map(1).Items().empty());
  // Loading again replaces the content.
  source.SetPosition(0);
  // The second load replaces the two maps instead of adding to them.
  ASSERT_TRUE(matrix.LoadFromStream(source));
  EXPECT_EQ(matrix.Count(), 2);
}

TEST(StringMatrix, HugeMapCountEndsTheParseAtOnce) {
  // After the count, 8 bytes form two empty maps (count 0 each); the third map then finds 0 bytes,
  // fewer than 4.
  StreamOf stream(Int32(0x7FFFFFFF) + Int32(0) + Int32(0));
  TvxStringMatrix matrix;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(matrix.ParseStream(stream));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(matrix.Count(), 2); // the two empty maps that are there
}

TEST(StringMatrix, NegativeCountIsAnEmptyList) {
  StreamOf stream(Int32(-1));
  TvxStringMatrix matrix;
  matrix.Add();
  // A count of -1 skips the loop and returns true, and the map added earlier is gone because
  // ParseStream clears first.
  EXPECT_TRUE(matrix.ParseStream(stream));
  EXPECT_EQ(matrix.Count(), 0);
}

} // namespace
