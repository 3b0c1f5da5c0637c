// TMemoryStream: a stream over one growing block of memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/base/stream.h"

namespace sys {

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Grows the block geometrically when writing past its end.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Positions past the end are allowed; a later write fills the gap with zeros.
  // Defined here: positioning is most of the work of reading small fields, and a
  // caller that knows the stream's type gets it without a call.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    const std::int64_t base =
        origin == SeekOrigin::Beginning ? 0 : origin == SeekOrigin::Current ? position_ : size_;
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0) ThrowInvalidPosition();
    position_ = target;
    return position_;
  }
  // New bytes are zero; the position is clipped to the new size.
  void SetSize(std::int64_t new_size) override;
  // Like SetSize, but bytes past the old size are left as the block holds
  // them (unspecified): for a caller that overwrites them at once, such as a
  // receive into the block. Spares zero-filling memory that is about to be
  // written; never hand such bytes on unwritten.
  void SetSizeUninitialized(std::int64_t new_size);
  // Makes the block hold at least `capacity` bytes without changing the size,
  // the position or the content.
  void Reserve(std::int64_t capacity);
  std::int64_t Size() override { return size_; }
  // Bytes the block holds now; at least Size().
  std::int64_t Capacity() const { return capacity_; }

  void Clear();
  // Exchanges the blocks, sizes and positions of the two streams: hands a
  // filled block over without copying it.
  void Swap(TMemoryStream& other) noexcept;
  void* Memory() { return data_; }
  const void* Memory() const { return data_; }
  std::string_view View() const { return {data_, static_cast<std::size_t>(size_)}; }

  // Replace the content with the source's from its beginning; position 0.
  void LoadFromStream(TStream& source);
  void SaveToStream(TStream& target) const;
  // Raise EFOpenError / EFCreateError when the file does not open.
  void LoadFromFile(const std::filesystem::path& path);
  // Written to a temporary name and renamed.
  void SaveToFile(const std::filesystem::path& path) const;

 private:
  [[noreturn]] static void ThrowInvalidPosition();

  char* data_ = nullptr;
  std::int64_t size_ = 0;
  std::int64_t capacity_ = 0;
  std::int64_t position_ = 0;
};

}  // namespace sys
