/*
 * Tests that PrepareReport turns a parsed definition and aliased record sets into pages of drawing
 * records. It checks page breaks, band order, master-detail repetition, expression lookup, errors
 * for unknown names, frames, rendering and PDF printing. The helpers chain together: Tables builds
 * the master and detail sets, and Sets exposes them under their user names with field aliases.
 * SmallReport wraps bands in a small page, and Prepare parses a definition and prepares it against
 * those sets. Texts then reads back the text records of one page.
 */
#include "tools/automation/report/engine.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/base/paths.h"
#include "platform/data/record_set.h"
#include "platform/vcl/printers.h"

namespace report {
namespace {

// Texts drawn on a page, in order.
std::vector<std::string> Texts(const PreparedReport& r, int page) {
  // Only DrawText records are kept, so strokes and fills do not disturb the order checked by the
  // tests.
  std::vector<std::string> out;
  for (const auto& rec : r.Page(page)->Records())
    if (rec.kind == gdi::RecordKind::DrawText) out.push_back(rec.text);
  return out;
}

// A page 100 mm high with margins 10: header and footer of 10 mm leave a
// body of 60 mm, six master bands of 10 mm.
std::string SmallReport(const std::string& bands) {
  return "<report><page width='100' height='100' left='10' top='10' right='10' bottom='10'>" + bands +
         "</page></report>";
}

const char* kHeaderFooter =
    "<band type='pageHeader' height='10'><text width='50' height='10'>H</text></band>"
    "<band type='pageFooter' height='10'><text width='50' height='10'>[Page#]/[TotalPages#]</text></band>";

// Master rows are numbered from 1, so row i has name "m<i>" and amount i * 1.5; row 3, for
// example, has amount 4.5.
struct Tables {
  Tables(int masters, int details) {
    master.CreateDataSet({{"id", "int"}, {"name", "string"}, {"amount", "number", "numeric"}});
    for (int i = 1; i <= masters; ++i) master.AppendRecord({i, "m" + std::to_string(i), i * 1.5});
    detail.CreateDataSet({{"line", "string"}});
    for (int i = 1; i <= details; ++i) detail.AppendRecord({"d" + std::to_string(i)});
  }
  data::RecordSet master, detail;
  std::vector<ReportDataSet> Sets() {
    // Each pair maps a field name to the alias that expressions use, so a field is reached as
    // 主表."编号" and not as 主表."id".
    return {{"主表", &master, {{"id", "编号"}, {"name", "name"}, {"amount", "金额"}}},
            {"从表1", &detail, {{"line", "行"}}}};
  }
};

PreparedReport Prepare(const std::string& text, Tables& t, VariableLookup vars = {}) {
  return PrepareReport(ParseReportDefinition(text), t.Sets(), vars);
}

TEST(ReportEngine, PageBreaksRepeatHeaderAndFooterWithTotalPages) {
  Tables t(14, 0);
  const auto r = Prepare(SmallReport(std::string(kHeaderFooter) +
                                     "<band type='masterData' dataSet='主表' height='10'>"
                                     "<text width='50' height='10'>[主表.\"编号\"]</text></band>"),
                         t);
  // Six 10 mm master bands fit the 60 mm body, so 14 rows split into 6, 6 and 2, which gives three
  // pages.
  ASSERT_EQ(r.PageCount(), 3);
  using V = std::vector<std::string>;
  EXPECT_EQ(Texts(r, 0), (V{"H", "1", "2", "3", "4", "5", "6", "1/3"}));
  EXPECT_EQ(Texts(r, 1), (V{"H", "7", "8", "9", "10", "11", "12", "2/3"}));
  EXPECT_EQ(Texts(r, 2), (V{"H", "13", "14", "3/3"}));
  // The footer stands at the foot of the page: 80 mm down, in 0.1 mm.
  const auto& recs = r.Page(2)->Records();
  // The footer is drawn last. Its top is 100 mm of page minus 10 mm bottom margin minus 10 mm
  // footer height, which is 80 mm, or 800 in tenths.
  EXPECT_EQ(recs.back().rect.Top, 800);
}

TEST(ReportEngine, TitleAboveHeaderOnTheFirstPageAndSummaryAfterTheData) {
  Tables t(2, 0);
  const auto r = Prepare(SmallReport("<band type='summary' height='10'><text width='9' height='9'>S</text></band>"
                                     "<band type='reportTitle' height='10'><text width='9' height='9'>T</text></band>"
                                     "<band type='pageHeader' height='10'><text width='9' height='9'>H</text></band>"
                                     "<band type='masterData' dataSet='主表' height='10'>"
                                     "<text width='9' height='9'>[主表.\"name\"]</text></band>"),
                         t);
  // The bands are defined as summary, title, header, master, yet they come out as title, header,
  // rows, summary, so their type sets the order, not their place in the definition.
  EXPECT_EQ(Texts(r, 0), (std::vector<std::string>{"T", "H", "m1", "m2", "S"}));
}

TEST(ReportEngine, EveryDetailRowFollowsEachMasterRow) {
  Tables t(2, 3);
  const auto r = Prepare(SmallReport("<band type='masterData' dataSet='主表' height='5'>"
                                     "<text width='9' height='5'>[主表.\"编号\"]</text></band>"
                                     "<band type='detailData' dataSet='从表1' height='5'>"
                                     "<text width='9' height='5'>[从表1.\"行\"]</text></band>"),
                         t);
  // Eight 5 mm bands fill 40 mm of the 80 mm body, so all of them fit on the first page, with the
  // three detail rows repeated under each master row.
  EXPECT_EQ(Texts(r, 0), (std::vector<std::string>{"1", "d1", "d2", "d3", "2", "d1", "d2", "d3"}));
}

TEST(ReportEngine, StartNewPageBreaksBeforeEveryRowButTheFirst) {
  Tables t(3, 0);
  const auto r = Prepare(SmallReport("<band type='masterData' dataSet='主表' height='5' startNewPage='true'>"
                                     "<text width='9' height='5'>[主表.\"编号\"]</text></band>"),
                         t);
  // All three 5 mm rows would fit on one page, so three pages can only come from startNewPage.
  ASSERT_EQ(r.PageCount(), 3);
  EXPECT_EQ(Texts(r, 2), (std::vector<std::string>{"3"}));
}

TEST(ReportEngine, ExpressionsResolveAliasesVariablesAndFormats) {
  Tables t(1, 0);
  const VariableLookup vars = [](const std::string& name, std::string& value) {
    if (name != "标题") return false;
    value = "月报";
    return true;
  };
  const auto r = Prepare(SmallReport("<band type='masterData' dataSet='主表' height='5'>"
                                     "<text width='90' height='5'>[标题]: [ 主表.\"编号\" ] [主表.\"NAME\"] [x</text>"
                                     "<text width='90' height='5' format='0.00'>[主表.\"金额\"]</text></band>"),
                         t, vars);
  // Blanks inside brackets are trimmed, the alias "name" matches "NAME" in another letter case, an
  // unclosed "[x" stays as plain text, and format 0.00 turns 1.5 into "1.50".
  EXPECT_EQ(Texts(r, 0), (std::vector<std::string>{"月报: 1 m1 [x", "1.50"}));
}

TEST(ReportEngine, UnknownNamesFailPreparingWithTheName) {
  Tables t(1, 0);
  const std::pair<const char*, const char*> cases[] = {
      {"[nothing]", "nothing"},
      {"[主表.\"id\"]", "主表.\"id\""},  // a field is reached by its alias only
      {"[从表2.\"x\"]", "从表2.\"x\""},
  };
  for (const auto& [text, name] : cases) {
    try {
      Prepare(SmallReport(std::string("<band type='masterData' dataSet='主表' height='5'><text>") + text +
                          "</text></band>"),
              t);
      ADD_FAILURE() << text;
    } catch (const EReportError& e) {
      // The error message is exactly the unresolved name, without its brackets.
      EXPECT_EQ(e.message(), name);
    }
  }
}

TEST(ReportEngine, EmptyDataGivesOnePageOfTheOtherBands) {
  Tables t(0, 0);
  const auto r = Prepare(SmallReport(std::string(kHeaderFooter) +
                                     "<band type='masterData' dataSet='主表' height='10'>"
                                     "<text>[主表.\"编号\"]</text></band>"),
                         t);
  // With no master rows, the header and footer still make one page, and its footer shows 1/1.
  ASSERT_EQ(r.PageCount(), 1);
  EXPECT_EQ(Texts(r, 0), (std::vector<std::string>{"H", "1/1"}));
}

TEST(ReportEngine, FramesDrawTheirSides) {
  Tables t(0, 0);
  const auto r = Prepare(SmallReport("<band type='reportTitle' height='10'>"
                                     "<text left='1' top='2' width='30' height='0' frame='top'/>"
                                     "<text width='30' height='5' frame='all' fill='#FF0000'/></band>"),
                         t);
  int strokes = 0, fills = 0;
  for (const auto& rec : r.Page(0)->Records()) {
    strokes += rec.kind == gdi::RecordKind::Stroke;
    fills += rec.kind == gdi::RecordKind::FillRect;
  }
  // frame='top' adds one stroke and frame='all' adds four, so there are five in all. The fill
  // colour adds the only FillRect.
  EXPECT_EQ(strokes, 5);
  EXPECT_EQ(fills, 1);
}

TEST(ReportEngine, PagesRenderAndPrintToPdf) {
  Tables t(3, 0);
  const auto r = Prepare(DefaultReportText(), t);
  const QImage page = r.Render(0, 1.0);
  // 210 / 25.4 * 96 comes to about 793.7, which rounds to 794 pixels at zoom 1.0.
  EXPECT_EQ(page.width(), 794);  // 210 mm at 96 dpi
  QTemporaryDir dir;
  const std::string pdf = dir.filePath("r.pdf").toStdString();
  vcl::TPrinter printer;
  printer.SetOutputFileName(pdf);
  r.Print(printer);
  // The first five bytes of the output file are the PDF signature.
  EXPECT_EQ(sys::ReadFileBytes(pdf).substr(0, 5), "%PDF-");
}

}  // namespace
}  // namespace report
