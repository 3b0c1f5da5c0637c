/*
 * Tests data::RecordSet end to end: sets are built with CreateDataSet and AppendRecord, written
 * with SaveToString or SaveToFile, and read back, so most checks are round trips through the
 * persisted XML format. Hand-written documents cover what other writers produce, malformed input
 * and the error texts. RowObserver tests check two things: each row told during a load matches
 * what the open set's fields give, and a load split across two threads gives the same set, rows
 * and error as a load on one thread. Navigation, Locate, field errors and the date-time text
 * helpers are tested on their own.
 */
#include "platform/data/record_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/base/date_time.h"
#include "platform/base/text.h"

namespace data {
namespace {

using ::testing::HasSubstr;

// Sets the size and flag members that the FieldDef constructor does not take, so each column of
// AllTypes stays one expression. Nullable keeps its default of true.
FieldDef With(FieldDef def, int max_length, int precision = 0, int scale = 0,
              bool fixed_length = false, bool is_long = false) {
  def.MaxLength = max_length;
  def.Precision = precision;
  def.Scale = scale;
  def.FixedLength = fixed_length;
  def.Long = is_long;
  return def;
}

// Every data type of the format, one column each.
std::vector<FieldDef> AllTypes() {
  // "money" is an i8 whose storage type "currency" makes it Currency. "amount" is number/numeric
  // and so reads as Float.
  return {
      FieldDef{"i1", "i1"},
      FieldDef{"i2", "i2"},
      FieldDef{"i4", "i4"},
      With(FieldDef{"int", "int"}, 4, 10, 0, true),
      FieldDef{"i8", "i8"},
      FieldDef{"ui1", "ui1"},
      FieldDef{"ui2", "ui2"},
      FieldDef{"ui4", "ui4"},
      FieldDef{"ui8", "ui8"},
      FieldDef{"r4", "r4"},
      FieldDef{"r8", "r8"},
      FieldDef{"float", "float"},
      FieldDef{"money", "i8", "currency"},
      With(FieldDef{"amount", "number", "numeric"}, 0, 18, 4),
      FieldDef{"flag", "boolean"},
      With(FieldDef{"name", "string", "str"}, 50),
      With(FieldDef{"memo", "string"}, 1073741823, 0, 0, false, true),
      FieldDef{"stamp", "dateTime", "variantdate"},
      FieldDef{"day", "date"},
      FieldDef{"clock", "time"},
      With(FieldDef{"blob", "bin.hex"}, 8),
      FieldDef{"guid", "uuid"},
  };
}

// The first row puts each column at or near the limit of its type. The second is all NULL. The
// third mixes a zero, an explicit NULL and trailing NULLs.
TEST(RecordSetTest, RoundTripOfEveryTypeWithNullsAndChineseText) {
  RecordSet out;
  out.CreateDataSet(AllTypes());
  // 45292.5 is noon of day 45292, and 61 / SecsPerDay adds one minute and one second, so the value
  // checks that seconds survive the text form.
  const sys::TDateTime stamp = 45292.5 + 61.0 / sys::SecsPerDay; // 2024-01-01 12:01:01
  // -2147483647 - 1 gives the smallest int without a literal that overflows. -9007199254740993 is
  // -(2^53 + 1), which no double holds exactly, so reading it back shows i8 values never pass
  // through a double. 9000000000000000000 stays below INT64_MAX, the most a Value holds.
  out.AppendRecord({-128, -32768, -2147483647 - 1, 2147483647, std::int64_t{-9007199254740993},
                    255, 65535, std::int64_t{4294967295}, std::int64_t{9000000000000000000},
                    1.5, 0.1, -2.25e-10, 12.34, 1234.5678, true,
                    "项目<'&\">\t一\r\n二", std::string(3000, 'x'), Value::DateTime(stamp),
                    Value::DateTime(45292), Value::DateTime(0.75), std::string("\0\x01\xff", 3),
                    "{8AC68D3D-8A09-4403-8860-D0E494BBE894}"});
  // An empty list gives no values at all, and missing trailing values are NULL, so every cell of
  // this row is NULL.
  out.AppendRecord({}); // all NULL
  // Only the first three columns get values: a zero in i1 that must not read as NULL, an explicit
  // NULL in i2 and an unsigned 7 in i4. The rest are trailing NULLs.
  out.AppendRecord({0LL, Value(), 7u});

  RecordSet in;
  in.LoadFromMemory(out.SaveToString());
  ASSERT_TRUE(in.Active());
  ASSERT_EQ(in.RecordCount(), 3);
  ASSERT_EQ(in.FieldCount(), static_cast<int>(AllTypes().size()));
  for (int i = 0; i < in.FieldCount(); ++i) {
    // Besides the values, the schema must keep each column's name and both type strings, in order.
    EXPECT_EQ(in.Fields[i].FieldName(), AllTypes()[i].Name);
    EXPECT_EQ(in.Fields[i].Def().DtType, AllTypes()[i].DtType);
    EXPECT_EQ(in.Fields[i].Def().DbType, AllTypes()[i].DbType);
  }
  // "AMOUNT" finds the column because lookup ignores ASCII case. Scale and Precision come back
  // from the schema, not from any value.
  EXPECT_EQ(in.FieldByName("AMOUNT").Def().Scale, 4);
  EXPECT_EQ(in.FieldByName("amount").Def().Precision, 18);
  EXPECT_TRUE(in.FieldByName("memo").Def().Long);
  EXPECT_TRUE(in.FieldByName("int").Def().FixedLength);

  EXPECT_EQ(in.FieldByName("i1").AsInteger(), -128);
  EXPECT_EQ(in.FieldByName("i2").AsInteger(), -32768);
  EXPECT_EQ(in.FieldByName("i4").AsInteger(), -2147483647 - 1);
  EXPECT_EQ(in.FieldByName("int").AsInteger(), 2147483647);
  EXPECT_EQ(in.FieldByName("i8").AsLargeInt(), -9007199254740993);
  EXPECT_EQ(in.FieldByName("ui1").AsInteger(), 255);
  EXPECT_EQ(in.FieldByName("ui2").AsInteger(), 65535);
  EXPECT_EQ(in.FieldByName("ui4").AsLargeInt(), 4294967295);
  EXPECT_EQ(in.FieldByName("ui8").AsLargeInt(), 9000000000000000000);
  EXPECT_DOUBLE_EQ(in.FieldByName("r4").AsFloat(), 1.5);
  // Exact equality on 0.1 and -2.25e-10 holds because doubles are written as their shortest text
  // that reads back to the same value.
  EXPECT_EQ(in.FieldByName("r8").AsFloat(), 0.1);
  EXPECT_EQ(in.FieldByName("float").AsFloat(), -2.25e-10);
  EXPECT_EQ(in.FieldByName("money").DataType(), FieldType::Currency);
  EXPECT_EQ(in.FieldByName("money").AsFloat(), 12.34);
  EXPECT_EQ(in.FieldByName("money").AsString(), "12.34");
  EXPECT_EQ(in.FieldByName("amount").DataType(), FieldType::Float);
  EXPECT_EQ(in.FieldByName("amount").AsFloat(), 1234.5678);
  EXPECT_EQ(in.FieldByName("amount").AsString(), "1234.5678");
  EXPECT_TRUE(in.FieldByName("flag").AsBoolean());
  EXPECT_EQ(in.FieldByName("flag").AsString(), "True");
  EXPECT_EQ(in.FieldByName("name").AsString(), "项目<'&\">\t一\r\n二");
  EXPECT_EQ(in.FieldByName("memo").AsString(), std::string(3000, 'x'));
  EXPECT_EQ(in.FieldByName("stamp").AsDateTime(), stamp);
  // Text gives the persisted form with its "T". AsString goes through the short date format, which
  // puts a blank there instead.
  EXPECT_EQ(in.FieldByName("stamp").Text(), "2024-01-01T12:01:01");
  EXPECT_EQ(in.FieldByName("stamp").AsString(), "2024-01-01 12:01:01");
  EXPECT_EQ(in.FieldByName("day").AsDateTime(), 45292);
  EXPECT_EQ(in.FieldByName("day").AsString(), "2024-01-01");
  EXPECT_EQ(in.FieldByName("clock").AsDateTime(), 0.75);
  // bin.hex is stored decoded, so the zero byte and 0xff come back as the raw three bytes.
  EXPECT_EQ(in.FieldByName("blob").AsString(), std::string("\0\x01\xff", 3));
  EXPECT_EQ(in.FieldByName("guid").AsString(), "{8AC68D3D-8A09-4403-8860-D0E494BBE894}");
  for (int i = 0; i < in.FieldCount(); ++i)
    EXPECT_FALSE(in.Fields[i].IsNull()) << i;

  // Every reader of a NULL field returns its empty value instead of raising.
  in.Next();
  for (int i = 0; i < in.FieldCount(); ++i) {
    Field& f = in.Fields[i];
    EXPECT_TRUE(f.IsNull()) << i;
    EXPECT_EQ(f.AsString(), "");
    EXPECT_EQ(f.AsInteger(), 0);
    EXPECT_EQ(f.AsFloat(), 0);
    EXPECT_FALSE(f.AsBoolean());
  }
  in.Next();
  EXPECT_EQ(in.FieldByName("i1").AsInteger(), 0);
  // The third row's i1 holds 0 and is still not NULL; only i2 and the columns after i4 are.
  EXPECT_FALSE(in.FieldByName("i1").IsNull());
  EXPECT_TRUE(in.FieldByName("i2").IsNull());
  EXPECT_EQ(in.FieldByName("i4").AsInteger(), 7);
  EXPECT_TRUE(in.FieldByName("guid").IsNull());
}

// An empty attribute is a value and a missing attribute is NULL, so "" and Null must stay apart
// through the save.
TEST(RecordSetTest, EmptyTextIsNotNull) {
  RecordSet out;
  out.CreateDataSet({FieldDef{"a"}, FieldDef{"b"}});
  out.AppendRecord({"", Value::Null()});
  RecordSet in;
  in.LoadFromMemory(out.SaveToString());
  EXPECT_FALSE(in.FieldByName("a").IsNull());
  EXPECT_TRUE(in.FieldByName("b").IsNull());
}

// The cells' room is guessed from the first rows of a load: rows that grow
// or shrink after them, or that are few and long, still read back whole, and
// rows alike hold little more than their text.
TEST(RecordSetTest, RowsOfAnyLengthReadBackWhateverTheFirstRowsTake) {
  // alike marks the cases whose rows all have the same length; only for those is the storage size
  // bounded.
  const struct {
    const char* what;
    int rows;
    std::function<size_t(int)> length;
    bool alike;  // rows alike hold little more than their text
  } cases[] = {
      {"rows alike", 3000, [](int) { return size_t{12}; }, true},
      {"short rows, then long ones", 3000, [](int row) { return row < 64 ? size_t{2} : size_t{300}; }, false},
      {"long rows, then short ones", 3000, [](int row) { return row < 64 ? size_t{300} : size_t{2}; }, false},
      {"a few huge rows", 5, [](int row) { return size_t{40000} + static_cast<size_t>(row); }, false},
      {"empty texts", 200, [](int) { return size_t{0}; }, true},
  };
  for (const auto& c : cases) {
    RecordSet out;
    out.CreateDataSet({FieldDef{"n", "int"}, FieldDef{"text"}});
    size_t text = 0;
    for (int row = 0; row < c.rows; ++row) {
      const size_t length = c.length(row);
      out.AppendRecord({row, std::string(length, static_cast<char>('a' + row % 26))});
      // The n column is stored as text too, so its digits count toward the bytes the rows hold.
      text += length + std::to_string(row).size();
    }
    RecordSet in;
    in.LoadFromMemory(out.SaveToString());
    ASSERT_EQ(in.RecordCount(), c.rows) << c.what;
    for (int row = 0; row < c.rows; ++row) {
      in.SetRecNo(row + 1);
      ASSERT_EQ(in.FieldByName("n").AsInteger(), row) << c.what;
      const std::string expected(c.length(row), static_cast<char>('a' + row % 26));
      ASSERT_EQ(in.FieldByName("text").AsString(), expected) << c.what << ", row " << row;
    }
    if (c.alike) {
      // The bound allows the text plus a quarter, 4096 bytes, and three times the 4-byte offset of
      // each of a row's two cells. For "rows alike" the text is 3000 × 12 = 36000 plus 10890
      // digits of row numbers, 46890 in all, so the limit is 58612 + 4096 + 72000 = 134708 bytes.
      EXPECT_LT(in.DataBytes(), text * 5 / 4 + 4096 + size_t{2} * 4 * c.rows * 3) << c.what;
    }
  }
}

// The save must carry names that cannot be attribute names through rs:name, shown here for the
// first name. Every name, whatever its form, must read back by name, ignoring ASCII case.
TEST(RecordSetTest, FieldNamesThatAreNotXmlNamesTravelInRsName) {
  RecordSet out;
  out.CreateDataSet({FieldDef{"模块 名称"}, FieldDef{"a:b"}, FieldDef{"1st"}, FieldDef{"c0"}});
  out.AppendRecord({"x", "y", "z", "w"});
  const std::string xml = out.SaveToString();
  EXPECT_THAT(xml, HasSubstr("rs:name=\"模块 名称\""));
  RecordSet in;
  in.LoadFromMemory(xml);
  EXPECT_EQ(in.FieldByName("模块 名称").AsString(), "x");
  EXPECT_EQ(in.FieldByName("A:B").AsString(), "y");
  EXPECT_EQ(in.FieldByName("1st").AsString(), "z");
  EXPECT_EQ(in.FieldByName("C0").AsString(), "w");
}

// A set with columns and no rows is open, yet it sits at both Bof and Eof, has no RecNo, reads
// each field as NULL and locates nothing.
TEST(RecordSetTest, EmptyRecordSet) {
  RecordSet out;
  out.CreateDataSet({FieldDef{"id", "int"}});
  RecordSet in;
  in.LoadFromMemory(out.SaveToString());
  EXPECT_TRUE(in.Active());
  EXPECT_EQ(in.RecordCount(), 0);
  EXPECT_TRUE(in.Eof());
  EXPECT_TRUE(in.Bof());
  EXPECT_EQ(in.RecNo(), -1);
  EXPECT_TRUE(in.FieldByName("id").IsNull());
  EXPECT_FALSE(in.Locate("id", 1));
}

// A document as another writer makes it: other prefixes, single quotes, the
// data type on the column, columns out of order, a missing attribute for NULL,
// attributes and elements the format does not define.
constexpr const char* kForeignDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<root xmlns:x='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:t='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'
      xmlns:r='urn:schemas-microsoft-com:rowset' xmlns:row='#RowsetSchema'>
 <x:Schema id='RowsetSchema'>
  <x:ElementType name='row' content='eltOnly' r:CommandTimeout='30'>
   <x:AttributeType name='c1' r:name='Caption' r:number='2' r:nullable='true'>
    <x:datatype t:type='string' t:maxLength='20'/>
   </x:AttributeType>
   <x:AttributeType name='moduleCode' r:number='1' t:type='int' r:keycolumn='true'/>
   <x:extends type='r:rowbase'/>
  </x:ElementType>
 </x:Schema>
 <r:data>
  <row:row moduleCode='1001' c1='&#x9879;&#30446;&amp;&lt;'/>
  <row:row moduleCode='1002' unknown='ignored'/>
  <other/>
  <row:row c1='third' moduleCode='1003'>  </row:row>
 </r:data>
</root>)";

// The columns come in r:number order, not document order, and take their names from r:name. A
// column's type may sit on the AttributeType itself or in a nested datatype element. The second
// row has no c1, so its caption is NULL. The loader skips its unknown attribute, the <other/>
// element and the blanks inside the third row.
TEST(RecordSetTest, ReadsAnyPrefixesAndColumnOrder) {
  RecordSet rs;
  rs.LoadFromMemory(kForeignDocument);
  ASSERT_EQ(rs.FieldCount(), 2);
  EXPECT_EQ(rs.Fields[0].FieldName(), "moduleCode");
  EXPECT_EQ(rs.Fields[0].DataType(), FieldType::Integer);
  EXPECT_EQ(rs.Fields[1].FieldName(), "Caption");
  EXPECT_EQ(rs.Fields[1].Def().MaxLength, 20);
  ASSERT_EQ(rs.RecordCount(), 3);
  EXPECT_EQ(rs.FieldByName("MODULECODE").AsInteger(), 1001);
  EXPECT_EQ(rs.FieldByName("caption").AsString(), "项目&<");
  rs.Next();
  EXPECT_TRUE(rs.FieldByName("caption").IsNull());
  rs.Next();
  EXPECT_EQ(rs.FieldByName("caption").AsString(), "third");
}

// What an observer of a load is told: the columns once, before any row, then
// every row with each value as the fields give it once the set is open
// (NULLs, empty texts, references decoded, bin.hex decoded, columns out of
// order in the document).
TEST(RecordSetTest, AnObserverIsToldOfEachRowAsTheFieldsReadIt) {
  // Records each column name and each row's NULL marks and texts as told, so they can be compared
  // later with the open set.
  struct Recorder : RowObserver {
    void Columns(const std::vector<FieldDef>& defs) override {
      // Columns must come before any row is told.
      EXPECT_TRUE(rows.empty());
      for (const FieldDef& def : defs)
        names.push_back(def.Name);
    }
    void Row(int row, const LoadedRow& values) override {
      // Rows must arrive numbered from 0, none skipped or repeated.
      EXPECT_EQ(row, static_cast<int>(rows.size()));
      auto& cells = rows.emplace_back();
      for (int col = 0; col < static_cast<int>(names.size()); ++col)
        cells.emplace_back(values.IsNull(col), std::string(values.Text(col)));
    }
    std::vector<std::string> names;
    std::vector<std::vector<std::pair<bool, std::string>>> rows;
  };
  RecordSet typed;
  typed.CreateDataSet({FieldDef{"text"}, FieldDef{"n", "int"}, FieldDef{"blob", "bin.hex"}});
  typed.AppendRecord({"", 7, std::string("\0\x01\xff", 3)});
  typed.AppendRecord({Value::Null(), Value::Null(), Value::Null()});
  typed.AppendRecord({"项目<'&\">", -12, std::string()});
  // The foreign document brings out-of-order columns and missing attributes. The built one brings
  // an empty text, bin.hex bytes and references written by the save.
  for (const std::string& xml : {std::string(kForeignDocument), typed.SaveToString()}) {
    Recorder recorder;
    RecordSet rs;
    rs.LoadFromMemory(xml, recorder);
    ASSERT_EQ(recorder.names.size(), static_cast<size_t>(rs.FieldCount()));
    ASSERT_EQ(recorder.rows.size(), static_cast<size_t>(rs.RecordCount()));
    for (int row = 0; row < rs.RecordCount(); ++row) {
      rs.SetRecNo(row + 1);
      for (int col = 0; col < rs.FieldCount(); ++col) {
        EXPECT_EQ(recorder.names[col], rs.Fields[col].FieldName());
        EXPECT_EQ(recorder.rows[row][col].first, rs.Fields[col].IsNull()) << row << ", " << col;
        EXPECT_EQ(recorder.rows[row][col].second, rs.Fields[col].Text()) << row << ", " << col;
      }
    }
  }

  // An observer's exception fails the load like a malformed document.
  struct Refuser : RowObserver {
    void Columns(const std::vector<FieldDef>&) override {}
    void Row(int row, const LoadedRow&) override {
      if (row == 1)
        throw EDatabaseError("refused");
    }
  } refuser;
  RecordSet rs;
  EXPECT_THROW(rs.LoadFromMemory(typed.SaveToString(), refuser), EDatabaseError);
  EXPECT_FALSE(rs.Active());
}

// The text is written in UTF-8 and converted by sys::ToGbk, so the load must honour the encoding
// declaration to get the same characters back in both the rs:name and the value.
TEST(RecordSetTest, ReadsADocumentDeclaredInTheServersCodePage) {
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"GBK\"?>"
      "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
      "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>"
      "<s:Schema><s:ElementType name='row'><s:AttributeType name='c0' rs:name='名称'/>"
      "</s:ElementType></s:Schema><rs:data><z:row c0='项目名称'/></rs:data></xml>";
  RecordSet rs;
  rs.LoadFromMemory(sys::ToGbk(doc));
  EXPECT_EQ(rs.FieldByName("名称").AsString(), "项目名称");
}

// A large document may be read by two threads for an observer that allows
// it: the second reads from a guessed row end past the middle. Whatever
// stands there, the set, the rows told and any error are those of a load
// on one thread.
TEST(RecordSetTest, ALoadSplitForItsObserverReadsAsOneThreadDoes) {
  // Each row is flattened to one string, "~" marking a NULL and "=" a value, so the two loads of a
  // case compare as text. refuseAt makes the observer throw at a chosen row.
  struct Recorder : RowObserver {
    explicit Recorder(bool split) : split(split) {}
    void Columns(const std::vector<FieldDef>&) override {}
    void Row(int row, const LoadedRow& values) override {
      EXPECT_EQ(row, static_cast<int>(rows.size()));
      if (row == refuseAt)
        throw EDatabaseError("refused");
      std::string cells;
      for (int col = 0; col < 3; ++col)
        cells += (values.IsNull(col) ? "~" : "=") + std::string(values.Text(col)) + "|";
      rows.push_back(std::move(cells));
    }
    bool SplitsLargeLoads() const override { return split; }
    bool split;
    int refuseAt = -1;
    std::vector<std::string> rows;
  };
  // Three columns: an int, a text, and a bin.hex that rows numbered by a multiple of 5 leave out.
  const std::string head =
      "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
      "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
      "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>\n"
      "<s:Schema><s:ElementType name='row'><s:AttributeType name='a' dt:type='int'/><s:AttributeType name='b'/>"
      "<s:AttributeType name='h' dt:type='bin.hex'/></s:ElementType></s:Schema>\n<rs:data>\n";
  // Some 1.3 MB of rows around what stands in the middle (and later), one a line.
  auto document = [&head](const std::string& middle, const std::string& late = {}, const std::string& tail =
                                                                                      "</rs:data>\n</xml>\n") {
    // 30000 rows, one to a line. Each b value holds an escaped ampersand, so every row has a
    // reference to decode.
    std::string rows;
    for (int i = 0; i < 30000; ++i)
      rows += "<z:row a='" + std::to_string(i) + "' b='名称 " + std::to_string(i % 7) + "&amp;'" +
              (i % 5 ? " h='0aff'" : "") + "/>\n";
    // at is the start of the first line past the middle, and lateAt the start of the first line
    // past three quarters. middle goes where the second thread may start reading, and late goes
    // inside the part that thread reads. tail replaces the normal closing tags.
    const std::size_t half = rows.size() / 2, quarter = rows.size() * 3 / 4;
    const std::size_t at = rows.find('\n', half) + 1, lateAt = rows.find('\n', quarter) + 1;
    return head + rows.substr(0, at) + middle + rows.substr(at, lateAt - at) + late + rows.substr(lateAt) + tail;
  };
  // Each case places something a reader starting mid-document could misjudge: a seeming row end
  // inside a comment or a value, nested rows, a prefix bound only on a row, early and late bad
  // values, bad endings, and refusals at row 25000 (second half) and row 100 (first half).
  const struct {
    const char* what;
    std::string xml;
    int refuseAt = -1;
  } cases[] = {
      {"rows only", document("")},
      {"a row end inside a comment", document("<!-- <z:row a='-1'/> -->")},
      {"a row end inside a value", document("<z:row a='1' b='x/>y'/>")},
      {"a row with a child", document("<z:row a='2'><z:row a='3'/></z:row>")},
      {"an element that is no row", document("<other a='4'/>")},
      {"a row that binds its own prefix", document("<q:row xmlns:q='#RowsetSchema' a='5'/><q:row a='6'/>")},
      {"a late row that binds its own prefix", document("", "<q:row xmlns:q='#RowsetSchema' a='7'/>")},
      {"a late row with a bad reference", document("", "<z:row a='8' b='&bogus;'/>")},
      {"a late odd hex", document("", "<z:row a='9' h='abc'/>")},
      {"a late number that is not one", document("", "<z:row a='x'/>")},
      {"an early bad reference", document("<z:row a='10' b='&bogus;'/>")},
      {"rows not closed", document("", "", "")},
      {"the rows' end tag wrong", document("", "", "</rs:date></xml>")},
      {"content after the root", document("", "", "</rs:data></xml><x/>")},
      {"a late row refused", document(""), 25000},
      {"an early row refused", document(""), 100},
      {"a document in the server's code page", sys::ToGbk("<?xml version=\"1.0\" encoding=\"GBK\"?>" + document(""))},
  };
  for (const auto& c : cases) {
    std::string results[2];
    for (const bool split : {false, true}) {
      Recorder recorder(split);
      recorder.refuseAt = c.refuseAt;
      RecordSet rs;
      // Indexing by the bool puts the one-thread result at 0 and the split one at 1.
      std::string& result = results[split];
      try {
        rs.LoadFromMemory(c.xml, recorder);
        // The saved text puts the whole loaded set into the result. The rows told are appended
        // even after a failure, so a split load that told more or fewer rows before failing also
        // shows up.
        result = "loaded " + std::to_string(rs.RecordCount()) + "\n" + rs.SaveToString();
      } catch (const EDatabaseError& e) {
        EXPECT_FALSE(rs.Active()) << c.what;
        result = std::string("failed: ") + e.what();
      }
      for (const std::string& row : recorder.rows)
        result += row + "\n";
    }
    // The first 200 characters give a readable difference. The full comparison goes through
    // EXPECT_TRUE so that a mismatch of these megabyte strings is not printed.
    EXPECT_EQ(results[0].substr(0, 200), results[1].substr(0, 200)) << c.what;
    EXPECT_TRUE(results[0] == results[1]) << c.what;
  }
}

// After a load the set sits on row 1 with Bof set. Next past the last row sets Eof but leaves
// RecNo at 3. Prior clears Eof and moves to row 2. A Prior on row 1 sets Bof and stays there.
// Close empties the set, fields included.
TEST(RecordSetTest, Navigation) {
  RecordSet rs;
  rs.LoadFromMemory(kForeignDocument);
  EXPECT_TRUE(rs.Bof());
  EXPECT_FALSE(rs.Eof());
  EXPECT_EQ(rs.RecNo(), 1);
  std::vector<int> seen;
  for (rs.First(); !rs.Eof(); rs.Next())
    seen.push_back(rs.FieldByName("moduleCode").AsInteger());
  EXPECT_EQ(seen, (std::vector<int>{1001, 1002, 1003}));
  EXPECT_EQ(rs.RecNo(), 3);
  rs.Prior();
  EXPECT_FALSE(rs.Eof());
  EXPECT_EQ(rs.RecNo(), 2);
  rs.Prior();
  rs.Prior();
  EXPECT_TRUE(rs.Bof());
  EXPECT_EQ(rs.RecNo(), 1);
  rs.SetRecNo(3);
  EXPECT_EQ(rs.FieldByName("moduleCode").AsInteger(), 1003);
  rs.Close();
  EXPECT_FALSE(rs.Active());
  EXPECT_EQ(rs.RecordCount(), 0);
  EXPECT_EQ(rs.FindField("moduleCode"), nullptr);
}

// Starts from the last row so that each hit is seen to move back. The text "1001" matches the int
// column as a number, and Null matches the row without a c1. A text that is no number on an int
// column gives false; only an unknown field raises.
TEST(RecordSetTest, Locate) {
  RecordSet rs;
  rs.LoadFromMemory(kForeignDocument);
  rs.Last();
  EXPECT_TRUE(rs.Locate("moduleCode", 1002));
  EXPECT_EQ(rs.RecNo(), 2);
  EXPECT_TRUE(rs.Locate("modulecode", "1001"));
  EXPECT_EQ(rs.RecNo(), 1);
  EXPECT_TRUE(rs.Locate("Caption", Value::Null()));
  EXPECT_EQ(rs.RecNo(), 2);
  EXPECT_TRUE(rs.Locate("Caption", "third"));
  EXPECT_EQ(rs.RecNo(), 3);
  // Texts compare exactly; a miss leaves the row where it was.
  EXPECT_FALSE(rs.Locate("Caption", "THIRD"));
  EXPECT_FALSE(rs.Locate("moduleCode", 9999));
  EXPECT_FALSE(rs.Locate("moduleCode", "not a number"));
  EXPECT_EQ(rs.RecNo(), 3);
  EXPECT_THROW(rs.Locate("nope", 1), EDatabaseError);

  // A set made by CreateDataSet and AppendRecord is open without a load, so Locate works on it
  // directly and compares date-times by value.
  RecordSet dates;
  dates.CreateDataSet({FieldDef{"d", "dateTime"}});
  dates.AppendRecord({Value::DateTime(45000.25)});
  dates.AppendRecord({Value::DateTime(45001.5)});
  EXPECT_TRUE(dates.Locate("d", Value::DateTime(45001.5)));
  EXPECT_EQ(dates.RecNo(), 2);
}

// Fields[2] is past the two columns. The first row's caption is no integer and the third's is no
// date; both conversions raise sys::EConvertError, not EDatabaseError.
TEST(RecordSetTest, FieldErrors) {
  RecordSet rs;
  rs.LoadFromMemory(kForeignDocument);
  try {
    rs.FieldByName("missing");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'missing' not found");
  }
  EXPECT_THROW(rs.Fields[2], EDatabaseError);
  EXPECT_THROW(rs.FieldByName("caption").AsInteger(), sys::EConvertError);
  rs.Next();
  rs.Next();
  EXPECT_THROW(rs.FieldByName("caption").AsDateTime(), sys::EConvertError);

  // A text that is no number for an int field, and more values than fields, both fail at append.
  // The bell character is accepted by AppendRecord and fails only in SaveToString, since XML 1.0
  // cannot carry that control character.
  RecordSet out;
  out.CreateDataSet({FieldDef{"n", "int"}, FieldDef{"s"}});
  EXPECT_THROW(out.AppendRecord({"abc"}), EDatabaseError);
  EXPECT_THROW(out.AppendRecord({1, "x", 3}), EDatabaseError);
  out.AppendRecord({1, std::string("bell\x07")});
  EXPECT_THROW(out.SaveToString(), EDatabaseError);

  // Values with no calendar date cannot be written as a date-time.
  RecordSet stamps;
  stamps.CreateDataSet({FieldDef{"d", "dateTime"}});
  // NaN and HUGE_VAL have no calendar date. -700000 days is about 1916 years before day 0 and
  // 3000000 about 8214 years after it, both outside years 1 to 9999.
  for (double bad : {std::nan(""), HUGE_VAL, -700000.0, 3000000.0})
    EXPECT_THROW(stamps.AppendRecord({Value::DateTime(bad)}), EDatabaseError) << bad;
  EXPECT_THROW(stamps.AppendRecord({std::int64_t{1} << 60}), EDatabaseError);
  // A failed append stores no partial row.
  EXPECT_EQ(stamps.RecordCount(), 0);
  // A negative value keeps its fraction as the time of day: -1.25 is day -1 at 06:00, not day -2
  // at 18:00.
  stamps.AppendRecord({Value::DateTime(-1.25)});
  EXPECT_NE(stamps.SaveToString().find("1899-12-29T06:00:00"), std::string::npos);
}

// Each load starts from a set already opened with an "old" column, so a failed load must drop that
// earlier content as well as raise.
TEST(RecordSetTest, MalformedDocumentsRaiseAndLeaveTheSetClosed) {
  const std::string head = "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
                           "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
                           "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>";
  const std::string schema = "<s:Schema><s:ElementType name='row'><s:AttributeType name='a'/>"
                             "</s:ElementType></s:Schema>";
  const struct {
    const char* what;
    std::string xml;
  } cases[] = {
      {"empty", ""},
      {"not xml", "hello"},
      {"no schema", head + "<rs:data/></xml>"},
      {"cut short", head + schema + "<rs:data><z:row a='1'/>"},
      {"duplicate attribute", head + schema + "<rs:data><z:row a='1' a='2'/></rs:data></xml>"},
      {"bad entity", head + schema + "<rs:data><z:row a='&bogus;'/></rs:data></xml>"},
      {"rows before schema", head + "<rs:data/>" + schema + "</xml>"},
      {"two schemas", head + schema + schema + "<rs:data><z:row a='1'/></rs:data></xml>"},
      {"column without name",
       head + "<s:Schema><s:ElementType name='row'><s:AttributeType/></s:ElementType></s:Schema></xml>"},
      {"odd hex",
       head + "<s:Schema><s:ElementType name='row'><s:AttributeType name='b' dt:type='bin.hex'/>"
              "</s:ElementType></s:Schema><rs:data><z:row b='abc'/></rs:data></xml>"},
      {"trailing garbage", head + schema + "<rs:data/></xml><x>"},
      {"entity declared in a document type",
       "<!DOCTYPE xml [<!ENTITY big 'x'>]>" + head + schema + "<rs:data><z:row a='&big;'/></rs:data></xml>"},
      {"undeclared prefix", head + schema + "<rs:data><q:row a='1'/></rs:data></xml>"},
      {"end tag of another element", head + schema + "<rs:data><z:row a='1'></rs:data></z:row></xml>"},
      {"unquoted value", head + schema + "<rs:data><z:row a=1/></rs:data></xml>"},
      {"< in a value", head + schema + "<rs:data><z:row a='<'/></rs:data></xml>"},
      {"bytes that are not UTF-8", head + schema + "<rs:data><z:row a='\xC3\x28'/></rs:data></xml>"},
      {"comment not closed", head + schema + "<!-- <rs:data/></xml>"},
      {"character reference to no character", head + schema + "<rs:data><z:row a='&#0;'/></rs:data></xml>"},
  };
  for (const auto& c : cases) {
    RecordSet rs;
    rs.CreateDataSet({FieldDef{"old"}});
    EXPECT_THROW(rs.LoadFromMemory(c.xml), EDatabaseError) << c.what;
    EXPECT_FALSE(rs.Active()) << c.what;
    EXPECT_EQ(rs.FieldCount(), 0) << c.what;
  }
}

// What else a well-formed document may hold: comments, processing
// instructions, CDATA, text, a default namespace; line ends and tabs in a
// value read as blanks, references as their characters.
TEST(RecordSetTest, ReadsEveryWellFormedFormAroundTheRows) {
  // The document starts with a UTF-8 byte order mark. Its default namespace binds unprefixed names
  // to another URI, so <row> there is no row. In a value, \r\n first becomes one line end and
  // then, like the tab, a blank, which gives "x y z".
  const std::string doc =
      "\xEF\xBB\xBF<?xml version='1.0'?>\n<!-- made by hand --><?app hint?>"
      "<xml xmlns='urn:other' xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
      "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>\n"
      "<s:Schema><s:ElementType name='row'><s:AttributeType name='a'/><s:AttributeType name='b'/>"
      "</s:ElementType></s:Schema>text<![CDATA[<not markup>]]>"
      "<rs:data><!-- a row --><z:row a='x\r\ny\tz' b='&#x4E2D;&#25991;&quot;&apos;&gt;'/>"
      "<row a='in the default namespace: no row'/></rs:data></xml><!-- end -->\n";
  RecordSet rs;
  rs.LoadFromMemory(doc);
  ASSERT_EQ(rs.RecordCount(), 1);
  EXPECT_EQ(rs.FieldByName("a").AsString(), "x y z");
  EXPECT_EQ(rs.FieldByName("b").AsString(), "中文\"'>");
}

TEST(RecordSetTest, ErrorsNameWhatIsWrongAndTheLine) {
  RecordSet rs;
  try {
    rs.LoadFromMemory("<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'>\n<s:Schema>\n</xml>");
    FAIL() << "loaded";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("does not match"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("(line 3)"), std::string::npos) << e.what();
  }
}

// The process id in the file name keeps parallel runs apart. The file is removed before the second
// load, which must then raise sys::EFOpenError.
TEST(RecordSetTest, LoadsFromAFile) {
  RecordSet out;
  out.CreateDataSet({FieldDef{"id", "int"}, FieldDef{"名称"}});
  out.AppendRecord({1, "甲"});
  out.AppendRecord({2, "乙"});
  const auto path = std::filesystem::temp_directory_path() /
                    ("record_set_test_" + std::to_string(::getpid()) + ".xml");
  out.SaveToFile(path);
  RecordSet in;
  in.LoadFromFile(path);
  std::filesystem::remove(path);
  ASSERT_EQ(in.RecordCount(), 2);
  in.Last();
  EXPECT_EQ(in.FieldByName("名称").AsString(), "乙");
  EXPECT_THROW(in.LoadFromFile(path), sys::EFOpenError);
}

// Each parse starts from -99, so a call that returned true without writing a value would fail the
// check. "Z" leaves the value unchanged, ".500" adds half a second, a bare date is midnight and a
// bare time falls on day 0.
TEST(RecordSetTest, DateTimeTexts) {
  const struct {
    const char* text;
    double value;
  } good[] = {
      {"1899-12-30T00:00:00", 0},
      {"2024-02-29T06:00:00", 45351.25},
      {"2008-01-25T13:04:00Z", 39472 + 13.0 / 24 + 4.0 / 1440},
      {"2000-01-01T00:00:00.500", 36526 + 0.5 / sys::SecsPerDay},
      {"2000-01-01", 36526},
      {"12:00:00", 0.5},
      {"1899-12-29T06:00:00", -1.25},
  };
  for (const auto& c : good) {
    sys::TDateTime v = -99;
    EXPECT_TRUE(ParseXmlDateTime(c.text, v)) << c.text;
    EXPECT_NEAR(v, c.value, 1e-9) << c.text;
  }
  // The bad texts: a 29 February in a year without one, month 13, hour 24, one-digit month and
  // day, and text that is no date at all.
  for (const char* bad : {"", "2023-02-29", "2024-13-01", "2024-01-01T24:00:00", "2024-1-1", "x"}) {
    sys::TDateTime v;
    EXPECT_FALSE(ParseXmlDateTime(bad, v)) << bad;
  }
  EXPECT_EQ(FormatXmlDateTime(45351.25), "2024-02-29T06:00:00");
  EXPECT_EQ(FormatXmlDateTime(-1.25), "1899-12-29T06:00:00");
  EXPECT_EQ(FormatXmlDateTime(45351.25, FieldType::Date), "2024-02-29");
  EXPECT_EQ(FormatXmlDateTime(45351.25, FieldType::Time), "06:00:00");
  // 0.99999999 days is 86399.999136 seconds, which rounds to 86400, so the format gives midnight
  // of the next day.
  EXPECT_EQ(FormatXmlDateTime(0.99999999), "1899-12-31T00:00:00");
}

} // namespace
} // namespace data
