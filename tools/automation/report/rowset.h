// The data of a report as a page script hands it over: a field table (one
// record a field: "FieldName", "FieldType", "FieldLen", "Caption") and rows of
// TAB-separated values. They become a typed record set through the rowset
// document of the persisted record-set format, so a value the field's type
// cannot hold is refused as the data set would refuse it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TCsDataSet;

namespace data {
class RecordSet;
}

namespace report {

// The document's head, up to and including the opening of the row element.
std::string RowsetXmlHead();

// The rowset document (schema only, no rows) for the field table, its fields
// attributed to table_name; nothing when the table has no record. Names and
// lengths are escaped as attribute text, so a name cannot change the
// document's structure.
std::optional<std::string> BuildRowsetSchema(TCsDataSet& fields, std::string_view table_name);

// The values of one row: every part before a TAB (possibly empty), then the
// rest when it is not empty. "a\t\tb" -> "a", "", "b"; "a\t" -> "a"; "" -> none.
std::vector<std::string> SplitTabbed(std::string_view row);

// Appends one record a row that has a value: value i goes to field i, values
// beyond the fields are dropped, missing ones stay NULL. A value the field
// cannot hold raises data::EDatabaseError.
void AppendRows(data::RecordSet& set, const std::vector<std::string>& rows);

// FieldName -> Caption pairs of the field table; an empty Caption names the
// field by itself.
std::vector<std::pair<std::string, std::string>> FieldAliases(TCsDataSet& fields);

}  // namespace report
