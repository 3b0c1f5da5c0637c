// Persisted record sets: any document is loaded or refused with a class
// library exception; a loaded set can be walked and read in every type.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/data/record_set.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  data::RecordSet rs;
  try {
    rs.LoadFromMemory(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const sys::Exception&) {
    return 0;
  }
  for (rs.First(); !rs.Eof(); rs.Next()) {
    for (int i = 0; i < rs.FieldCount(); ++i) {
      data::Field& f = rs.Fields[i];
      try {
        (void)f.AsString();
        (void)f.AsFloat();
        (void)f.AsInteger();
        (void)f.AsDateTime();
        (void)f.AsBoolean();
      } catch (const sys::Exception&) {
      }
    }
  }
  if (rs.FieldCount() > 0) {
    try {
      rs.Locate(rs.Fields[0].FieldName(), "1");
    } catch (const sys::Exception&) {
    }
    // What was read can be written and read back.
    try {
      const std::string again = rs.SaveToString();
      data::RecordSet copy;
      copy.LoadFromMemory(again);
      if (copy.RecordCount() != rs.RecordCount() || copy.FieldCount() != rs.FieldCount())
        __builtin_trap();
    } catch (const sys::Exception&) {
    }
  }
  return 0;
}
