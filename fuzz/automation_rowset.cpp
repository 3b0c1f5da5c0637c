// Rows into typed sets: the input's first lines are fields ("name TAB type
// TAB length"), up to an empty line, then TAB-separated rows. The schema
// always loads as built (names as given, escaped), and each row is taken or
// refused with a data-set error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/runtime/cs_data_set.h"
#include "platform/data/record_set.h"
#include "tools/automation/report/rowset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(bytes), size);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  TCsDataSet fields;
  for (const char* f : {"FieldName", "FieldType", "FieldLen", "Caption"}) fields.AddField(f);
  std::size_t i = 0;
  std::vector<std::string> names;
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    const auto parts = report::SplitTabbed(lines[i]);
    fields.Append();
    fields.SetFieldValue("FieldName", parts.size() > 0 ? parts[0] : "");
    fields.SetFieldValue("FieldType", parts.size() > 1 ? parts[1] : "");
    fields.SetFieldValue("FieldLen", parts.size() > 2 ? parts[2] : "");
    fields.Post();
    names.push_back(parts.size() > 0 ? parts[0] : "");
  }
  const auto schema = report::BuildRowsetSchema(fields, "Master");
  if (!schema) return 0;
  data::RecordSet set;
  try {
    set.LoadFromMemory(*schema);
  } catch (const data::EDatabaseError&) {
    return 0;  // names the XML cannot hold at all (control characters, broken UTF-8)
  }
  if (set.FieldCount() != static_cast<int>(names.size())) std::abort();
  for (int f = 0; f < set.FieldCount(); ++f)
    if (set.Fields[f].FieldName() != names[static_cast<std::size_t>(f)]) std::abort();
  std::vector<std::string> rows(lines.begin() + static_cast<std::ptrdiff_t>(std::min(i + 1, lines.size())),
                                lines.end());
  try {
    report::AppendRows(set, rows);
  } catch (const data::EDatabaseError&) {
  }
  return 0;
}
