// The envelope's packet form from arbitrary bytes (what the server sends).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/runtime/net_packet.h"
#include "core/runtime/xml_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TvxNetPacketAllocator pool(2, 4096);
  TvxNetPacket* packet = pool.Allocate();
  packet->Write(data, static_cast<std::int64_t>(size));
  packet->SetPosition(0);
  TXmlStream message;
  message.LoadFromPacket(*packet);

  // Written again and read back, the streams are the same bytes and the
  // texts the same texts.
  message.SaveToPacket(*packet);
  TXmlStream again;
  again.LoadFromPacket(*packet);
  if (again.MasterStream.View() != message.MasterStream.View() ||
      again.DetailStream.View() != message.DetailStream.View() || again.Operate != message.Operate ||
      again.ValueElement != message.ValueElement)
    std::abort();
  packet->Release();
  return 0;
}
