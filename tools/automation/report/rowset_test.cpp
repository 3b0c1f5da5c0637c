/*
 * Checks the report row-set helpers against fixed expectations: the exact schema text for a field
 * table, the type line chosen for each type name, escaping of names, tab splitting, positional
 * filling of records and the alias list. FieldTable builds each field table. The record-set tests
 * load BuildRowsetSchema's output into a data::RecordSet before calling AppendRows, which is the
 * order the helpers need in use.
 */
#include "tools/automation/report/rowset.h"

#include <gtest/gtest.h>

#include "core/runtime/cs_data_set.h"
#include "platform/data/record_set.h"

namespace report {
namespace {

struct FieldSpec {
  const char* name;
  const char* type;
  int length;
  const char* caption;
};

// Builds a field table with the four columns the helpers read, posting one record per spec in the
// given order. FieldLen is stored as its decimal text, so 4 becomes "4".
TCsDataSet FieldTable(std::initializer_list<FieldSpec> specs) {
  TCsDataSet t;
  for (const char* f : {"FieldName", "FieldType", "FieldLen", "Caption"}) t.AddField(f);
  for (const auto& s : specs) {
    t.Append();
    t.SetFieldValue("FieldName", s.name);
    t.SetFieldValue("FieldType", s.type);
    t.SetFieldValue("FieldLen", std::to_string(s.length));
    t.SetFieldValue("Caption", s.caption);
    t.Post();
  }
  return t;
}

// The expected text fixes every byte, including the TAB-and-space runs and the CRLF line ends, so
// any change to the emitted spacing fails here. The int field gets fixed length 4 and precision
// 10, the nvarchar field becomes a string type that keeps its FieldLen of 20, and both carry
// table_name as rs:basetable.
TEST(Rowset, SchemaOfTwoFieldsIsByteExact) {
  TCsDataSet fields = FieldTable({{"id", "int", 4, "编号"}, {"name", "nvarchar", 20, "名称"}});
  const std::string expected =
      "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' \t    "
      "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' \t    "
      "xmlns:rs='urn:schemas-microsoft-com:rowset' \t    xmlns:z='#RowsetSchema'> \t    "
      "<s:Schema id='RowsetSchema'> \t    <s:ElementType name='row' content='eltOnly' rs:updatable='true'>\r\n"
      "<s:AttributeType name='id' rs:number='1' rs:writeunknown='true' rs:basetable='Master' "
      "rs:basecolumn='id'>\r\n"
      "<s:datatype dt:type='int' dt:maxLength='4' rs:precision='10' rs:fixedlength='true' "
      "rs:maybenull='false'/>\r\n"
      "</s:AttributeType>\r\n"
      "<s:AttributeType name='name' rs:number='2' rs:writeunknown='true' rs:basetable='Master' "
      "rs:basecolumn='name'>\r\n"
      "<s:datatype dt:type='string' rs:dbtype='str' dt:maxLength='20' rs:maybenull='false'/>\r\n"
      "</s:AttributeType>\r\n"
      "<s:extends type='rs:rowbase'/> \t      </s:ElementType>         </s:Schema>         <rs:data>"
      "         </rs:data>         </xml>\r\n";
  EXPECT_EQ(BuildRowsetSchema(fields, "Master"), expected);
}

// Each field is declared with FieldLen 7. tinyint and decimal emit their own maxLength (1 and 19)
// whatever that length is, while "INT" matches no type name exactly, so it falls to the string
// line, which carries the 7.
TEST(Rowset, TypeLinesByExactTypeName) {
  struct Case {
    const char* type;
    const char* line;
  } cases[] = {
      {"tinyint", "<s:datatype dt:type='ui1' dt:maxLength='1' rs:precision='3' rs:fixedlength='true' "
                  "rs:maybenull='false'/>"},
      {"decimal", "<s:datatype dt:type='number' rs:dbtype='numeric' dt:maxLength='19' rs:scale='6' "
                  "rs:precision='18' rs:fixedlength='true' rs:maybenull='false'/>"},
      {"INT", "<s:datatype dt:type='string' rs:dbtype='str' dt:maxLength='7' rs:maybenull='false'/>"},
  };
  for (const auto& c : cases) {
    TCsDataSet fields = FieldTable({{"f", c.type, 7, ""}});
    const auto xml = BuildRowsetSchema(fields, "Detail");
    ASSERT_TRUE(xml);
    EXPECT_NE(xml->find(std::string(c.line) + "\r\n"), std::string::npos) << c.type;
  }
}

TEST(Rowset, EmptyFieldTableGivesNothing) {
  TCsDataSet fields = FieldTable({});
  EXPECT_FALSE(BuildRowsetSchema(fields, "Master"));
}

// Reloads the schema to show that escaping holds. One name is full of quote and markup characters
// and another tries to add its own rs:number attribute, yet exactly two fields come back with
// their names unchanged, and the first keeps its integer type.
TEST(Rowset, NamesAreEscapedAndLoadAsGiven) {
  TCsDataSet fields = FieldTable({{"a'b<c>&\"d", "int", 4, ""}, {"x' rs:number='9", "str", 5, ""}});
  const auto xml = BuildRowsetSchema(fields, "Ma'ster");
  ASSERT_TRUE(xml);
  data::RecordSet set;
  set.LoadFromMemory(*xml);
  ASSERT_EQ(set.FieldCount(), 2);
  EXPECT_EQ(set.Fields[0].FieldName(), "a'b<c>&\"d");
  EXPECT_EQ(set.Fields[1].FieldName(), "x' rs:number='9");
  EXPECT_EQ(set.Fields[0].DataType(), data::FieldType::Integer);
}

TEST(Rowset, SplitTabbed) {
  using V = std::vector<std::string>;
  const std::pair<const char*, V> cases[] = {
      {"", {}},           {"a", {"a"}},          {"a\t\tb", {"a", "", "b"}}, {"a\t", {"a"}},
      {"\t", {""}},       {"\ta", {"", "a"}},    {"a\tb\t\t", {"a", "b", ""}},
  };
  for (const auto& [row, values] : cases) EXPECT_EQ(SplitTabbed(row), values) << row;
}

// Four rows give three records: the empty row is skipped, the third value of "2\ty\tdropped" has
// no field, and "3" leaves name NULL.
TEST(Rowset, RowsFillFieldsByPosition) {
  TCsDataSet fields = FieldTable({{"id", "int", 4, ""}, {"name", "nvarchar", 20, ""}});
  data::RecordSet set;
  set.LoadFromMemory(*BuildRowsetSchema(fields, "Master"));
  AppendRows(set, {"1\tx", "", "2\ty\tdropped", "3"});
  ASSERT_EQ(set.RecordCount(), 3);
  set.First();
  EXPECT_EQ(set.FieldByName("id").AsInteger(), 1);
  EXPECT_EQ(set.FieldByName("name").AsString(), "x");
  set.Next();
  EXPECT_EQ(set.FieldByName("name").AsString(), "y");
  set.Next();
  EXPECT_EQ(set.FieldByName("id").AsInteger(), 3);
  EXPECT_TRUE(set.FieldByName("name").IsNull());
}

// The "abc" row raises, but the record made from "1" stays, so rows appended before a refused one
// are kept.
TEST(Rowset, ValueTheFieldCannotHoldIsRefused) {
  TCsDataSet fields = FieldTable({{"id", "int", 4, ""}});
  data::RecordSet set;
  set.LoadFromMemory(*BuildRowsetSchema(fields, "Master"));
  EXPECT_THROW(AppendRows(set, {"1", "abc"}), data::EDatabaseError);
  EXPECT_EQ(set.RecordCount(), 1);
}

TEST(Rowset, AliasesFallBackToTheFieldName) {
  TCsDataSet fields = FieldTable({{"id", "int", 4, "编号"}, {"name", "str", 9, ""}});
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(FieldAliases(fields), (std::vector<P>{{"id", "编号"}, {"name", "name"}}));
}

}  // namespace
}  // namespace report
