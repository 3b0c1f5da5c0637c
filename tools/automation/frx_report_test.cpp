/*
 * Tests the report object through its Base64 file string and through a scripted user interface:
 * the text round trip, the preview with master data, which windows each right level opens, the
 * designer's check of edited text, and a data row the preview refuses. Each test installs a list
 * of UI script lines. Afterwards it reads PendingLines, where 0 means every scripted window opened
 * and consumed its line. It also reads boxes_, the message boxes the recorder caught.
 */
#include "tools/automation/box_recorder.h"
#include "tools/automation/frx_report.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "platform/base/exception.h"
#include "platform/base/paths.h"
#include "platform/vcl/dialogs.h"
#include "tools/automation/base64.h"

namespace {

class FrxReportTest : public ::testing::Test {
 protected:
  // The installed script is global, so it is removed after each test to keep leftover lines out of
  // the next test.
  void TearDown() override { vcl::uiscript::Uninstall(); }
  std::string Path(const char* name) const { return root_.filePath(name).toStdString(); }

  QTemporaryDir root_;
  // Must stay declared after root_, because it is built from root_.path() and members are
  // initialised in declaration order.
  sys::ScopedUserRoot user_root_{root_.path().toStdString()};
  BoxRecorder recorder_;
  // Refers into recorder_, which is declared first, so the reference is bound to a live vector.
  std::vector<std::string>& boxes_ = recorder_.texts;
};

const char* kReport =
    "<report><page><band type='reportTitle' height='20'><text width='100' height='10'>[标题]</text></band>"
    "<band type='masterData' dataSet='主表' height='8'>"
    "<text width='30' height='8' frame='all'>[主表.\"编号\"]</text>"
    "<text left='30' width='60' height='8' frame='all'>[主表.\"名称\"]</text></band></page></report>";

TEST_F(FrxReportTest, ReportFileStringRoundTripsAndRefusesMalformedText) {
  TKwFrxReportImpl r;
  // Covers a control byte and a 0xFF byte, the full report, and the empty string, which must also
  // come back unchanged.
  for (const std::string& text : {std::string("任意 text \x01\xFF"), std::string(kReport), std::string()}) {
    r.SetReportFileString(StrToBase64(text));
    EXPECT_EQ(r.ReportText(), text);
    EXPECT_EQ(r.GetReportFileString(), StrToBase64(text));
  }
  r.SetReportFileString(StrToBase64("kept"));
  // The '*' is outside the Base64 alphabet. The call throws and leaves the previously set text in
  // place, as the next line checks.
  EXPECT_THROW(r.SetReportFileString("not*base64"), sys::EConvertError);
  EXPECT_EQ(r.ReportText(), "kept");
}

TEST_F(FrxReportTest, ShowReportPreviewsTheDataAndKeepsTheText) {
  TKwFrxReportImpl r;
  r.SetReportFileString(StrToBase64(kReport));
  r.AddMasterField("id", "int", 4, "编号");
  r.AddMasterField("name", "nvarchar", 20, "名称");
  r.SetMasterValue("1\t甲");
  r.SetMasterValue("2\t乙");
  r.SetRptData("标题", "任务表");
  r.SetRptData("标题", "later");
  r.SetCaption("任务报表");
  // The preview must open to consume "grab", which saves a screenshot, and then "close". Zero
  // pending lines and a non-null image prove it rendered.
  vcl::uiscript::Install({"grab " + Path("preview.png"), "close"});
  r.ShowReport();
  EXPECT_EQ(vcl::uiscript::PendingLines(), 0u);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(QImage(QString::fromStdString(Path("preview.png"))).isNull());
  EXPECT_EQ(r.ReportText(), kReport);
}

TEST_F(FrxReportTest, RightDecidesWhatOpens) {
  struct Case {
    int right;
    bool show_opens;
    bool design_opens;
  } cases[] = {{-1, false, false}, {0, true, false}, {1, true, true}};
  for (const auto& c : cases) {
    TKwFrxReportImpl r;
    r.SetRight(c.right);
    vcl::uiscript::Install({"close"});
    r.ShowReport();
    // One line left means the scripted "close" found no window, so ShowReport did not open.
    EXPECT_EQ(vcl::uiscript::PendingLines(), c.show_opens ? 0u : 1u) << c.right;
    vcl::uiscript::Install({"press 取消"});
    r.DesignReport();
    EXPECT_EQ(vcl::uiscript::PendingLines(), c.design_opens ? 0u : 1u) << c.right;
  }
}

TEST_F(FrxReportTest, DesignerHandsBackOnlyAParsedText) {
  TKwFrxReportImpl r;
  const std::string edited = "<report><page width='100' height='100'/></report>";
  vcl::uiscript::Install({"type <report>\n<page>\n<band type='x'/>", "press 确定", "type " + edited, "press 确定"});
  r.DesignReport();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("第 3 行"), std::string::npos) << boxes_[0];
  EXPECT_EQ(r.ReportText(), edited);
  EXPECT_EQ(r.GetReportFileString(), StrToBase64(edited));
}

TEST_F(FrxReportTest, RefusedRowFailsPreparingAndTheTextStillComesBack) {
  TKwFrxReportImpl r;
  r.SetReportFileString(StrToBase64(kReport));
  r.AddMasterField("id", "int", 4, "编号");
  // "abc" for an int field makes preparing fail. The only box is the preview error, and the stored
  // text is unchanged.
  r.SetMasterValue("abc");
  vcl::uiscript::Install({"close"});
  r.ShowReport();
  ASSERT_EQ(boxes_.size(), 1u);
  // rfind with position 0 is a starts-with test on the message.
  EXPECT_EQ(boxes_[0].rfind("报表预览错误,错误的代码：", 0), 0u);
  EXPECT_EQ(r.ReportText(), kReport);
}

}  // namespace
