// The report engine: lays a definition's bands out over its data sets into
// pages, each recorded as a metafile, and plays the pages in a preview or on
// the printer.
//
// Preparing is two passes. The first places bands on pages (report title
// and page header at the top of the first page, the page header on every
// later page, each master row followed by every row of its detail bands,
// the summary after the data, the page footer at the foot of every page); the
// second draws the placed bands with the page count known, so [TotalPages#]
// is exact. Band heights are fixed, so the first pass needs no text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QImage>

#include "platform/base/exception.h"
#include "platform/gdi/metafile.h"
#include "tools/automation/report/definition.h"

namespace data {
class RecordSet;
}
namespace vcl {
class TPrinter;
}

namespace report {

// Preparing failed: an expression names nothing the report knows (the
// message is the name), or a value does not fit.
class EReportError : public sys::Exception {
 public:
  using sys::Exception::Exception;
};

// A data set as the report sees it: its user name ("主表", ...), the rows
// (not owned; may be closed or empty) and FieldName -> alias pairs.
struct ReportDataSet {
  std::string userName;
  data::RecordSet* set = nullptr;
  std::vector<std::pair<std::string, std::string>> aliases;
};

// Answers a name the report does not know itself: true with its value, or
// false when it is unknown.
using VariableLookup = std::function<bool(const std::string& name, std::string& value)>;

// Recorded pages in units of 0.1 mm.
class PreparedReport {
 public:
  static constexpr int kUnitsPerMm = 10;
  PreparedReport() = default;
  PreparedReport(PageSetup page, std::vector<gdi::HENHMETAFILE> pages)
      : page_(std::move(page)), pages_(std::move(pages)) {}

  int PageCount() const { return static_cast<int>(pages_.size()); }
  const gdi::HENHMETAFILE& Page(int index) const { return pages_.at(static_cast<std::size_t>(index)); }
  const PageSetup& Setup() const { return page_; }
  // The page drawn on white at zoom x 96 dpi (zoom 1: the real size on screen).
  QImage Render(int index, double zoom) const;
  // Prints every page on the printer (a PDF file when it has an output file
  // name), paper and orientation from the page setup.
  void Print(vcl::TPrinter& printer) const;

 private:
  PageSetup page_;
  std::vector<gdi::HENHMETAFILE> pages_;
};

// Raises EReportError (see above).
PreparedReport PrepareReport(const ReportDefinition& def, const std::vector<ReportDataSet>& data,
                             const VariableLookup& variables);

// The text of a box with its [expressions] replaced; `resolve` gives the
// value of one expression (the text between the brackets, trimmed). A "[" with
// no "]" after it is text.
std::string ExpandExpressions(std::string_view text, const std::function<std::string(std::string_view)>& resolve);

}  // namespace report
