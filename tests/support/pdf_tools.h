#pragma once
// Reading printed PDF files in tests through poppler-utils (pdfinfo,
// pdftotext -bbox, pdftoppm), run as child processes. Where a tool is
// missing the test fails under CI=true and is skipped on a developer's
// machine (PdfToolsMissing says which).

#include <QImage>

#include <optional>
#include <string>
#include <vector>

namespace kw::testing {

// A note naming the missing tool, or nothing when all three are installed.
std::optional<std::string> PdfToolsMissing();
// True under CI=true: a missing tool is a failure there.
bool RunningInCi();

struct PdfInfo {
  int pages = 0;
  double widthPt = 0, heightPt = 0;  // of the first page
};
PdfInfo ReadPdfInfo(const std::string& pdf);

// One word of pdftotext -bbox, in points from the page's top-left corner.
struct PdfWord {
  int page = 0;  // 0-based
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::string text;
  double CentreX() const { return (xMin + xMax) / 2; }
  double CentreY() const { return (yMin + yMax) / 2; }
};
std::vector<PdfWord> ReadPdfWords(const std::string& pdf);

// Page `page` (0-based) rendered at `dpi`; a null image when it fails.
QImage RenderPdfPage(const std::string& pdf, int page, int dpi);

}  // namespace kw::testing
