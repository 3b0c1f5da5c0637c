// Arbitrary byte streams, cut into arbitrary reads, through the framing of a
// connection unit. Input: byte 0 gives the number n (1 to 16) of read sizes that
// follow; the rest is the stream, fed in reads of those sizes in turn.
//
// Checked: every message handed on begins with the head, ends with the tail and has
// the length its structure gives; the packet reader takes it; and the same stream fed
// in one read gives the same messages and the same verdict.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/comm_unit.h"
#include "core/runtime/net_packet.h"
#include "core/runtime/xml_stream.h"

namespace {

constexpr uint64_t kMax = 1 << 20;

struct Outcome {
  std::vector<std::string> Messages;
  bool Failed = false;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

// Takes the message out of its slice and checks it.
std::string CheckedMessage(const TvxMessageSlice& slice) {
  TvxNetPacket* m = TakeMessagePacket(slice);
  const int64_t pos = m->GetPosition();
  std::string bytes(m->Memory() + pos, static_cast<size_t>(m->GetSize() - pos));
  uint64_t length = 0;
  Check(bytes.compare(0, 11, "<vxerp_msg ") == 0);
  Check(bytes.size() >= 23 && bytes.compare(bytes.size() - 12, 12, "</vxerp_msg>") == 0);
  Check(ParseFrame(bytes.data(), bytes.size(), kMax, length) == TvxFrameStatus::Complete);
  Check(length == bytes.size());
  TXmlStream message;
  message.LoadFromPacket(*m);
  m->Release();
  return bytes;
}

// The messages are taken out of their slices only after the last read, as a logic
// pool that is behind does: the bytes a slice refers to must not have moved.
Outcome Run(TvxNetPacketAllocator& packets, const uint8_t* sizes, size_t n, const uint8_t* data, size_t size) {
  Outcome out;
  std::vector<TvxMessageSlice> slices;
  {
    TvxFrameAssembler frames(&packets, kMax);
    size_t at = 0;
    for (size_t i = 0; at < size; ++i) {
      size_t chunk = n ? static_cast<size_t>(sizes[i % n]) + 1 : size;
      if (n && sizes[i % n] >= 200) chunk = (sizes[i % n] - 199u) * 997u;
      chunk = std::min(chunk, size - at);
      TvxNetPacket* read = packets.Allocate();
      read->SetSize(0);
      read->SetPosition(0);
      read->Write(data + at, static_cast<int64_t>(chunk));
      at += chunk;
      frames.Append(read);
      std::string why;
      if (!frames.Extract([&](const TvxMessageSlice& slice) { slices.push_back(slice); }, &why)) {
        Check(!why.empty());
        out.Failed = true;
        break;
      }
    }
  }
  for (const TvxMessageSlice& slice : slices) out.Messages.push_back(CheckedMessage(slice));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t n = std::min<size_t>(data[0] % 16 + 1, size - 1);
  const uint8_t* sizes = data + 1;
  const uint8_t* stream = data + 1 + n;
  const size_t streamSize = size - 1 - n;
  TvxNetPacketAllocator packets(4, 1 << 16);
  Outcome inReads = Run(packets, sizes, n, stream, streamSize);
  Outcome whole = Run(packets, nullptr, 0, stream, streamSize);
  Check(inReads.Failed == whole.Failed);
  Check(inReads.Messages == whole.Messages);
  Check(packets.InUseCount() == 0);
  return 0;
}
