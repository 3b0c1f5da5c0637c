/*
 * Tests the report window through its public members. A temporary user root holds the window
 * folders, and a recorder collects the texts of the message boxes. The tests cover the status
 * bar's page and zoom texts, the error boxes that leave the window usable, an empty preview,
 * variable lookup by name, the edit button's right, and the private window files and their
 * removal.
 */
#include "tools/automation/box_recorder.h"
#include "tools/automation/report/report_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>

#include "core/runtime/cs_data_set.h"
#include "platform/base/paths.h"
#include "tools/controls/thin_controls.h"

namespace report {
namespace {

class ReportFormTest : public ::testing::Test {
 protected:

  // Each spec is name, type and caption. FieldLen is always "10", and the four columns are those
  // that BuildRowsetSchema and FieldAliases read.
  static TCsDataSet Fields(std::initializer_list<std::array<const char*, 3>> specs) {
    TCsDataSet t;
    for (const char* f : {"FieldName", "FieldType", "FieldLen", "Caption"}) t.AddField(f);
    for (const auto& s : specs) {
      t.Append();
      t.SetFieldValue("FieldName", s[0]);
      t.SetFieldValue("FieldType", s[1]);
      t.SetFieldValue("FieldLen", "10");
      t.SetFieldValue("Caption", s[2]);
      t.Post();
    }
    return t;
  }
  static std::string Report(const std::string& master_text) {
    return "<report><page width='100' height='100'>"
           "<band type='masterData' dataSet='主表' height='10'><text width='50' height='10'>" +
           master_text + "</text></band></page></report>";
  }
  std::string Panel(TFRPBaseForm& f, int i) { return f.STBBottom->Panel(i)->Text; }

  QTemporaryDir root_;
  // All window folders go into the temporary directory, so they vanish with the test fixture.
  sys::ScopedUserRoot user_root_{root_.path().toStdString()};
  BoxRecorder recorder_;
  // boxes_ refers to the recorder's texts, so clearing it resets what has been recorded.
  std::vector<std::string>& boxes_ = recorder_.texts;
};

TEST_F(ReportFormTest, PagesAndZoomInTheStatusBar) {
  TFRPBaseForm f(nullptr);
  EXPECT_EQ(f.Caption(), "Vessa报表系统");
  EXPECT_EQ(Panel(f, 1), "缩放比例：100%");
  f.LoadReportText(Report("[主表.\"编号\"]"));
  TCsDataSet fields = Fields({{"id", "int", "编号"}});
  std::vector<std::string> rows;
  for (int i = 1; i <= 20; ++i) rows.push_back(std::to_string(i));
  f.SetMasterData(fields, rows);
  // Twenty single-value rows spread over three pages of this report.
  f.ShowReport();
  EXPECT_EQ(Panel(f, 0), " 共3 页    第1页");
  EXPECT_EQ(Panel(f, 3), "vessaReport.fr3");
  f.TbtNextClick(nullptr);
  EXPECT_EQ(Panel(f, 0), " 共3 页    第2页");
  f.TbtLastClick(nullptr);
  // Next on the last page is ignored, so the panel still shows page 3.
  f.TbtNextClick(nullptr);
  EXPECT_EQ(Panel(f, 0), " 共3 页    第3页");
  // The fifteen clicks overshoot the ten steps needed, and twenty-five shrink clicks overshoot
  // too, which shows that both limits hold.
  for (int i = 0; i < 15; ++i) f.TbtBigClick(nullptr);
  EXPECT_EQ(Panel(f, 1), "缩放比例：200%");
  for (int i = 0; i < 25; ++i) f.TbtSmaillClick(nullptr);
  EXPECT_EQ(Panel(f, 1), "缩放比例：10%");
  f.TbtFactClick(nullptr);
  EXPECT_EQ(Panel(f, 1), "缩放比例：100%");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ReportFormTest, FailuresShowTheirBoxAndLeaveTheWindowUsable) {
  struct Case {
    std::string definition;
    std::vector<std::string> rows;
    std::string box;
  } cases[] = {
      {Report("[nothing]"), {"1"}, "报表预览错误,错误的代码：nothing"},
      {Report("[主表.\"编号\"]"), {"1", "abc"}, "报表预览错误,错误的代码：Value is not an integer for field 'id'"},
      {"not a definition", {"1"}, "读取报表文件失败,系统提示"},
  };
  for (const auto& c : cases) {
    boxes_.clear();
    TFRPBaseForm f(nullptr);
    f.LoadReportText(c.definition);
    TCsDataSet fields = Fields({{"id", "int", "编号"}});
    f.SetMasterData(fields, c.rows);
    f.ShowReport();
    ASSERT_EQ(boxes_.size(), 1u) << c.box;
    EXPECT_EQ(boxes_[0], c.box);
    EXPECT_EQ(f.ReportText(), c.definition) << "the text comes back as it was given";
  }
}

TEST_F(ReportFormTest, NoReportTextGivesAnEmptyPreviewAndNoBox) {
  TFRPBaseForm f(nullptr);
  f.ShowReport();
  // Without LoadReportText the file path is empty, so ShowReport returns before preparing.
  EXPECT_EQ(f.frxPreview->PageCount(), 0);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ReportFormTest, VariablesFirstOfANameWins) {
  TFRPBaseForm f(nullptr);
  ReportVariables vars = {{"Title", "first"}, {"TITLE", "second"}};
  f.SetReportVariables(&vars);
  std::string value;
  EXPECT_TRUE(f.frxRptGetValue("title", value));
  EXPECT_EQ(value, "first");
  EXPECT_FALSE(f.frxRptGetValue("other", value));
}

TEST_F(ReportFormTest, EditButtonFollowsTheRight) {
  TFRPBaseForm f(nullptr);
  // Any right above 0 enables editing; 0 and negative values disable it.
  for (const auto& [right, enabled] : {std::pair{-1, false}, {0, false}, {1, true}, {5, true}}) {
    f.SetRight(right);
    EXPECT_EQ(f.TBtEdit->Enabled(), enabled) << right;
  }
}

TEST_F(ReportFormTest, WindowFilesArePrivateAndGoWithTheWindow) {
  std::filesystem::path folder;
  {
    TFRPBaseForm f(nullptr);
    folder = f.Folder();
    f.LoadReportText(Report("x"));
    // An empty caption makes the alias fall back to the field name.
    TCsDataSet fields = Fields({{"id", "int", ""}});
    f.SetMasterData(fields, {"1"});
    f.SetDetailData(fields, {"2"});
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Master.XML and Detail.XML come from the table names of the two SetData calls.
    for (const char* name : {"vessaReport.fr3", "Master.XML", "Detail.XML"}) {
      ASSERT_EQ(::stat((folder / name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
  }
  // The destructor removes the folder at the end of the block, along with the files in it.
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace report
