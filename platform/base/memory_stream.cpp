/*
 * Implements TMemoryStream as one realloc'd buffer with a size, a capacity and a position; bytes
 * between size and capacity are unused and reads stop at size. Writes past the end grow the buffer
 * and zero any gap left by a position beyond the end, while SetSizeUninitialized leaves new bytes
 * as they were. Files are loaded through ReadFileBytes and saved through WriteFileAtomic.
 */
#include "platform/base/memory_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/base/exception.h"
#include "platform/base/paths.h"

namespace sys {

TMemoryStream::~TMemoryStream() { std::free(data_); }

// Example: capacity 100 asked for 101 grows to 150, rounded up to 192; an empty stream asked for
// 10000 rounds to 16384. The mask rounding works because both steps are powers of two.
void TMemoryStream::Reserve(std::int64_t capacity) {
  if (capacity <= capacity_) return;
  // Geometric growth keeps a run of small writes linear in total.
  std::int64_t grown = std::max<std::int64_t>(capacity, capacity_ + capacity_ / 2);
  // Small blocks grow in 64-byte steps, so a short message does not take a
  // whole page; larger ones in 8 KiB steps.
  const std::int64_t granule = grown < 8192 ? 64 : 8192;
  grown = (grown + granule - 1) & ~(granule - 1);
  void* block = std::realloc(data_, static_cast<std::size_t>(grown));
  // realloc keeps the old block on failure, so the stream is unchanged when this throws.
  if (!block) throw std::bad_alloc();
  data_ = static_cast<char*>(block);
  capacity_ = grown;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  // A count of zero or less, or a position at or past the end, gives 0 instead of an error.
  if (count <= 0 || position_ >= size_) return 0;
  const std::int64_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, data_ + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  std::int64_t end = 0;
  // A position plus count that overflows int64 raises EWriteError before any memory is touched.
  if (__builtin_add_overflow(position_, count, &end)) throw EWriteError("Stream write error");
  if (end > size_) {
    Reserve(end);
    // A position set past the end leaves a gap, which is zeroed so no old buffer bytes become
    // readable.
    if (position_ > size_) std::memset(data_ + size_, 0, static_cast<std::size_t>(position_ - size_));
    size_ = end;
  }
  std::memcpy(data_ + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  return count;
}

void TMemoryStream::ThrowInvalidPosition() { throw EStreamError("Invalid stream position"); }

void TMemoryStream::SetSize(std::int64_t new_size) {
  if (new_size < 0) throw EStreamError("Invalid stream size");
  if (new_size > size_) {
    Reserve(new_size);
    std::memset(data_ + size_, 0, static_cast<std::size_t>(new_size - size_));
  }
  size_ = new_size;
  // Shrinking moves the position back to the new end.
  position_ = std::min(position_, size_);
}

void TMemoryStream::SetSizeUninitialized(std::int64_t new_size) {
  if (new_size < 0) throw EStreamError("Invalid stream size");
  // New bytes are left as they are, for callers that fill them all afterwards.
  if (new_size > size_) Reserve(new_size);
  size_ = new_size;
  position_ = std::min(position_, size_);
}

void TMemoryStream::Clear() {
  std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = position_ = 0;
}

void TMemoryStream::Swap(TMemoryStream& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
  std::swap(position_, other.position_);
}

void TMemoryStream::LoadFromStream(TStream& source) {
  // Copies the whole source from its start, whatever its position was; this stream then stands at
  // position 0.
  source.SetPosition(0);
  const std::int64_t count = source.Size();
  SetSize(count);
  position_ = 0;
  if (count > 0) source.ReadBuffer(data_, count);
}

void TMemoryStream::SaveToStream(TStream& target) const {
  if (size_ > 0) target.WriteBuffer(data_, size_);
}

void TMemoryStream::LoadFromFile(const std::filesystem::path& path) {
  const std::string bytes = ReadFileBytes(path);
  SetSize(static_cast<std::int64_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
  position_ = 0;
}

// The whole content is written, whatever the position.
void TMemoryStream::SaveToFile(const std::filesystem::path& path) const { WriteFileAtomic(path, View()); }

}  // namespace sys
