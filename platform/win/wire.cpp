#include "platform/win/wire.h"

#include <cstring>

#include "platform/win/messages.h"

namespace win::wire {
namespace {

// Little-endian, whatever the host: the frames may be logged or fuzzed on
// another machine.
template <typename T>
void Put(char* at, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i)
    at[i] = static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF);
}

template <typename T>
T Get(const char* at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i);
  return static_cast<T>(value);
}

// Layout: magic u32, version u8, kind u8, flags u16, seq u32, msg u32,
// hwnd u64, wparam u64, lparam u64, payload size u32, reserved u32 (zero).
struct Offsets {
  static constexpr std::size_t magic = 0, version = 4, kind = 5, flags = 6, seq = 8, msg = 12,
                               hwnd = 16, wparam = 24, lparam = 32, size = 40, reserved = 44;
};

bool ValidKind(std::uint8_t kind) {
  return kind == static_cast<std::uint8_t>(Kind::Post) || kind == static_cast<std::uint8_t>(Kind::Send) ||
         kind == static_cast<std::uint8_t>(Kind::Reply);
}

} // namespace

std::array<char, kHeaderSize> EncodeHeader(const Frame& frame, std::uint32_t payloadSize) {
  std::array<char, kHeaderSize> header{};
  char* h = header.data();
  Put<std::uint32_t>(h + Offsets::magic, kMagic);
  Put<std::uint8_t>(h + Offsets::version, kVersion);
  Put<std::uint8_t>(h + Offsets::kind, static_cast<std::uint8_t>(frame.kind));
  Put<std::uint16_t>(h + Offsets::flags, frame.copyData ? kFlagCopyData : 0);
  Put<std::uint32_t>(h + Offsets::seq, frame.seq);
  Put<std::uint32_t>(h + Offsets::msg, frame.msg);
  Put<std::uint64_t>(h + Offsets::hwnd, frame.hwnd);
  Put<std::uint64_t>(h + Offsets::wparam, frame.wparam);
  Put<std::uint64_t>(h + Offsets::lparam, static_cast<std::uint64_t>(frame.lparam));
  Put<std::uint32_t>(h + Offsets::size, payloadSize);
  Put<std::uint32_t>(h + Offsets::reserved, 0);
  return header;
}

std::string Encode(const Frame& frame) {
  auto header = EncodeHeader(frame, static_cast<std::uint32_t>(frame.payload.size()));
  std::string out(header.data(), header.size());
  out += frame.payload;
  return out;
}

void FrameDecoder::Append(const char* data, std::size_t size) {
  if (invalid_)
    return;
  // Drop what was consumed before growing, so a long-lived connection does
  // not keep every frame it ever carried.
  if (offset_ > 0 && offset_ >= buffer_.size() / 2) {
    buffer_.erase(0, offset_);
    offset_ = 0;
  }
  buffer_.append(data, size);
}

FrameDecoder::Status FrameDecoder::Next(Frame& frame) {
  if (invalid_)
    return Status::Invalid;
  const std::size_t available = buffer_.size() - offset_;
  if (available < kHeaderSize)
    return Status::NeedMore;
  const char* h = buffer_.data() + offset_;
  const auto magic = Get<std::uint32_t>(h + Offsets::magic);
  const auto version = Get<std::uint8_t>(h + Offsets::version);
  const auto kind = Get<std::uint8_t>(h + Offsets::kind);
  const auto flags = Get<std::uint16_t>(h + Offsets::flags);
  const auto msg = Get<std::uint32_t>(h + Offsets::msg);
  const auto size = Get<std::uint32_t>(h + Offsets::size);
  const auto reserved = Get<std::uint32_t>(h + Offsets::reserved);
  const bool copyData = (flags & kFlagCopyData) != 0;
  bool ok = magic == kMagic && version == kVersion && ValidKind(kind) && (flags & ~kFlagCopyData) == 0 &&
            reserved == 0 && size <= kMaxPayload;
  // Only a sent WM_COPYDATA carries data; posts and replies never do.
  if (copyData)
    ok = ok && kind == static_cast<std::uint8_t>(Kind::Send) && msg == WM_COPYDATA;
  else
    ok = ok && size == 0;
  // WM_COPYDATA is never posted; a post of it would pass the peer's lparam on as
  // the address of a data record.
  if (kind == static_cast<std::uint8_t>(Kind::Post) && msg == WM_COPYDATA)
    ok = false;
  if (!ok) {
    invalid_ = true;
    buffer_.clear();
    offset_ = 0;
    return Status::Invalid;
  }
  if (available - kHeaderSize < size)
    return Status::NeedMore;
  frame.kind = static_cast<Kind>(kind);
  frame.seq = Get<std::uint32_t>(h + Offsets::seq);
  frame.msg = msg;
  frame.hwnd = Get<std::uint64_t>(h + Offsets::hwnd);
  frame.wparam = Get<std::uint64_t>(h + Offsets::wparam);
  frame.lparam = static_cast<LPARAM>(Get<std::uint64_t>(h + Offsets::lparam));
  frame.copyData = copyData;
  frame.payload.assign(h + kHeaderSize, size);
  offset_ += kHeaderSize + size;
  if (offset_ == buffer_.size()) {
    buffer_.clear();
    offset_ = 0;
  }
  return Status::Ready;
}

} // namespace win::wire
