/*
 * Turns a parsed definition and its data sets into recorded pages, then plays those pages into an
 * image or onto a printer. Preparer makes two passes. Layout moves a y position down each page,
 * placing bands and saving the current row of every data set with each one. DrawPage then replays
 * each page's placements, moves the record sets back to the saved rows and draws the text boxes
 * into a metafile. Because drawing starts only once every page is known, expressions can use the
 * total page count. ExpandExpressions hands each bracketed expression to Resolve, which looks up
 * page numbers, data-set fields or the caller's variables.
 */
#include "tools/automation/report/engine.h"

#include <algorithm>
#include <cmath>

#include "platform/base/numbers.h"
#include "platform/base/text.h"
#include "platform/data/record_set.h"
#include "platform/gdi/painter_device.h"
#include "platform/vcl/printers.h"

namespace report {
namespace {

// At kRefDpi 254 a pixel is 0.1 mm, the same size as one recording unit, so U() values are also
// pixels on the reference device.
constexpr int kUnits = PreparedReport::kUnitsPerMm;
constexpr int kRefDpi = 254;  // 0.1 mm a pixel
// Horizontal inset of the text inside its box: 5 units on each side.
constexpr double kTextGapMm = 0.5;

// Rounds millimetres to units: 12.34 mm gives 123. Px below gives 13 * 254 / 96 = 34.4, so 34
// units for 13 px.
int U(double mm) { return static_cast<int>(std::lround(mm * kUnits)); }
// Pixels at 96 dpi in recording units.
int Px(double px) { return static_cast<int>(std::lround(px * kRefDpi / 96.0)); }

// A reference printer whose pixels are units: A4 portrait is 2100 by 2970 pixels and 210 by 297
// mm.
gdi::DeviceInfo ReferenceDevice(const PageSetup& page) {
  gdi::DeviceInfo info;
  info.technology = gdi::DT_RASPRINTER;
  info.dpiX = info.dpiY = kRefDpi;
  info.widthPx = U(page.Width());
  info.heightPx = U(page.Height());
  info.widthMm = static_cast<int>(std::lround(page.Width()));
  info.heightMm = static_cast<int>(std::lround(page.Height()));
  return info;
}

// One band placed on a page, with the rows of the data sets current at the
// time (RecNo, 0 for none) so the drawing pass sees what the layout saw.
struct Placed {
  const Band* band;
  double y;
  // The row of each data set, indexed like the data sets, so a band drawn later sees its own row
  // and not the last one laid out.
  std::vector<int> rows;
};

class Preparer {
 public:
  // Only the first page-header band and the first page-footer band are used; later bands of those
  // kinds are never placed.
  Preparer(const ReportDefinition& def, const std::vector<ReportDataSet>& data, const VariableLookup& variables)
      : def_(def), data_(data), variables_(variables), rows_(data.size(), 0) {
    for (const Band& b : def.bands) {
      if (b.kind == BandKind::PageHeader && !header_) header_ = &b;
      if (b.kind == BandKind::PageFooter && !footer_) footer_ = &b;
    }
  }

  // Layout must finish before drawing, so that total_ holds the final page count when
  // [TotalPages#] is resolved.
  PreparedReport Run() {
    Layout();
    std::vector<gdi::HENHMETAFILE> pages;
    pages.reserve(pages_.size());
    total_ = static_cast<int>(pages_.size());
    for (std::size_t i = 0; i < pages_.size(); ++i) {
      page_no_ = static_cast<int>(i) + 1;
      pages.push_back(DrawPage(pages_[i]));
    }
    return PreparedReport(def_.page, std::move(pages));
  }

 private:
  // ---- first pass: placing bands
  double BodyTop() const { return def_.page.marginTop; }
  // The body ends above the footer's height, so bands never run into the footer, which FinishPage
  // places at a fixed position.
  double BodyBottom() const {
    return def_.page.Height() - def_.page.marginBottom - (footer_ ? footer_->height : 0);
  }

  // On pages after the first, the header is placed without a break check. top_of_page_ is reset
  // after it, so the first band below it may overrun rather than break again.
  void NewPage() {
    pages_.emplace_back();
    y_ = BodyTop();
    top_of_page_ = y_;
    if (pages_.size() > 1 && header_) Place(*header_, false);
    top_of_page_ = y_;
  }

  // A page breaks only when it already holds something below top_of_page_, so a band taller than
  // the whole body is placed anyway instead of starting new pages forever. The 1e-9 tolerance
  // keeps an exact fit on the page, such as y 279 plus height 8 against a bottom of 287.
  void Place(const Band& band, bool may_break) {
    if (may_break && y_ > top_of_page_ &&
        (band.startNewPage || y_ + band.height > BodyBottom() + 1e-9)) {
      FinishPage();
      NewPage();
    }
    pages_.back().push_back({&band, y_, rows_});
    y_ += band.height;
  }

  // The footer goes at the page bottom less its own height, wherever y_ has reached, with the rows
  // current when the page ends.
  void FinishPage() {
    if (footer_)
      pages_.back().push_back({footer_, def_.page.Height() - def_.page.marginBottom - footer_->height, rows_});
  }

  // Gives -1 when no data set has that user name; RowCount then gives 0, so the band is placed for
  // no rows.
  int DataSetIndex(const std::string& name) const {
    for (std::size_t i = 0; i < data_.size(); ++i)
      if (data_[i].userName == name) return static_cast<int>(i);
    return -1;
  }

  // A missing, null or inactive record set counts as having no rows.
  int RowCount(int ds) const {
    if (ds < 0 || !data_[ds].set || !data_[ds].set->Active()) return 0;
    return data_[ds].set->RecordCount();
  }

  void Layout() {
    NewPage();
    const auto& bands = def_.bands;
    for (const Band& b : bands)
      if (b.kind == BandKind::ReportTitle) Place(b, true);
    if (header_) Place(*header_, true);
    // After the title and first-page header, top_of_page_ moves down, so the first data band on
    // page one never breaks, even with startNewPage.
    top_of_page_ = y_;
    // Each master band is grouped with the detail bands that directly follow it.
    for (std::size_t i = 0; i < bands.size(); ++i) {
      if (bands[i].kind != BandKind::MasterData) continue;
      std::size_t end = i + 1;
      while (end < bands.size() && bands[end].kind == BandKind::DetailData) ++end;
      PlaceMaster(bands, i, end);
    }
    for (const Band& b : bands)
      if (b.kind == BandKind::Summary) Place(b, true);
    // Closes the last page, after the summary, with its footer.
    FinishPage();
  }

  // For each master row, the master band is placed, then every row of each of its detail data sets
  // in turn. Detail rows are not filtered by the master row, and rows_ keeps the last row set for
  // each data set.
  void PlaceMaster(const std::vector<Band>& bands, std::size_t master, std::size_t end) {
    const int ds = DataSetIndex(bands[master].dataSet);
    const int count = RowCount(ds);
    for (int r = 1; r <= count; ++r) {
      rows_[ds] = r;
      Place(bands[master], true);
      for (std::size_t d = master + 1; d < end; ++d) {
        const int dds = DataSetIndex(bands[d].dataSet);
        const int dcount = RowCount(dds);
        for (int dr = 1; dr <= dcount; ++dr) {
          rows_[dds] = dr;
          Place(bands[d], true);
        }
      }
    }
  }

  // ---- second pass: drawing
  gdi::HENHMETAFILE DrawPage(const std::vector<Placed>& placed) {
    const gdi::DeviceInfo ref = ReferenceDevice(def_.page);
    // The frame rectangle is ten times the page size in units: 21000 by 29700 for A4 portrait.
    gdi::MetafileDc dc(ref, gdi::TRect{0, 0, U(def_.page.Width()) * 10, U(def_.page.Height()) * 10});
    dc.SetBkMode(gdi::TRANSPARENT);
    for (const Placed& p : placed) {
      // A row of 0 leaves the record set where it is; its fields then resolve to empty text
      // through current_rows_.
      for (std::size_t i = 0; i < data_.size(); ++i)
        if (p.rows[i] > 0) data_[i].set->SetRecNo(p.rows[i]);
      current_rows_ = &p.rows;
      for (const TextBox& t : p.band->texts) DrawText(dc, t, def_.page.marginLeft, p.y);
    }
    return dc.Close();
  }

  // Page numbers are checked first, then fields, then the caller's variables. The box's format
  // applies only to fields and variables, and an unknown name throws with the name as its message.
  std::string Resolve(std::string_view expr, const TextBox& box) {
    if (expr == "Page#") return std::to_string(page_no_);
    if (expr == "TotalPages#") return std::to_string(total_);
    std::string value;
    if (ResolveField(expr, value) || (variables_ && variables_(std::string(expr), value)))
      return box.format.empty() ? value : Formatted(value, box.format);
    throw EReportError(std::string(expr));
  }

  // Only values that parse as numbers are formatted; any other text passes through unchanged.
  static std::string Formatted(const std::string& value, const std::string& format) {
    double v = 0;
    return sys::TryStrToFloat(value, v) ? sys::FormatFloat(format, v) : value;
  }

  // 主表."Caption": the field of that alias at the current row.
  bool ResolveField(std::string_view expr, std::string& value) {
    // Expects a name, a dot and a quoted alias. For X."Qty" the alias is Qty; an expression with
    // nothing after the dot and opening quote, or with no closing quote, is not a field.
    const std::size_t dot = expr.find(".\"");
    if (dot == std::string_view::npos || expr.size() < dot + 3 || expr.back() != '"') return false;
    const int ds = DataSetIndex(std::string(expr.substr(0, dot)));
    if (ds < 0) return false;
    const std::string_view alias = expr.substr(dot + 2, expr.size() - dot - 3);
    const ReportDataSet& d = data_[ds];
    std::string field;
    // The alias is compared with each caption using sys::SameText, and the first match gives the
    // field name.
    for (const auto& [name, caption] : d.aliases)
      if (sys::SameText(caption, alias)) {
        field = name;
        break;
      }
    if (field.empty()) return false;
    data::Field* f = d.set && d.set->Active() ? d.set->FindField(field) : nullptr;
    if (!f) return false;
    // A known field of a data set with no current row resolves to empty text instead of failing.
    value = (*current_rows_)[ds] > 0 ? f->AsString() : std::string();
    return true;
  }

  void DrawText(gdi::Dc& dc, const TextBox& t, double band_x, double band_y) {
    // Box coordinates are relative to the band, shifted right by the left margin; band_y already
    // includes the top margin.
    const gdi::TRect r{U(band_x + t.left), U(band_y + t.top), U(band_x + t.left + t.width),
                       U(band_y + t.top + t.height)};
    // The fill is drawn first, so text and frame lie on top of it.
    if (t.fill) dc.FillRect(r, gdi::CreateSolidBrush(*t.fill));
    const std::string text = ExpandExpressions(t.text, [&](std::string_view e) { return Resolve(e, t); });
    if (!text.empty()) {
      gdi::LogFont lf;
      // A negative height asks GDI for the character height rather than the cell height, with at
      // least 1 unit.
      lf.lfHeight = -std::max(1, Px(t.font.height));
      lf.lfWeight = t.font.bold ? gdi::FW_BOLD : gdi::FW_NORMAL;
      lf.lfItalic = t.font.italic;
      lf.lfUnderline = t.font.underline;
      lf.lfCharSet = gdi::DEFAULT_CHARSET;
      lf.lfFaceName = t.font.name;
      gdi::SelectGuard font(dc, gdi::CreateFontIndirect(lf));
      dc.SetTextColor(t.color);
      gdi::TRect inner{r.Left + U(kTextGapMm), r.Top, r.Right - U(kTextGapMm), r.Bottom};
      // DT_NOPREFIX makes & print as a character instead of marking a mnemonic.
      unsigned flags = gdi::DT_NOPREFIX | (t.clip ? 0u : gdi::DT_NOCLIP);
      flags |= t.align == HAlign::Center ? gdi::DT_CENTER : t.align == HAlign::Right ? gdi::DT_RIGHT : gdi::DT_LEFT;
      if (t.wrap) {
        flags |= gdi::DT_WORDBREAK;
        // DT_VCENTER and DT_BOTTOM take effect only on single lines, so wrapped text is measured
        // and its top moved down by the spare height. With 60 units available and 34 needed,
        // centred text moves down 13.
        if (t.valign != VAlign::Top) {
          gdi::TRect need = inner;
          dc.DrawText(text, need, flags | gdi::DT_CALCRECT);
          const int spare = std::max(0, inner.Height() - need.Height());
          inner.Top += t.valign == VAlign::Center ? spare / 2 : spare;
        }
      } else {
        flags |= gdi::DT_SINGLELINE;
        flags |= t.valign == VAlign::Center ? gdi::DT_VCENTER : t.valign == VAlign::Bottom ? gdi::DT_BOTTOM : 0u;
      }
      dc.DrawText(text, inner, flags);
    }
    // The frame is drawn last, over fill and text; a frame width of 0 draws none.
    if (t.frame && t.frameWidth > 0) DrawFrame(dc, t, r);
  }

  static void DrawFrame(gdi::Dc& dc, const TextBox& t, const gdi::TRect& r) {
    // The pen is at least 1 unit wide, so frameWidth 0.2 (0.53 units) still shows.
    gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, std::max(1, Px(t.frameWidth)), t.frameColor));
    auto line = [&](int x1, int y1, int x2, int y2) {
      dc.MoveToEx(x1, y1);
      dc.LineTo(x2, y2);
    };
    // Lines end one unit further, as GDI leaves out a line's last point.
    if (t.frame & kFrameLeft) line(r.Left, r.Top, r.Left, r.Bottom + 1);
    if (t.frame & kFrameTop) line(r.Left, r.Top, r.Right + 1, r.Top);
    if (t.frame & kFrameRight) line(r.Right, r.Top, r.Right, r.Bottom + 1);
    if (t.frame & kFrameBottom) line(r.Left, r.Bottom, r.Right + 1, r.Bottom);
  }

  const ReportDefinition& def_;
  const std::vector<ReportDataSet>& data_;
  const VariableLookup& variables_;
  const Band* header_ = nullptr;
  const Band* footer_ = nullptr;
  std::vector<std::vector<Placed>> pages_;
  std::vector<int> rows_;
  const std::vector<int>* current_rows_ = nullptr;
  double y_ = 0;
  double top_of_page_ = 0;
  int page_no_ = 0;
  int total_ = 0;
};

}  // namespace

// Finds the next '[' and the first ']' after it, copies the text before the '[' and resolves the
// trimmed text inside. 'a [x] b' gives 'a ' + resolve('x') + ' b', and '[a[b]' resolves 'a[b'. A
// lone ']' stays as text.
std::string ExpandExpressions(std::string_view text, const std::function<std::string(std::string_view)>& resolve) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t open = text.find('[');
    const std::size_t close = open == std::string_view::npos ? open : text.find(']', open + 1);
    if (close == std::string_view::npos) {
      out += text;
      break;
    }
    out += text.substr(0, open);
    std::string inner = sys::Trim(text.substr(open + 1, close - open - 1));
    out += resolve(inner);
    text.remove_prefix(close + 1);
  }
  return out;
}

PreparedReport PrepareReport(const ReportDefinition& def, const std::vector<ReportDataSet>& data,
                             const VariableLookup& variables) {
  return Preparer(def, data, variables).Run();
}

QImage PreparedReport::Render(int index, double zoom) const {
  // Uses 96 / 25.4 pixels per mm, so at zoom 1 A4 portrait is 794 by 1123 px; each side is at
  // least 1.
  const double px_per_mm = 96.0 / 25.4 * zoom;
  const int w = std::max(1, static_cast<int>(std::lround(page_.Width() * px_per_mm)));
  const int h = std::max(1, static_cast<int>(std::lround(page_.Height() * px_per_mm)));
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  gdi::ImageDc dc(image);
  gdi::PlayEnhMetaFile(dc, Page(index), gdi::TRect{0, 0, w, h});
  return image;
}

void PreparedReport::Print(vcl::TPrinter& printer) const {
  // Paper is given at its portrait size, with orientation set separately, as PageSetup stores it.
  printer.SetPaperSizeMm(page_.paperWidth, page_.paperHeight);
  printer.SetOrientation(page_.landscape ? vcl::poLandscape : vcl::poPortrait);
  printer.BeginDoc();
  // A printer that did not start printing throws instead of having pages drawn into it.
  if (!printer.Printing()) throw EReportError("打印机无法开始打印");
  for (int i = 0; i < PageCount(); ++i) {
    if (i > 0) printer.NewPage();
    // Each page is stretched to fill the printer's whole page area.
    gdi::PlayEnhMetaFile(*printer.Handle(), Page(i), gdi::TRect{0, 0, printer.PageWidth(), printer.PageHeight()});
  }
  printer.EndDoc();
}

}  // namespace report
