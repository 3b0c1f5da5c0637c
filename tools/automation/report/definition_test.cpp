/*
 * Tests ParseReportDefinition on the default text, on every text-box attribute including page-font
 * inheritance, on GBK conversion, and on whether each kind of error message carries the line where
 * the problem was found.
 */
#include "tools/automation/report/definition.h"

#include <gtest/gtest.h>

#include "platform/base/text.h"

namespace report {
namespace {

TEST(ReportDefinition, DefaultReportIsA4PortraitWithAMasterBand) {
  const auto def = ParseReportDefinition(DefaultReportText());
  EXPECT_EQ(def.page.Width(), 210);
  EXPECT_EQ(def.page.Height(), 297);
  EXPECT_EQ(def.page.marginLeft, 10);
  EXPECT_EQ(def.page.font.name, "Arial");
  EXPECT_EQ(def.page.font.height, 13);
  ASSERT_EQ(def.bands.size(), 1u);
  EXPECT_EQ(def.bands[0].kind, BandKind::MasterData);
  EXPECT_EQ(def.bands[0].dataSet, "主表");
}

TEST(ReportDefinition, TextBoxesTakeEveryAttribute) {
  // Landscape swaps the paper, so Width() returns the 297 height. The text box sets no font, so
  // its name comes from the page.
  const auto def = ParseReportDefinition(
      "<report><page orientation='landscape' font='宋体' fontHeight='12'><band type='reportTitle' height='20'>"
      "<text left='1.5' top='2' width='30' height='6' bold='true' color='#102030' fill='#FFFFFF' "
      "frame='left bottom' frameWidth='2' align='right' vAlign='center' wrap='true' clip='false' "
      "format='0.00'>合计 [x]</text></band></page></report>");
  EXPECT_EQ(def.page.Width(), 297);
  const TextBox& t = def.bands.at(0).texts.at(0);
  EXPECT_EQ(t.left, 1.5);
  EXPECT_EQ(t.font.name, "宋体");  // from the page
  EXPECT_TRUE(t.font.bold);
  EXPECT_EQ(t.color, gdi::RGB(0x10, 0x20, 0x30));
  EXPECT_EQ(t.frame, unsigned(kFrameLeft | kFrameBottom));
  EXPECT_EQ(t.align, HAlign::Right);
  EXPECT_EQ(t.valign, VAlign::Center);
  EXPECT_TRUE(t.wrap);
  EXPECT_FALSE(t.clip);
  EXPECT_EQ(t.text, "合计 [x]");
}

TEST(ReportDefinition, GbkDeclarationIsConvertedFirst) {
  // The text bytes are GBK, so the comparison with a UTF-8 literal passes only if the conversion
  // ran before parsing.
  const std::string text = "<?xml version='1.0' encoding='GBK'?><report><page><band type='summary'>"
                           "<text>" + sys::ToGbk("合计") + "</text></band></page></report>";
  EXPECT_EQ(ParseReportDefinition(text).bands.at(0).texts.at(0).text, "合计");
}

TEST(ReportDefinition, ErrorsNameTheirLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"<report>\n<page>\n<band type='nope'/></page></report>", "第 3 行"},
      {"<report>\n<page>\n\n<band type='masterData'/></page></report>", "第 4 行"},          // no data set
      {"<report>\n<page>\n<band type='detailData' dataSet='从表1'/></page></report>", "第 3 行"},  // no master
      {"<report>\n<page size='9'/></report>", "第 2 行"},
      {"<report>\n<page>\n<band type='summary'>\n<text color='red'/></band></page></report>", "第 4 行"},
      {"<report>\n<page>\n<band type='summary'><text><b/></text></band></page></report>", "第 3 行"},
      {"<report><page left='200'/></report>", "第 1 行"},
      {"<report>\n<page>\n<band type='summary'>\n", "第 4 行"},
      {"not xml", "第 1 行"},
      {"", "第 1 行"},
  };
  for (const auto& [text, line] : cases) {
    try {
      ParseReportDefinition(text);
      // Reached only when no exception was thrown, which counts as a failure.
      ADD_FAILURE() << text;
    } catch (const EReportDefinition& e) {
      EXPECT_NE(e.message().find(line), std::string::npos) << text << " -> " << e.message();
    }
  }
  // There is no declaration, so the bytes are taken as UTF-8, and 0xFF makes them invalid.
  EXPECT_THROW(ParseReportDefinition("\xFF\xFE<report/>"), EReportDefinition);
}

}  // namespace
}  // namespace report
