// The browser control's WM_COPYDATA texts: the first byte picks the kind, the
// rest is the text. Each reader accepts or refuses it; window requests go
// into one show queue, which never holds two equal entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/client/control_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TvxShowQueue queue;
  if (size == 0)
    return 0;
  sys::TStringList lines;
  lines.SetText(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  switch (data[0] % 4) {
  case 0:
    if (auto s = ReadServerSettings(lines); s && lines.Count() < 5)
      std::abort();
    break;
  case 1:
    if (auto c = ReadCredentials(lines);
        c && (c->LogonCode.find('\t') != std::string::npos || c->AccBookID.find('\t') != std::string::npos))
      std::abort();
    break;
  case 2:
    ReadAddedServer(lines);
    break;
  case 3:
    if (auto info = ReadShowRequest(lines)) {
      if (info->ModuleCode <= 0)
        std::abort();
      const size_t before = queue.Size();
      const bool added = queue.Add(*info);
      if (queue.Add(*info) || queue.Size() != before + (added ? 1 : 0))
        std::abort();
      if (queue.Size() > 64)
        queue.Clear();
    }
    break;
  }
  return 0;
}
