/*
 * Encodes bytes to standard Base64 and decodes it back, in three forms each: into a caller's
 * buffer, into a std::string, and between ranges of sys::TStream objects a piece at a time. Every
 * decoding path goes through DecodeGroups, which checks each four-character group against a decode
 * table built at compile time; the string and stream forms raise on its -1, and the buffer form
 * answers 0. The stream forms first clip the requested range with StreamRange. They then run the
 * buffer encoder or DecodeGroups on fixed-size pieces, so the output matches what one call over
 * the whole range would give.
 */
#include "tools/automation/base64.h"

#include <array>
#include <vector>

#include "platform/base/exception.h"
#include "platform/base/stream.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Markers for the decode table. A real alphabet digit is 0 to 63, so any value with either of the
// top two bits set is a marker, and DecodeGroups can test four lookups with a single OR.
constexpr std::uint8_t kBad = 0xFF;
constexpr std::uint8_t kPad = 0xFE;

constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kBad;
  // Each alphabet character maps to its index. The cast through unsigned char keeps the table
  // index from going negative.
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  t['='] = kPad;
  return t;
}
constexpr auto kDecode = MakeDecodeTable();

// Decodes `groups` whole groups; `last` says whether the final group is the
// last whole group of the text, the only place "=" may stand. Returns the
// bytes written, or -1 for malformed text.
std::int64_t DecodeGroups(const unsigned char* s, std::size_t groups, bool last, unsigned char* out) {
  unsigned char* o = out;
  // With last set, the final group is kept out of the loop because only it may hold "="; e.g. 3
  // groups with last gives 2 plain groups plus one checked on its own. With zero groups, plain
  // stays 0 and nothing is read.
  const std::size_t plain = (last && groups > 0) ? groups - 1 : groups;
  for (std::size_t g = 0; g < plain; ++g, s += 4) {
    const std::uint32_t a = kDecode[s[0]], b = kDecode[s[1]], c = kDecode[s[2]], d = kDecode[s[3]];
    if ((a | b | c | d) & 0xC0) return -1;  // kBad and kPad both have the high bits set
    // Four 6-bit digits make 24 bits, split into three bytes; e.g. "Zm9v" gives 25, 38, 61, 47,
    // which is 0x666F6F, "foo".
    const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    o[0] = static_cast<unsigned char>(v >> 16);
    o[1] = static_cast<unsigned char>(v >> 8);
    o[2] = static_cast<unsigned char>(v);
    o += 3;
  }
  if (plain == groups) return o - out;
  const std::uint32_t a = kDecode[s[0]], b = kDecode[s[1]], c = kDecode[s[2]], d = kDecode[s[3]];
  if ((a | b) & 0xC0) return -1;
  // Two pads leave one byte, made from a's 6 bits and b's top 2; e.g. "Zg==" gives 25<<2 | 32>>4 =
  // 102, "f". An "=" in the third place followed by a digit is refused.
  if (c == kPad) {
    if (d != kPad) return -1;
    *o++ = static_cast<unsigned char>((a << 2) | (b >> 4));
    return o - out;
  }
  if (c & 0xC0) return -1;
  // One pad leaves two bytes from three digits; c's low 2 bits fall outside them.
  if (d == kPad) {
    const std::uint32_t v = (a << 18) | (b << 12) | (c << 6);
    *o++ = static_cast<unsigned char>(v >> 16);
    *o++ = static_cast<unsigned char>(v >> 8);
    return o - out;
  }
  if (d & 0xC0) return -1;
  const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
  *o++ = static_cast<unsigned char>(v >> 16);
  *o++ = static_cast<unsigned char>(v >> 8);
  *o++ = static_cast<unsigned char>(v);
  return o - out;
}

// Raised by the string and stream decoders whenever DecodeGroups answers -1.
[[noreturn]] void RaiseMalformed() { throw sys::EConvertError("Base64 文本无效"); }

// The byte range [position, position + count) of a stream, or nothing.
bool StreamRange(sys::TStream& input, std::int64_t position, std::int64_t& count) {
  const std::int64_t size = input.Size();
  if (position < 0 || position >= size) return false;
  // A count of zero or less, or one reaching past the end, becomes the rest of the stream; e.g.
  // size 10, position 7, count 100 gives 3. The position is set here, so callers read straight
  // from it.
  if (count <= 0 || count > size - position) count = size - position;
  input.SetPosition(position);
  return true;
}

}  // namespace

// (n + 2) / 3 rounds up to whole groups; e.g. n = 4 gives 2 groups, 8 characters.
std::size_t Base64EncodeBufSize(std::size_t n) { return (n + 2) / 3 * 4; }

std::size_t Base64Encode(const void* source, std::size_t length, char* target) {
  const auto* s = static_cast<const unsigned char*>(source);
  char* o = target;
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const std::uint32_t v = (std::uint32_t(s[i]) << 16) | (std::uint32_t(s[i + 1]) << 8) | s[i + 2];
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
    o += 4;
  }
  // One or two bytes are left over: the missing bytes count as zero and the unused places become
  // "="; one byte gives two digits and "==", two bytes give three digits and "=".
  if (const std::size_t rest = length - i; rest > 0) {
    const std::uint32_t v = (std::uint32_t(s[i]) << 16) | (rest == 2 ? std::uint32_t(s[i + 1]) << 8 : 0);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
    o += 4;
  }
  return static_cast<std::size_t>(o - target);
}

std::string Base64Encode(const void* source, std::size_t length) {
  std::string out(Base64EncodeBufSize(length), '\0');
  out.resize(Base64Encode(source, length, out.data()));
  return out;
}

std::int64_t Base64Encode(sys::TStream& input, sys::TStream& output, std::int64_t position, std::int64_t count) {
  if (!StreamRange(input, position, count)) return 0;
  // kBase64EncodePiece is a multiple of 3, so every full piece ends on a group boundary and only
  // the final, shorter piece can produce "=".
  std::vector<char> in(kBase64EncodePiece);
  std::vector<char> out(Base64EncodeBufSize(kBase64EncodePiece));
  std::int64_t written = 0;
  while (count > 0) {
    const std::int64_t want = std::min(count, kBase64EncodePiece);
    input.ReadBuffer(in.data(), want);
    const std::size_t n = Base64Encode(in.data(), static_cast<std::size_t>(want), out.data());
    output.WriteBuffer(out.data(), static_cast<std::int64_t>(n));
    written += static_cast<std::int64_t>(n);
    count -= want;
  }
  return written;
}

std::string StrToBase64(std::string_view text) { return Base64Encode(text.data(), text.size()); }

// A trailing partial group gets no room, as DecodeGroups never reads it.
std::size_t Base64DecodeBufSize(const char*, std::size_t length) { return length / 4 * 3; }

std::size_t Base64Decode(const char* source, std::size_t length, void* target) {
  // length / 4 drops any trailing partial group, and the whole text counts as last, so "=" is
  // accepted only in its final whole group.
  const std::int64_t n = DecodeGroups(reinterpret_cast<const unsigned char*>(source), length / 4, true,
                                      static_cast<unsigned char*>(target));
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

std::string Base64Decode(const char* source, std::size_t length) {
  std::string out(Base64DecodeBufSize(source, length), '\0');
  const std::int64_t n = DecodeGroups(reinterpret_cast<const unsigned char*>(source), length / 4, true,
                                      reinterpret_cast<unsigned char*>(out.data()));
  if (n < 0) RaiseMalformed();
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::int64_t Base64Decode(sys::TStream& input, sys::TStream& output, std::int64_t position, std::int64_t count) {
  if (!StreamRange(input, position, count)) return 0;
  // Characters after the last whole group of the range are never read.
  std::int64_t groups_left = count / 4;
  std::vector<char> in(kBase64DecodePiece);
  std::vector<unsigned char> out(kBase64DecodePiece / 4 * 3);
  std::int64_t written = 0;
  while (groups_left > 0) {
    // Only the piece that uses up groups_left is passed as last, so padding that ends an earlier
    // piece is refused.
    const std::int64_t groups = std::min(groups_left, kBase64DecodePiece / 4);
    input.ReadBuffer(in.data(), groups * 4);
    groups_left -= groups;
    const std::int64_t n = DecodeGroups(reinterpret_cast<const unsigned char*>(in.data()),
                                        static_cast<std::size_t>(groups), groups_left == 0, out.data());
    if (n < 0) RaiseMalformed();
    // Each piece is written as soon as it decodes, so an exception from a later piece leaves the
    // earlier bytes in output.
    output.WriteBuffer(out.data(), n);
    written += n;
  }
  return written;
}

std::string Base64ToStr(std::string_view text) { return Base64Decode(text.data(), text.size()); }
