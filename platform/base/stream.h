// TStream: the byte stream base of the class library, 64-bit sizes and positions.
#pragma once

#include <cstdint>
#include <string>

namespace sys {

enum class SeekOrigin { Beginning, Current, End };
constexpr SeekOrigin soBeginning = SeekOrigin::Beginning;
constexpr SeekOrigin soCurrent = SeekOrigin::Current;
constexpr SeekOrigin soEnd = SeekOrigin::End;

class TStream {
 public:
  virtual ~TStream() = default;

  // Reads up to count bytes; returns the number read (0 at the end).
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Writes count bytes; returns the number written.
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Moves the position; returns the new position.
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  virtual void SetSize(std::int64_t new_size) = 0;
  virtual std::int64_t Size();

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, soBeginning); }

  // Read or write exactly count bytes; raise EReadError "Stream read error" /
  // EWriteError "Stream write error" otherwise.
  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);
  // Copies count bytes from source's position on; count 0 copies the whole
  // source from its beginning. Returns the bytes copied.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);
  // The remaining bytes from the position on, as a string.
  std::string ReadAll();

 protected:
  TStream() = default;
  TStream(const TStream&) = default;
  TStream& operator=(const TStream&) = default;
};

}  // namespace sys
