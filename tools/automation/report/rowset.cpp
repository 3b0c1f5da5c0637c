/*
 * Builds an XML rowset schema for a record set from a field table of names, types and lengths. It
 * also splits tab-separated row strings and appends them as records, and pairs each field name
 * with its caption for use as an alias. The window writes the schema to a file, loads the set from
 * it, and then calls AppendRows and FieldAliases in that order. Fixed runs of blanks and tabs
 * separate parts of the output.
 */
#include "tools/automation/report/rowset.h"

#include "core/runtime/cs_data_set.h"
#include "platform/data/record_set.h"

namespace report {
namespace {

constexpr std::string_view kSep = " \t    ";   // one blank, one tab, four blanks
// One blank, one tab, six blanks.
constexpr std::string_view kTailSep = " \t      ";
// Nine blanks.
constexpr std::string_view kNine = "         ";

// Attribute text between single quotes.
std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string DataTypeLine(const std::string& type, const std::string& length) {
  // Only tinyint, int and decimal have fixed descriptions. Any other type, including an empty one,
  // becomes a string whose maxLength is the given length text.
  if (type == "tinyint")
    return "<s:datatype dt:type='ui1' dt:maxLength='1' rs:precision='3' rs:fixedlength='true' rs:maybenull='false'/>";
  if (type == "int")
    return "<s:datatype dt:type='int' dt:maxLength='4' rs:precision='10' rs:fixedlength='true' rs:maybenull='false'/>";
  if (type == "decimal")
    return "<s:datatype dt:type='number' rs:dbtype='numeric' dt:maxLength='19' rs:scale='6' rs:precision='18' "
           "rs:fixedlength='true' rs:maybenull='false'/>";
  return "<s:datatype dt:type='string' rs:dbtype='str' dt:maxLength='" + Escaped(length) + "' rs:maybenull='false'/>";
}

}  // namespace

std::string RowsetXmlHead() {
  std::string h = "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'";
  h += kSep;
  h += "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'";
  h += kSep;
  h += "xmlns:rs='urn:schemas-microsoft-com:rowset'";
  h += kSep;
  h += "xmlns:z='#RowsetSchema'>";
  h += kSep;
  h += "<s:Schema id='RowsetSchema'>";
  h += kSep;
  // The head stops inside the open ElementType; the attribute types are appended after it.
  h += "<s:ElementType name='row' content='eltOnly' rs:updatable='true'>\r\n";
  return h;
}

std::optional<std::string> BuildRowsetSchema(TCsDataSet& fields, std::string_view table_name) {
  // No fields yields no schema, and the caller then skips loading.
  if (fields.RecordCount() == 0) return std::nullopt;
  std::string x = RowsetXmlHead();
  const std::string table = Escaped(table_name);
  fields.First();
  // Numbers are 1-based, in record order. The loop moves the table's cursor to its end, where the
  // next reader must call First again.
  for (int n = 1; !fields.Eof(); ++n, fields.Next()) {
    const std::string name = Escaped(fields.GetFieldValue("FieldName"));
    x += "<s:AttributeType name='" + name + "' rs:number='" + std::to_string(n) +
         "' rs:writeunknown='true' rs:basetable='" + table + "' rs:basecolumn='" + name + "'>\r\n";
    x += DataTypeLine(fields.GetFieldValue("FieldType"), fields.GetFieldValue("FieldLen"));
    x += "\r\n</s:AttributeType>\r\n";
  }
  x += "<s:extends type='rs:rowbase'/>";
  x += kTailSep;
  x += "</s:ElementType>";
  // The data section is left empty; rows are added later by AppendRows.
  for (const char* part : {"</s:Schema>", "<rs:data>", "</rs:data>", "</xml>"}) {
    x += kNine;
    x += part;
  }
  x += "\r\n";
  return x;
}

std::vector<std::string> SplitTabbed(std::string_view row) {
  std::vector<std::string> values;
  for (std::size_t tab; (tab = row.find('\t')) != std::string_view::npos; row.remove_prefix(tab + 1))
    values.emplace_back(row.substr(0, tab));
  if (!row.empty()) values.emplace_back(row);
  return values;
}

void AppendRows(data::RecordSet& set, const std::vector<std::string>& rows) {
  const std::size_t field_count = static_cast<std::size_t>(set.FieldCount());
  std::vector<data::Value> record;
  for (const auto& row : rows) {
    std::vector<std::string> values = SplitTabbed(row);
    // An empty row string yields no values and adds no record.
    if (values.empty()) continue;
    record.clear();
    // Values beyond the set's field count are dropped. The values are passed as text, and an
    // exception from AppendRecord stops the loop after the rows already appended.
    for (std::size_t i = 0; i < values.size() && i < field_count; ++i) record.emplace_back(std::move(values[i]));
    set.AppendRecord(record);
  }
}

std::vector<std::pair<std::string, std::string>> FieldAliases(TCsDataSet& fields) {
  std::vector<std::pair<std::string, std::string>> aliases;
  if (fields.RecordCount() == 0) return aliases;
  fields.First();
  for (; !fields.Eof(); fields.Next()) {
    std::string name = fields.GetFieldValue("FieldName");
    std::string caption = fields.GetFieldValue("Caption");
    // An empty caption falls back to the field name, so the field is still reachable under that
    // name.
    if (caption.empty()) caption = name;
    aliases.emplace_back(std::move(name), std::move(caption));
  }
  return aliases;
}

}  // namespace report
