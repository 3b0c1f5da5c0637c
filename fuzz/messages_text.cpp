// The envelope's text form from arbitrary bytes (what a module library sends).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/runtime/xml_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TvxEnhanceStream stream;
  stream.WriteBuffer(data, static_cast<std::int64_t>(size));
  stream.SetPosition(0);
  TXmlStream message;
  if (!message.LoadFromStream(stream))
    return 0;
  if (stream.Position() > stream.Size())
    std::abort();
  message.GetValue("status");
  message.GetItem("errormessage");
  message.SetValue("sqlstr", message.GetValue("sqlstr") + "'");

  // What the writer makes of the message reads back into the same members.
  TvxEnhanceStream text;
  message.SaveToStream(text);
  TXmlStream again;
  if (!again.LoadFromStream(text))
    std::abort();
  if (again.Operate != message.Operate || again.ClassId != message.ClassId || again.ClientId != message.ClientId ||
      again.ServerId != message.ServerId || again.ValueElement != message.ValueElement ||
      again.ItemElement != message.ItemElement)
    std::abort();
  return 0;
}
