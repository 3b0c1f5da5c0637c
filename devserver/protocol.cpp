/*
 * Helpers for the dev server's XML messages. ParseAttributes reads the name='value' pairs from an
 * element's text. SetItem reuses TXmlStream::SetValue to write an attribute into the item element
 * by swapping it, for one call, into the value element's place. The reply helpers fill in status
 * and error items, and PacketCodec moves a TXmlStream to and from raw bytes through pooled
 * packets.
 */
#include "devserver/protocol.h"

#include <algorithm>
#include <cstdlib>

namespace devserver {

Attributes ParseAttributes(std::string_view element) {
  Attributes out;
  // Skips the element name: the walk starts at the first blank, '/' or '>'; for "<e a='1'/>" that
  // is the space.
  size_t i = element.find_first_of(" \t\r\n/>");
  while (i != std::string_view::npos && i < element.size()) {
    while (i < element.size() && (element[i] == ' ' || element[i] == '\t' || element[i] == '\r' || element[i] == '\n'))
      ++i;
    // The walk ends when no "='" is left, or when the text before it holds a blank, '/', '>' or
    // quote, as with the closing "/>"; "<e a='1' b='2'/>" gives (a,1) then (b,2).
    const size_t eq = element.find("='", i);
    if (eq == std::string_view::npos || element.substr(i, eq - i).find_first_of(" />'") != std::string_view::npos)
      break;
    const size_t close = element.find('\'', eq + 2);
    if (close == std::string_view::npos) break;
    std::string value(element.substr(eq + 2, close - eq - 2));
    // Inside values the byte 0x08 stands for a quote.
    std::replace(value.begin(), value.end(), '\x08', '\'');
    out.emplace_back(std::string(element.substr(i, eq - i)), std::move(value));
    i = close + 1;
  }
  return out;
}

void SetItem(TXmlStream& message, std::string_view name, std::string_view value) {
  // The item element takes the value element's form for a moment.
  constexpr std::string_view kItem = "<vxerp_item", kValue = "<vxerp_value";
  // The value element is set aside here and restored at the end, so the caller's values are
  // untouched.
  std::string saved = std::move(message.ValueElement);
  // An item element that does not start with "<vxerp_item" is replaced by the empty item element.
  std::string item = message.ItemElement.rfind(kItem, 0) == 0 ? message.ItemElement : std::string(TXmlStream::kEmptyItemElement);
  // Gives the item's attributes the value prefix, so "<vxerp_item x='1'/>" becomes "<vxerp_value
  // x='1'/>" for SetValue to edit.
  message.ValueElement = std::string(kValue) + item.substr(kItem.size());
  message.SetValue(name, value);
  // Puts the item prefix back on whatever SetValue produced.
  message.ItemElement = std::string(kItem) + message.ValueElement.substr(kValue.size());
  message.ValueElement = std::move(saved);
}

void SetSuccess(TXmlStream& reply) { reply.SetValue("status", "s"); }

void SetFailure(TXmlStream& reply, std::string_view error) {
  reply.SetValue("status", "f");
  SetItem(reply, "errormessage", error);
}

void StartReply(const TXmlStream& request, TXmlStream& reply) {
  // Clears first so nothing from an earlier reply in this stream remains.
  reply.Clear();
  char* end = nullptr;
  // "500101" gives reply operation "500102"; text with no leading digits parses as 0 and gives
  // "1".
  const long long op = std::strtoll(request.Operate.c_str(), &end, 10);
  reply.Operate = std::to_string(op + 1);
  reply.ClientId = request.ClientId;
  reply.ServerId = request.ServerId;
}

std::string PacketCodec::Encode(const TXmlStream& message) {
  TvxNetPacket* packet = packets_.Allocate();
  message.SaveToPacket(*packet);
  // The bytes are copied out before Release hands the packet back to the pool.
  std::string bytes(packet->Memory(), static_cast<size_t>(packet->GetSize()));
  packet->Release();
  return bytes;
}

void PacketCodec::Decode(std::string_view bytes, TXmlStream& message) {
  TvxNetPacket* packet = packets_.AllocateFor(static_cast<std::int64_t>(bytes.size()));
  // Size and position are reset because a packet from the pool may hold old contents.
  packet->SetSize(0);
  packet->SetPosition(0);
  packet->Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  // Rewinds so LoadFromPacket reads from the first byte written.
  packet->SetPosition(0);
  message.LoadFromPacket(*packet);
  packet->Release();
}

}  // namespace devserver
