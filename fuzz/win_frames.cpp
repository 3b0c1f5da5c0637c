// Bytes from a socket, cut at arbitrary places, into the frame decoder: it
// must never crash, hold more than one bounded frame, or return a frame that
// does not encode back to the bytes it came from.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/win/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::size_t step = 1 + data[0] % 64;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;
  win::wire::FrameDecoder decoder;
  std::size_t consumed = 0;
  for (std::size_t at = 0; at < length; at += step) {
    const std::size_t piece = std::min(step, length - at);
    decoder.Append(bytes + at, piece);
    win::wire::Frame frame;
    while (decoder.Next(frame) == win::wire::FrameDecoder::Status::Ready) {
      const std::string again = win::wire::Encode(frame);
      if (again.size() > win::wire::kHeaderSize + win::wire::kMaxPayload ||
          again != std::string(bytes + consumed, again.size()))
        std::abort();
      consumed += again.size();
    }
    if (decoder.invalid())
      break;
    if (decoder.buffered() > win::wire::kHeaderSize + win::wire::kMaxPayload + step)
      std::abort();
  }
  return 0;
}
