/*
 * Encodes int32 values and counted texts on any sys::TStream and decodes them. Each reader checks
 * StreamRemaining first, so a short stream gives 0 or an empty text instead of a read past the
 * end. StreamReadText is the checked reader with its result dropped.
 */
#include "core/runtime/enhance_stream.h"

#include <bit>
#include <cstring>

namespace {

// Integers are copied as they lie in memory, so the machine's byte order is the stream's byte
// order.
static_assert(std::endian::native == std::endian::little, "the wire format is little-endian");

} // namespace

std::int64_t StreamRemaining(sys::TStream& stream) {
  const std::int64_t remaining = stream.Size() - stream.Position();
  return remaining > 0 ? remaining : 0;
}

sys::TStream& StreamWriteInt(sys::TStream& stream, std::int32_t value) {
  stream.WriteBuffer(&value, sizeof value);
  return stream;
}

sys::TStream& StreamWriteText(sys::TStream& stream, std::string_view text) {
  // The count includes the zero byte: "ab" writes 3, then a, b and 0.
  StreamWriteInt(stream, static_cast<std::int32_t>(text.size() + 1));
  stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  const char zero = '\0';
  stream.WriteBuffer(&zero, 1);
  return stream;
}

sys::TStream& StreamReadInt(sys::TStream& stream, std::int32_t& value) {
  value = 0;
  if (StreamRemaining(stream) >= 4)
    stream.ReadBuffer(&value, sizeof value);
  return stream;
}

bool StreamReadTextChecked(sys::TStream& stream, std::string& text) {
  text.clear();
  if (StreamRemaining(stream) < 4)
    return false;
  std::int32_t count = 0;
  StreamReadInt(stream, count);
  if (count <= 0)
    return true;
  // For count 3, all three bytes must remain: two are the text, and the third is the zero byte
  // that the Seek skips.
  if (StreamRemaining(stream) < count)
    return false;
  text.resize(static_cast<std::size_t>(count - 1));
  if (count > 1)
    stream.ReadBuffer(text.data(), count - 1);
  stream.Seek(1, sys::soCurrent); // the zero byte, not looked at
  return true;
}

sys::TStream& StreamReadText(sys::TStream& stream, std::string& text) {
  StreamReadTextChecked(stream, text);
  return stream;
}

std::vector<char> StreamToBuffer(sys::TStream& stream) {
  const std::int64_t position = stream.Position();
  std::vector<char> buffer(static_cast<std::size_t>(stream.Size()));
  stream.SetPosition(0);
  if (!buffer.empty())
    stream.ReadBuffer(buffer.data(), static_cast<std::int64_t>(buffer.size()));
  stream.SetPosition(position);
  return buffer;
}
