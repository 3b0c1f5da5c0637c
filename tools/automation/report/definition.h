// The report definition: the project's own XML text (described in FORMAT.md)
// with one page, its bands and their text boxes. Parsing checks every element
// and attribute, so an error names its line and nothing unknown is silently
// dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/exception.h"
#include "platform/gdi/color.h"

namespace report {

// A definition that does not parse; the message names the line.
class EReportDefinition : public sys::Exception {
 public:
  using sys::Exception::Exception;
};

enum class BandKind { ReportTitle, PageHeader, MasterData, DetailData, Summary, PageFooter };
enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

// Sides of a text box's frame.
enum FrameSide : unsigned { kFrameLeft = 1, kFrameTop = 2, kFrameRight = 4, kFrameBottom = 8, kFrameAll = 15 };

struct TextFont {
  std::string name = "Arial";
  double height = 13;  // em height in pixels at 96 dpi
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

// Positions and sizes in millimetres, relative to the band.
struct TextBox {
  double left = 0, top = 0, width = 0, height = 0;
  std::string text;  // with [expressions]
  TextFont font;
  gdi::COLORREF color = 0;
  std::optional<gdi::COLORREF> fill;
  unsigned frame = 0;
  gdi::COLORREF frameColor = 0;
  double frameWidth = 1;  // pixels at 96 dpi
  HAlign align = HAlign::Left;
  VAlign valign = VAlign::Top;
  bool wrap = false;
  bool clip = true;
  std::string format;  // FormatFloat pattern for numeric values
};

struct Band {
  BandKind kind = BandKind::MasterData;
  double height = 0;
  std::string dataSet;  // data bands: "主表", "从表1" or "从表2"
  bool startNewPage = false;
  std::vector<TextBox> texts;
};

struct PageSetup {
  double paperWidth = 210, paperHeight = 297;  // as the paper stands in portrait
  bool landscape = false;
  double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
  TextFont font;  // the default of the page's text boxes
  double Width() const { return landscape ? paperHeight : paperWidth; }
  double Height() const { return landscape ? paperWidth : paperHeight; }
};

struct ReportDefinition {
  PageSetup page;
  std::vector<Band> bands;  // in the order of the text
};

// The data-set names a data band may use.
inline constexpr const char* kMasterDataSet = "主表";
inline constexpr const char* kDetailDataSet1 = "从表1";
inline constexpr const char* kDetailDataSet2 = "从表2";

// UTF-8 definition text; one whose declaration names GBK (or GB2312,
// GB18030) is converted to UTF-8 first. Raises EReportDefinition.
ReportDefinition ParseReportDefinition(std::string_view text);

// The report of a new report window: A4 portrait, margins 10, Arial 13 px,
// an empty master band on "主表".
std::string DefaultReportText();

}  // namespace report
