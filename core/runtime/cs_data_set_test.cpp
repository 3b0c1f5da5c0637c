/*
 * Exercises TCsDataSet through its public calls: loading tab-separated text, navigation and end
 * flags, editing through the edit buffer, and the exact message of each refusal. EXPECT_RAISES
 * checks that a statement throws sys::Exception carrying a given message. FiveRows builds the
 * five-row set that most navigation cases start from. A parameterized suite runs text-loading
 * cases, each naming a row count and the last row's value of field b.
 */
#include "core/runtime/cs_data_set.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/base/exception.h"

namespace {

using namespace std::string_literals;

// Fails the test when the statement returns normally and compares the message when it throws
// sys::Exception; any other exception type propagates out of the test.
#define EXPECT_RAISES(statement, text)                                                                   \
  do {                                                                                                   \
    try {                                                                                                \
      statement;                                                                                         \
      ADD_FAILURE() << "no exception, expected " << (text);                                             \
    } catch (const sys::Exception& e) {                                                                  \
      EXPECT_EQ(e.message(), text);                                                                      \
    }                                                                                                    \
  } while (false)

// Five rows of one field "n" holding 0..4.
TCsDataSet FiveRows() {
  TCsDataSet set;
  // Loading leaves row 4 current, so each caller positions the set itself.
  set.LoadFromText("n\r\n0\r\n1\r\n2\r\n3\r\n4\r\n");
  return set;
}

TEST(CsDataSet, NewSetIsClosedWithoutFields) {
  TCsDataSet set;
  EXPECT_EQ(set.RecNo(), -1);
  EXPECT_TRUE(set.Bof());
  EXPECT_TRUE(set.Eof());
  EXPECT_EQ(set.State(), csClosed);
  // FieldCount checks for fields before state, so the no-fields message wins over the closed one.
  EXPECT_RAISES(set.FieldCount(), "没有定义数据字段.");
  // GetFieldValue goes through CheckReadable, which refuses a closed set before looking up the
  // name.
  EXPECT_RAISES(set.GetFieldValue("a"), "数据集未打开.");
}

TEST(CsDataSet, LoadsTextAndNavigates) {
  TCsDataSet set;
  set.LoadFromText("a\tb\r\n1\t2\r\n3\t4\r\n");
  EXPECT_EQ(set.FieldCount(), 2);
  EXPECT_EQ(set.RecordCount(), 2);
  // Each loaded row becomes current in turn, so row 1 of two is current with both flags clear.
  EXPECT_EQ(set.RecNo(), 1);
  EXPECT_FALSE(set.Bof());
  EXPECT_FALSE(set.Eof());
  set.First();
  EXPECT_TRUE(set.Bof());
  // Names match without regard to case.
  EXPECT_EQ(set.GetFieldValue("B"), "2");
  EXPECT_EQ(set.GetFieldValue("b"), "2");
  set.Next();
  EXPECT_EQ(set.RecNo(), 1);
  EXPECT_FALSE(set.Eof());
  EXPECT_EQ(set.GetFieldValueByIndex(0), "3");
  set.Next();
  // Next on the last row keeps row 1 and only raises Eof.
  EXPECT_EQ(set.RecNo(), 1);
  EXPECT_TRUE(set.Eof());
  EXPECT_EQ(set.FieldName(1), "b");
}

struct TextCase {
  const char* name;
  std::string text;
  int rows;
  std::string last_b; // field b of the last row
};

class CsDataSetText : public ::testing::TestWithParam<TextCase> {};

TEST_P(CsDataSetText, LoadsEveryRowWhole) {
  TCsDataSet set;
  set.LoadFromText(GetParam().text);
  EXPECT_EQ(set.RecordCount(), GetParam().rows);
  // ASSERT, because a failed SetRecNo leaves no current row and the read below would throw.
  ASSERT_TRUE(set.SetRecNo(GetParam().rows - 1));
  EXPECT_EQ(set.GetFieldValue("b"), GetParam().last_b);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsDataSetText,
    ::testing::Values(TextCase{"LastLineWithoutCrLfIsARow", "a\tb\r\n1\t2\r\n3\t4", 2, "4"},
                      TextCase{"EndsAtZeroByte", "a\tb\r\n1\t2\r\n"s + '\0' + "3\t4\r\n", 1, "2"},
                      TextCase{"LoneCrAndLfBelongToTheValue", "a\tb\r\n1\tx\ry\nz\r\n", 1, "x\ry\nz"},
                      TextCase{"EmptyValues", "a\tb\r\n\t\r\n", 1, ""},
                      TextCase{"ShortRowGetsEmptyValues", "a\tb\r\n1\r\n3\t4\r\n", 2, "4"},
                      TextCase{"Utf8Values", "a\tb\r\n甲\t乙\r\n", 1, "乙"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(CsDataSet, ShortRowKeepsTheColumnsInStep) {
  TCsDataSet set;
  set.LoadFromText("a\tb\r\n1\r\n3\t4\r\n");
  set.First();
  EXPECT_EQ(set.GetFieldValue("b"), "");
  set.Next();
  EXPECT_EQ(set.GetFieldValue("a"), "3");
  EXPECT_EQ(set.GetFieldValue("b"), "4");
}

TEST(CsDataSet, RowWithMoreValuesThanFieldsIsRefusedWhole) {
  TCsDataSet set;
  // The third row has three values for two fields and throws before touching any column, so only
  // the first row stays.
  EXPECT_RAISES(set.LoadFromText("a\tb\r\n1\t2\r\n3\t4\t5\r\n6\t7\r\n"), "字段下标溢出.");
  EXPECT_EQ(set.RecordCount(), 1);
  set.First();
  EXPECT_EQ(set.GetFieldValue("b"), "2");
}

TEST(CsDataSet, EmptyFieldNameIsRefused) {
  TCsDataSet set;
  EXPECT_RAISES(set.LoadFromText("\tb\r\n1\t2\r\n"), "字段名不能为空");
  // The first name is empty, so no field was added and the set never opened.
  EXPECT_EQ(set.State(), csClosed);
  EXPECT_RAISES(set.FieldCount(), "没有定义数据字段.");
  // Names read before the empty one stay.
  EXPECT_RAISES(set.LoadFromText("a\t\tc\r\n"), "字段名不能为空");
  EXPECT_EQ(set.FieldCount(), 1);
}

TEST(CsDataSet, AddFieldRefusesANameTwiceWhateverTheCase) {
  TCsDataSet set;
  set.AddField("Name");
  EXPECT_RAISES(set.AddField("NAME"), "字段'NAME'已定义.");
}

TEST(CsDataSet, AppendPostMakesTheNewRowCurrent) {
  TCsDataSet set;
  set.AddField("a");
  set.AddField("b");
  set.Append();
  // Case-insensitive lookup writes field a in the buffer.
  set.SetFieldValue("A", "1");
  EXPECT_EQ(set.GetFieldValue("a"), "1");
  // While appending, reads come from the buffer, where unset fields are empty.
  EXPECT_EQ(set.GetFieldValue("b"), "");
  set.Post();
  EXPECT_EQ(set.RecordCount(), 1);
  EXPECT_EQ(set.RecNo(), 0);
  EXPECT_FALSE(set.Bof());
  EXPECT_FALSE(set.Eof());
  EXPECT_EQ(set.GetFieldValue("a"), "1");
}

TEST(CsDataSet, AddFieldGivesExistingRowsEmptyValues) {
  TCsDataSet set;
  set.LoadFromText("a\r\n1\r\n2\r\n3\r\n");
  set.AddField("b");
  for (set.First(); !set.Eof(); set.Next()) {
    EXPECT_EQ(set.GetFieldValue("b"), "");
    // On the last row Next would not move and would only set Eof; the break ends the loop there.
    if (set.RecNo() == 2)
      break;
  }
}

TEST(CsDataSet, EditStartsFromTheCurrentRow) {
  TCsDataSet set;
  set.LoadFromText("a\tb\r\n1\t2\r\n3\t4\r\n");
  set.First();
  set.SetState(csEdit);
  EXPECT_EQ(set.GetFieldValue("b"), "2");
  set.SetFieldValue("a", "9");
  set.Post();
  EXPECT_EQ(set.GetFieldValue("a"), "9");
  EXPECT_EQ(set.GetFieldValue("b"), "2");
  EXPECT_EQ(set.RecordCount(), 2);
}

TEST(CsDataSet, EditWithoutACurrentRowIsRefused) {
  TCsDataSet set;
  set.AddField("a");
  // With no rows there is no current row to copy, and the refusal comes before the state changes,
  // so the set keeps browsing.
  EXPECT_RAISES(set.SetState(csEdit), "当前数据指针超出范围.");
  EXPECT_EQ(set.State(), csBrowse);
}

TEST(CsDataSet, InsertPutsTheRowAtTheCurrentOneOrFirst) {
  TCsDataSet set;
  set.AddField("a");
  // No current row (-1) is clamped to 0 by Post.
  set.SetState(csInsert); // no current row: inserted as row 0
  set.SetFieldValue("a", "x");
  set.Post();
  EXPECT_EQ(set.RecNo(), 0);
  set.Append();
  set.SetFieldValue("a", "z");
  set.Post();
  // After appending z at row 1, that row is current, so y is inserted at 1 and z moves to 2,
  // giving x, y, z.
  set.SetState(csInsert);
  set.SetFieldValue("a", "y");
  set.Post();
  EXPECT_EQ(set.RecNo(), 1);
  std::string order;
  for (int i = 0; i < set.RecordCount(); ++i) {
    set.SetRecNo(i);
    order += set.GetFieldValue("a");
  }
  EXPECT_EQ(order, "xyz");
}

TEST(CsDataSet, MoveByLandsOnTheRowItNames) {
  struct Case {
    int from;
    int by;
    int rec_no;
    bool bof;
    bool eof;
  };
  // From row 0 by 4 lands on the last row without Eof, by 9 clamps with Eof. From 3 by -5 clamps
  // to 0 with Bof, while 1 by -1 reaches 0 without it.
  const Case cases[] = {{0, 4, 4, false, false}, {0, 9, 4, false, true}, {3, -2, 1, false, false},
                        {3, -5, 0, true, false}, {1, 0, 1, false, false}, {1, -1, 0, false, false}};
  for (const Case& c : cases) {
    TCsDataSet set = FiveRows();
    set.SetRecNo(c.from);
    set.MoveBy(c.by);
    EXPECT_EQ(set.RecNo(), c.rec_no) << c.from << " by " << c.by;
    EXPECT_EQ(set.Bof(), c.bof) << c.from << " by " << c.by;
    EXPECT_EQ(set.Eof(), c.eof) << c.from << " by " << c.by;
  }
}

TEST(CsDataSet, SetRecNoOutsideTheRowsClearsTheCurrentRow) {
  TCsDataSet set = FiveRows();
  // Index 5 is one past the last of five rows, so there is no current row afterwards.
  EXPECT_FALSE(set.SetRecNo(5));
  EXPECT_EQ(set.RecNo(), -1);
  EXPECT_RAISES(set.GetFieldValue("n"), "当前数据指针超出范围.");
}

TEST(CsDataSet, EmptyDataSetKeepsTheFields) {
  TCsDataSet set = FiveRows();
  set.EmptyDataSet();
  EXPECT_EQ(set.RecordCount(), 0);
  EXPECT_EQ(set.FieldCount(), 1);
  EXPECT_TRUE(set.Bof() && set.Eof());
  // Emptying clears the current row, so a read is refused as out of range.
  EXPECT_RAISES(set.GetFieldValue("n"), "当前数据指针超出范围.");
  set.First();
  EXPECT_EQ(set.RecNo(), -1);
}

TEST(CsDataSet, ErrorsOfTheStates) {
  TCsDataSet set = FiveRows();
  set.First();
  EXPECT_RAISES(set.SetFieldValue("n", "1"), "当前不是编辑状态.");
  EXPECT_RAISES(set.Post(), "当前不是编辑状态.");
  EXPECT_RAISES(set.GetFieldValue("x"), "字段'x'未定义.");
  // The message carries the index, here 1 with only one field.
  EXPECT_RAISES(set.GetFieldValueByIndex(1), "字段下标'1'溢出.");
  EXPECT_RAISES(set.FieldName(-1), "字段下标溢出.");
  const std::pair<TCsDataSetState, const char*> editing[] = {
      {csAppend, "当前正在增加状态."}, {csEdit, "当前正在修改状态."}, {csInsert, "当前正在插入状态."}};
  for (const auto& [state, message] : editing) {
    TCsDataSet s = FiveRows();
    s.SetState(state);
    EXPECT_RAISES(s.Next(), message);
    // Browse-only calls raise the message of the editing state they meet.
    EXPECT_RAISES(s.RecordCount(), message);
    EXPECT_RAISES(s.AddField("m"), "当前正在编辑状态.");
    EXPECT_RAISES(s.SetFieldValue("x", "1"), "字段'x'未定义.");
    // FieldName has no state check, so it works while editing.
    EXPECT_EQ(s.FieldName(0), "n");
  }
}

} // namespace
