// The frames that carry window messages between processes over the layer's
// Unix sockets. Every byte read from a socket goes through FrameDecoder,
// which accepts only well-formed frames of bounded size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/types.h"

namespace win::wire {

enum class Kind : std::uint8_t { Post = 1, Send = 2, Reply = 3 };

inline constexpr std::uint32_t kMagic = 0x4D57574B;  // "KWWM" little-endian
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 48;
// The largest WM_COPYDATA block that may cross between processes.
inline constexpr std::uint32_t kMaxPayload = 64u << 20;
inline constexpr std::uint16_t kFlagCopyData = 1;

struct Frame {
  Kind kind = Kind::Post;
  std::uint32_t seq = 0;
  UINT msg = 0;
  HWND hwnd = 0;
  WPARAM wparam = 0;  // a reply carries the result here
  LPARAM lparam = 0;  // WM_COPYDATA: dwData
  bool copyData = false;
  std::string payload;  // WM_COPYDATA: the data block
};

// The header of a frame whose payload (payloadSize bytes) follows it.
std::array<char, kHeaderSize> EncodeHeader(const Frame& frame, std::uint32_t payloadSize);
// Header and payload in one string (tests, small frames).
std::string Encode(const Frame& frame);

// Cuts a byte stream into frames. Once a malformed header is seen the
// decoder stays invalid: the stream cannot be resynchronised and the
// connection is dropped.
class FrameDecoder {
public:
  enum class Status { NeedMore, Ready, Invalid };

  void Append(const char* data, std::size_t size);
  // The next complete frame, if any.
  Status Next(Frame& frame);
  bool invalid() const { return invalid_; }
  // Bytes held but not yet returned as frames.
  std::size_t buffered() const { return buffer_.size() - offset_; }

private:
  std::string buffer_;
  std::size_t offset_ = 0;
  bool invalid_ = false;
};

} // namespace win::wire
