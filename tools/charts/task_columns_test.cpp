// Task columns and label templates: captions and cell texts, template
// parsing and filling, the chart date format.
#include "tools/charts/task_columns.h"

#include <gtest/gtest.h>

#include "platform/base/date_time.h"
#include "platform/base/exception.h"
#include "platform/base/numbers.h"
#include "tools/model/project.h"
#include "tools/charts/charts_test_support.h"

namespace KWPrjStruct {
namespace {

using testing::Raised;

class TaskColumns : public ::testing::Test {
 protected:
  // Every test starts from one task named "挖土" with a 3-day duration, which most expectations
  // below print.
  TaskColumns() {
    task = project.InsertChild(0, ttTask);
    task->SetName("挖土");
    task->SetCostDays(3);
  }
  TVXProject project;
  TVXPrjObject* task;
};

TEST_F(TaskColumns, TemplatesFillTokensAndKeepLiteralText) {
  struct Case {
    const char* define;
    const char* shown;
  } cases[] = {
      {"[名称] [工期]天", "挖土 3天"},
      {"总计", "总计"},
      {"[名称", "[名称"},
      {"a]b", "a]b"},
      {"[名称][名称]", "挖土挖土"},
      {"x[描述]y[名称", "xy[名称"},
      {"", ""},
  };
  // Each case parses into a fresh object. "[名称" and "a]b" stay literal, and "[描述]" fills with the
  // task's empty description.
  for (const Case& c : cases) {
    TTaskShowString s;
    s.SetDefineString(c.define);
    EXPECT_EQ(s.GetShowString(*task), c.shown) << c.define;
  }
  // 2.5 is not a whole number, so the duration goes through FloatToStr.
  task->SetCostDays(2.5);
  TTaskShowString s;
  s.SetDefineString("[名称] [工期]天");
  EXPECT_EQ(s.GetShowString(*task), "挖土 2.5天");
  EXPECT_EQ(s.TokenCount, 2);
  // The literal before each token plus the tail: one entry more than TokenCount.
  EXPECT_EQ(s.Texts, (std::vector<std::string>{"", " ", "天"}));
}

TEST_F(TaskColumns, BadTemplatesRaiseAndKeepThePreviousOne) {
  TTaskShowString s;
  // A valid template is set first, so each failure below can be checked to leave it in place.
  s.SetDefineString("[名称]!");
  // A trailing space inside the brackets makes the caption unknown.
  EXPECT_EQ(Raised([&] { s.SetDefineString("[名称 ]"); }), "错误：文字显示有未定义的列名！");
  // Caption matching is case-sensitive, and only "WBS" exists.
  EXPECT_EQ(Raised([&] { s.SetDefineString("[wbs]"); }), "错误：文字显示有未定义的列名！");
  // A second '[' before the closing bracket is a syntax error, not an unknown caption.
  EXPECT_EQ(Raised([&] { s.SetDefineString("[名[称]"); }), "错误：文字显示字符串定义错误！");
  EXPECT_EQ(s.DefineString, "[名称]!");
  // The kept template still fills, so the rejected parses changed none of the parsed members.
  EXPECT_EQ(s.GetShowString(*task), "挖土!");
  // Any number of tokens, and copies own their arrays.
  std::string many;
  for (int i = 0; i < 300; ++i) many += "[名称]";
  s.SetDefineString(many);
  // The copy must keep its 300 tokens after the original is reset to an empty template.
  TTaskShowString copy = s;
  s.SetDefineString("");
  // Each token yields the name's bytes, so the size is 300 times the byte length of "挖土".
  EXPECT_EQ(copy.GetShowString(*task).size(), 300 * std::string("挖土").size());
}

TEST_F(TaskColumns, CellTextsOfTheColumns) {
  // The dates go through setters so that columns 3 and 35 have values; the actual finish date
  // stays unset.
  task->SetStartDate(sys::EncodeDate(2024, 1, 5));
  task->SetEndDate(sys::EncodeDate(2024, 1, 7));
  task->SetFactStartDate(sys::EncodeDate(2024, 1, 6));
  task->SetInvest(1234.5);
  task->SetOptimismCostDays(1);
  task->SetAnticipateCostDays(2);
  task->SetFactCostDays(1.26);
  struct Case {
    int id;
    const char* title;
    const char* data;
  } cases[] = {
      {1, "名称", "挖土"},
      {3, "计划时间", "2024-01-05 ~ 2024-01-07"},
      {4, "工期", "3"},
      {5, "产值", "1234.50"},
      {7, "实际工期", "1.3"},
      {22, "计划类型", "越早越好"},
      {23, "关键任务?", "否"},
      {26, "乐观工期", "1.00"},
      {27, "预期工期", "2.00"},
      {29, "开工状态", "未开工"},
      {30, "类型", "常规任务"},
      {33, "累计工期", ""},
      {35, "实际时间", "2024-01-06 ~ "},
      {36, "停/复工", "无停/复工"},
      {40, "", ""},
      {-1, "", ""},
  };
  // Ids 40 and -1 lie outside the catalogue and must give an empty caption and an empty cell.
  for (const Case& c : cases) {
    TTaskShowCol col(c.id);
    EXPECT_EQ(col.GetTitle(), c.title) << c.id;
    EXPECT_EQ(col.GetData(*task), c.data) << c.id;
  }
  EXPECT_EQ(TTaskShowCol(0).GetDataFormat(), 37);
  EXPECT_EQ(TTaskShowCol(4).GetDataFormat(), 38);
  EXPECT_EQ(TTaskShowCol(6).GetDataFormat(), 36);
  EXPECT_EQ(TTaskShowCol(6).GetTitleFormat(), 37);
  EXPECT_EQ(TTaskShowCol::IdOfTitle("WBS"), 31);
  EXPECT_EQ(TTaskShowCol(31).GetData(*task), task->WBS);
}

// Durations and floats read as the number format shows them, whole or not.
TEST_F(TaskColumns, DaysReadAsTheNumberFormatShowsThem) {
  // Covers signed zero, whole values on both sides of 1e15, and tiny and huge values. The fields
  // are written directly, bypassing the setters.
  for (double v : {0.0, -0.0, 3.0, -7.0, 0.5, 1.26, 123456789012345.0, 999999999999999.0, 1e15, -1e15, 1e20, 2.5e-7}) {
    task->CostDays = v;
    task->FreeDays = v;
    task->TotalDiff = v;
    // Durations, free float and total float (ids 4, 37, 38) all go through the same days
    // formatting.
    for (int id : {4, 37, 38}) EXPECT_EQ(TTaskShowCol(id).GetData(*task), sys::FloatToStr(v)) << id << " " << v;
  }
}

TEST_F(TaskColumns, IndexInsideAForeignProjectAndItsPlanTypes) {
  TVXPrjObject* foreign = project.InsertChild(1, ttForeignProject);
  TVXPrjObject* group = foreign->InsertChild(0, ttAbstractTask);
  // The group between the foreign project and the task must add nothing to the task's number.
  TVXPrjObject* inner = group->InsertChild(0, ttTask);
  foreign->SetIndex(2);
  inner->SetIndex(3);
  EXPECT_EQ(TTaskShowCol(0).GetData(*inner), "2.3");
  EXPECT_EQ(TTaskShowCol(0).GetData(*foreign), "2");
  const char* expected[] = {"未定义", "最早开工", "最迟完工", "同步", "未定义"};
  // PlanType 0 and 4 lie outside the foreign-project wordings and read as undefined.
  for (int t = 0; t <= 4; ++t) {
    foreign->PlanType = static_cast<TPlanType>(t);
    EXPECT_EQ(TTaskShowCol(22).GetData(*foreign), expected[t]);
  }
}

TEST(PrjFormatDate, WholeValueAboveOne) {
  // 1.0 and 0.0 count as unset; only values strictly above 1.0 print, and the time of day is
  // dropped.
  EXPECT_EQ(PrjFormatDate(1.0), "");
  EXPECT_EQ(PrjFormatDate(0.0), "");
  EXPECT_EQ(PrjFormatDate(1.5), "1899-12-31");
  EXPECT_EQ(PrjFormatDate(sys::EncodeDate(2024, 1, 5) + 0.75), "2024-01-05");
}

}  // namespace
}  // namespace KWPrjStruct
