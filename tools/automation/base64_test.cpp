/*
 * Checks the Base64 functions against the RFC 4648 examples, the buffer size rules, the handling
 * of trailing partial groups and malformed text, and the stream forms at and around their piece
 * sizes. StreamEncode and StreamDecode copy a string into a memory stream, run the stream function
 * and read the output back. StreamEncode also checks that the count it gets back equals the length
 * of the text written. Bytes gives seeded pseudo-random data, so a failing case repeats with the
 * same input.
 */
#include "tools/automation/base64.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/base/exception.h"
#include "platform/base/memory_stream.h"

namespace {

// Each mt19937 output is cut down to a char; the same seed always gives the same bytes.
std::string Bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

std::string StreamEncode(const std::string& data, std::int64_t position, std::int64_t count) {
  sys::TMemoryStream in, out;
  in.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
  const std::int64_t n = Base64Encode(in, out, position, count);
  out.SetPosition(0);
  std::string text = out.ReadAll();
  EXPECT_EQ(n, static_cast<std::int64_t>(text.size()));
  return text;
}

// With the defaults, position 0 and count 0 mean the whole stream is decoded.
std::string StreamDecode(const std::string& text, std::int64_t position = 0, std::int64_t count = 0) {
  sys::TMemoryStream in, out;
  in.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  Base64Decode(in, out, position, count);
  out.SetPosition(0);
  return out.ReadAll();
}

struct Vector {
  const char* plain;
  const char* encoded;
};

TEST(Base64, Rfc4648VectorsBothWays) {
  const Vector vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                            {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& v : vectors) {
    EXPECT_EQ(StrToBase64(v.plain), v.encoded) << v.plain;
    EXPECT_EQ(Base64ToStr(v.encoded), v.plain) << v.encoded;
    EXPECT_EQ(StreamEncode(v.plain, 0, 0), v.encoded) << v.plain;
  }
  // These bytes make the first two digits 62 and 63, so both "+" and "/" are covered.
  EXPECT_EQ(StrToBase64(std::string("\xFB\xFF\x00", 3)), "+/8A");
}

TEST(Base64, BufferSizes) {
  EXPECT_EQ(Base64EncodeBufSize(0), 0u);
  EXPECT_EQ(Base64EncodeBufSize(1), 4u);
  EXPECT_EQ(Base64EncodeBufSize(3), 4u);
  EXPECT_EQ(Base64EncodeBufSize(4), 8u);
  // Room for the whole groups, never less than what is written.
  EXPECT_EQ(Base64DecodeBufSize("Zm9v", 4), 3u);
  EXPECT_EQ(Base64DecodeBufSize("Zg==", 4), 3u);
  // Five characters hold one whole group, so the room is 3 bytes.
  EXPECT_EQ(Base64DecodeBufSize("Zm9vY", 5), 3u);
}

TEST(Base64, PartialTrailingGroupIsIgnored) {
  EXPECT_EQ(Base64ToStr("Zm9vYg"), "foo");
  EXPECT_EQ(Base64ToStr("Zm9"), "");
  // The lone "Z" after the padded group is dropped before checking, so the "=" still sits in the
  // last whole group.
  EXPECT_EQ(Base64ToStr("Zg==Z"), "f");
}

TEST(Base64, MalformedTextIsRefusedByEveryForm) {
  // Covers a character outside the alphabet, a blank, a digit after "=", too many pads, padding
  // before another group, a line break and non-ASCII bytes.
  const char* malformed[] = {"Zm9v!A==", "Zm 9v", "Zg=a", "Z===", "====", "Zg==Zm9v", "Zm=v",
                             "Zm9v\nZm9v", "\xC3\xA9\xC3\xA9"};
  for (const std::string text : malformed) {
    EXPECT_THROW(Base64ToStr(text), sys::EConvertError) << text;
    EXPECT_THROW(StreamDecode(text), sys::EConvertError) << text;
    // One byte more than the decoder needs, so a result other than 0 would fit.
    std::string target(Base64DecodeBufSize(text.data(), text.size()) + 1, 'x');
    EXPECT_EQ(Base64Decode(text.data(), text.size(), target.data()), 0u) << text;
  }
}

TEST(Base64, StreamEncoderRangesAndPieceBoundaries) {
  // Two full pieces plus five bytes, so the counts below land one before, on and one past a piece
  // edge, and the full length ends in a short piece.
  const std::string data = Bytes(2 * kBase64EncodePiece + 5, 1);
  for (const std::size_t n : {std::size_t(kBase64EncodePiece - 1), std::size_t(kBase64EncodePiece),
                              std::size_t(kBase64EncodePiece + 1), data.size()}) {
    EXPECT_EQ(StreamEncode(data, 0, static_cast<std::int64_t>(n)), Base64Encode(data.data(), n)) << n;
  }
  EXPECT_EQ(StreamEncode(data, 7, 0), Base64Encode(data.data() + 7, data.size() - 7));
  // A count past the end is clipped to the rest of the data.
  EXPECT_EQ(StreamEncode(data, 7, 1 << 30), Base64Encode(data.data() + 7, data.size() - 7));
  // A negative position and a position equal to the size both give empty output.
  EXPECT_EQ(StreamEncode(data, -1, 10), "");
  EXPECT_EQ(StreamEncode(data, static_cast<std::int64_t>(data.size()), 10), "");
}

TEST(Base64, StreamDecoderPieceBoundaries) {
  for (const std::size_t chars : {std::size_t(kBase64DecodePiece - 4), std::size_t(kBase64DecodePiece),
                                  std::size_t(kBase64DecodePiece + 4), std::size_t(3 * kBase64DecodePiece)}) {
    // Ends in "=" so the padding sits in the last group of the last piece.
    const std::string data = Bytes(chars / 4 * 3 - 1, static_cast<unsigned>(chars));
    // chars / 4 * 3 - 1 bytes encode to exactly chars characters ending in one "="; e.g. 8192
    // characters come from 6143 bytes, 2048 groups.
    const std::string text = StrToBase64(data);
    ASSERT_EQ(text.size(), chars);
    EXPECT_EQ(StreamDecode(text), data) << chars;
    // "QQ" is a partial group, so it is dropped and the result is unchanged.
    EXPECT_EQ(StreamDecode(text + "QQ"), data) << chars;  // partial group at the end
  }
  // Padding that ends the first piece of a longer text is inside the text.
  std::string text = StrToBase64(Bytes(kBase64DecodePiece / 4 * 3 - 1, 3)) + "Zm9v";
  // The first part is exactly one decoder piece and ends in "=", but that piece is not the last,
  // so the decoder must raise.
  EXPECT_THROW(StreamDecode(text), sys::EConvertError);
  // A range of the input: the groups inside it.
  EXPECT_EQ(StreamDecode("xxxxZm9vYmFy", 4, 4), "foo");
}

TEST(Base64, RoundTripOfEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // Dropping 0 to 7 bytes from the end covers every remainder modulo 3 while keeping most byte
  // values in play.
  for (std::size_t n = 0; n < 8; ++n) {
    const std::string s = all.substr(0, all.size() - n);
    EXPECT_EQ(Base64ToStr(StrToBase64(s)), s);
  }
}

}  // namespace
