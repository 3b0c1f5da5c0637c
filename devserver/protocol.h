// The message form on the dev server's side: packet bytes to and from
// TXmlStream, the attributes of the value and item elements, and the reply
// conventions (status "s", or the item "errormessage").
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/runtime/net_packet.h"
#include "core/runtime/xml_stream.h"

namespace devserver {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Every " name='value'" of an element in order, the stored quote byte turned
// back into a quote.
Attributes ParseAttributes(std::string_view element);

// Sets an attribute of the item element as SetValue does for the value element.
void SetItem(TXmlStream& message, std::string_view name, std::string_view value);
void SetSuccess(TXmlStream& reply);
// Status "f" and the item "errormessage".
void SetFailure(TXmlStream& reply, std::string_view error);

// The reply to a request: operation + 1, the client and server ids echoed.
void StartReply(const TXmlStream& request, TXmlStream& reply);

class PacketCodec {
 public:
  PacketCodec() : packets_(4, 64 << 10) {}
  std::string Encode(const TXmlStream& message);
  void Decode(std::string_view bytes, TXmlStream& message);

 private:
  TvxNetPacketAllocator packets_;
};

}  // namespace devserver
