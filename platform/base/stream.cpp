/*
 * Non-virtual TStream helpers built only on Read, Write and Seek: exact reads and writes that
 * raise on short transfers, a chunked copy, and reading the rest.
 */
#include "platform/base/stream.h"

#include <algorithm>
#include <vector>

#include "platform/base/exception.h"

namespace sys {

std::int64_t TStream::Size() {
  const std::int64_t position = Seek(0, soCurrent);
  const std::int64_t size = Seek(0, soEnd);
  // Restores the position the seek to the end moved.
  Seek(position, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) {
    // count 0 rewinds the source and copies all of it.
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr std::int64_t kChunk = 64 * 1024;
  // The buffer never exceeds 64 KiB.
  std::vector<char> buffer(static_cast<std::size_t>(std::min(count, kChunk)));
  std::int64_t left = count;
  while (left > 0) {
    const std::int64_t n = std::min(left, kChunk);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

std::string TStream::ReadAll() {
  // 0 when the position lies past the end.
  const std::int64_t left = std::max<std::int64_t>(Size() - Position(), 0);
  std::string out(static_cast<std::size_t>(left), '\0');
  ReadBuffer(out.data(), left);
  return out;
}

}  // namespace sys
