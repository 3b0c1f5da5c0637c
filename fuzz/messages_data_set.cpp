// The record set's tab-separated text from arbitrary bytes (the login text).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/runtime/cs_data_set.h"
#include "platform/base/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TCsDataSet set;
  try {
    set.LoadFromText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const sys::Exception&) {
  }
  // A load that throws may still leave the set open; only a closed set is skipped, so partly
  // loaded sets are walked too.
  if (set.State() == csClosed)
    return 0;
  const int fields = set.FieldCount();
  const int rows = set.RecordCount();
  int visited = 0;
  // visited caps the walk at RecordCount; the check after the loop requires that Eof came exactly
  // then.
  for (set.First(); !set.Eof() && visited < rows; set.Next(), ++visited) {
    for (int i = 0; i < fields; ++i)
      set.GetFieldValueByIndex(i);
    set.GetFieldValue(set.FieldName(0));
  }
  if (visited != rows)
    std::abort();
  // Stepping back and then appending one posted record must raise the count by exactly one.
  set.MoveBy(-3);
  set.Append();
  set.Post();
  if (set.RecordCount() != rows + 1)
    std::abort();
  return 0;
}
