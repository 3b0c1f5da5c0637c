#include "tools/charts/print_interface.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

#include "platform/base/debug_output.h"
#include "platform/base/exception.h"
#include "platform/vcl/forms.h"
#include "tools/controls/flat_controls.h"

namespace KWPrjStruct {

namespace {

constexpr double kInchesPerMm = 0.03937;
constexpr int kOverlapPx = 5;  // neighbouring pages share this much of the picture

int Saturate(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// mm x k x ppi plus the printer's offset converted to screen pixels, truncated.
int MarginPx(int mm, int offset, int dpi, int ppi) {
  const int offsetPx = dpi > 0 ? static_cast<int>(static_cast<std::int64_t>(offset) * ppi / dpi) : 0;
  return static_cast<int>(mm * kInchesPerMm * ppi + offsetPx);
}

// Whether a record can leave a mark inside the frame: its shape's box grown
// by the pen and a pixel of slack meets it. Text is always kept (its ink may
// run past its rectangle or position).
bool ReachesInto(const gdi::Record& r, const gdi::TRect& frame) {
  gdi::TRect b;
  switch (r.kind) {
    case gdi::RecordKind::TextOut:
    case gdi::RecordKind::DrawText: return true;
    case gdi::RecordKind::SetPixel: b = {r.p1.x, r.p1.y, r.p1.x + 1, r.p1.y + 1}; break;
    case gdi::RecordKind::Stroke:
    case gdi::RecordKind::Polygon:
    case gdi::RecordKind::Invert:
      if (!r.points.empty()) {
        b = {r.points[0].x, r.points[0].y, r.points[0].x + 1, r.points[0].y + 1};
        for (const gdi::TPoint& p : r.points)
          b = {std::min(b.Left, p.x), std::min(b.Top, p.y), std::max(b.Right, p.x + 1), std::max(b.Bottom, p.y + 1)};
        break;
      }
      [[fallthrough]];
    default: b = r.rect; break;
  }
  const std::int64_t grow = std::max(1, r.attrs.pen.width) + 2;
  return b.Left - grow < frame.Right && frame.Left < b.Right + grow && b.Top - grow < frame.Bottom &&
         frame.Top < b.Bottom + grow;
}

void LogCause(const std::string& what) {
  try {
    throw;
  } catch (const std::exception& e) {
    sys::OutputDebugString("Printing: " + what + ": " + e.what());
  } catch (...) {
    sys::OutputDebugString("Printing: " + what + ": an unknown failure");
  }
}

}  // namespace

TPrintInterface::TPrintInterface() : ScreenPixelsPerInch(vcl::Screen->PixelsPerInch()) {
  TitleFont.PixelsPerInch = ScreenPixelsPerInch;
  TitleFont.SetName("宋体");
  TitleFont.SetSize(16);
  TitleFont.SetColor(gdi::clBlack);
  TitleFont.SetCharset(134);  // GB2312
  InitPrintPage();
}

TPrintInterface::~TPrintInterface() = default;

void TPrintInterface::InitPrintPage() {
  const int ppi = ScreenPixelsPerInch;
  const int left = MarginPx(LeftMarginMm, PrinterOffsetX, PrinterDpiX, ppi);
  const int right = MarginPx(RightMarginMm, PrinterOffsetX, PrinterDpiX, ppi);
  const int width = static_cast<int>(PageWidthMm * kInchesPerMm * ppi);
  const int top = MarginPx(TopMarginMm + (Title.empty() ? 0 : 10), PrinterOffsetY, PrinterDpiY, ppi);
  const int bottom = MarginPx(BottomMarginMm + (ShowPageNumber ? 5 : 0), PrinterOffsetY, PrinterDpiY, ppi);
  const int height = static_cast<int>(PageHeightMm * kInchesPerMm * ppi);
  const std::int64_t printableW = std::int64_t{width} - left - right;
  const std::int64_t printableH = std::int64_t{height} - top - bottom;
  if (printableW < 1 || printableH < 1) throw sys::Exception("页边距过大，无可打印区域！");
  LeftMarginPx = left;
  RightMarginPx = right;
  PageWidthPx = width;
  PrintableWidthPx = static_cast<int>(printableW);
  TopMarginPx = top;
  BottomMarginPx = bottom;
  PageHeightPx = height;
  PrintableHeightPx = static_cast<int>(printableH);
}

int TPrintInterface::PagesAlong(std::int64_t total, int printable) {
  if (printable < 1 || total <= 0) return 1;
  return Saturate(std::max<std::int64_t>(1, (total + printable - 1) / printable));
}

TPrintInterface::PageTile TPrintInterface::TileOf(int page, int across) const {
  PageTile t;
  across = std::max(1, across);
  t.col = page % across;
  t.row = page / across;
  t.x0 = std::int64_t{t.col} * PrintableWidthPx;
  t.y0 = std::int64_t{t.row} * PrintableHeightPx;
  t.content = {Saturate(t.x0 - LeftMarginPx), Saturate(t.y0 - TopMarginPx),
               Saturate(t.x0 - LeftMarginPx + PageWidthPx), Saturate(t.y0 - TopMarginPx + PageHeightPx)};
  return t;
}

gdi::HENHMETAFILE TPrintInterface::PagePicture(int page, int across,
                                               const std::function<void(gdi::Dc&, const PageTile&)>& draw,
                                               const vcl::TFont& pageNumberFont, int pageCount) {
  const PageTile tile = TileOf(page, across);
  const int x0 = Saturate(tile.x0), y0 = Saturate(tile.y0);
  const int pw = PageWidthPx, ph = PageHeightPx;
  gdi::MetafileDc dc(gdi::ScreenInfo(), gdi::FramePx(gdi::TRect{x0, y0, Saturate(tile.x0 + pw), Saturate(tile.y0 + ph)}));
  dc.SetBkMode(gdi::TRANSPARENT);

  // The picture, placed so that its point (x0, y0) falls on the printable corner.
  dc.SetViewportOrgEx(LeftMarginPx, TopMarginPx);
  draw(dc, tile);
  dc.SetViewportOrgEx(0, 0);

  // White over the margins, leaving the printable area and 5 px around it.
  {
    const gdi::HBRUSH white = gdi::CreateSolidBrush(gdi::RGB(255, 255, 255));
    const int printRight = x0 + LeftMarginPx + PrintableWidthPx + kOverlapPx;
    dc.FillRect({x0, y0, x0 + pw, y0 + TopMarginPx - kOverlapPx}, white);
    dc.FillRect({x0, y0 + ph - BottomMarginPx + kOverlapPx, x0 + pw, y0 + ph + 105}, white);
    dc.FillRect({x0, y0, x0 + LeftMarginPx - kOverlapPx, y0 + ph + 100}, white);
    dc.FillRect({printRight, y0, printRight + RightMarginPx, y0 + ph + 100}, white);
  }

  const gdi::COLORREF oldText = dc.GetTextColor();
  {
    gdi::SelectGuard font(dc, CreateFontByTFont(&TitleFont));
    dc.SetTextColor(gdi::ColorToRGB(TitleFont.Color()));
    gdi::TRect band{x0, y0, x0 + pw, y0 + TopMarginPx - 20};
    dc.DrawText(Title, band, gdi::DT_SINGLELINE | gdi::DT_BOTTOM | gdi::DT_CENTER);
  }
  if (ShowPageNumber) {
    gdi::SelectGuard font(dc, CreateFontByTFont(&pageNumberFont));
    dc.SetTextColor(gdi::ColorToRGB(pageNumberFont.Color()));
    const std::string text =
        "第" + std::to_string(page + 1) + "页 / 共" + std::to_string(pageCount >= 0 ? pageCount : GetPageCount()) + "页";
    gdi::TRect band{x0, y0 + ph - BottomMarginPx + 10, x0 + pw, y0 + ph + 10};
    dc.DrawText(text, band, gdi::DT_SINGLELINE | gdi::DT_TOP | gdi::DT_CENTER);
  }
  dc.SetTextColor(oldText);
  // A chart draws whole rows and links that may lie on other pages; what
  // lies wholly outside this page's frame would only be drawn off the paper
  // (or clipped away in a preview), so the page keeps what reaches into it.
  const gdi::HENHMETAFILE recorded = dc.Close();
  const gdi::TRect frame = recorded->Frame();
  std::vector<gdi::Record> kept;
  kept.reserve(recorded->Records().size());
  for (const gdi::Record& r : recorded->Records())
    if (ReachesInto(r, frame)) kept.push_back(r);
  if (kept.size() == recorded->Records().size()) return recorded;
  return std::make_shared<const gdi::Metafile>(recorded->Reference(), frame, std::move(kept));
}

void TPrintInterface::PlayPage(gdi::Dc& dc, int page, const gdi::TRect& rect) {
  const gdi::HENHMETAFILE picture = MakeMetalFile(page);
  if (!picture) return;
  const int saved = dc.SaveDC();
  dc.SetMapMode(gdi::MM_ANISOTROPIC);
  // Nothing may spill outside the rectangle. Where it spans the whole device
  // (a printer's paper) the device's own edges cut the picture, and a clip on
  // every call would only cost time in a PDF.
  const gdi::TPoint from = dc.LPtoDP({rect.Left, rect.Top}), to = dc.LPtoDP({rect.Right, rect.Bottom});
  const bool wholeDevice = from.x <= 0 && from.y <= 0 && to.x >= dc.GetDeviceCaps(gdi::HORZRES) - 1 &&
                           to.y >= dc.GetDeviceCaps(gdi::VERTRES) - 1;
  if (!wholeDevice) dc.IntersectClipRect(rect.Left, rect.Top, rect.Right, rect.Bottom);
  gdi::PlayEnhMetaFile(dc, picture, rect);
  dc.RestoreDC(saved);
}

void TPrintInterface::PrintAPageImpl(gdi::Dc& dc, int page) {
  // Full-page printing: the paper's origin is the DC's origin, so the
  // hardware margins are counted once, in the margins of the picture.
  PlayPage(dc, page,
           {0, 0, static_cast<int>(PageWidthMm * kInchesPerMm * PrinterDpiX),
            static_cast<int>(PageHeightMm * kInchesPerMm * PrinterDpiY)});
}

void TPrintInterface::PreviewAPageImpl(gdi::Dc& dc, int page, gdi::TRect rect) { PlayPage(dc, page, rect); }

void TPrintInterface::Print() {
  PreparePrint();
  PrintImpl();
  EndPrint();
}

void TPrintInterface::MeasurePrinter(const gdi::DeviceInfo& printer) {
  PrinterDpiX = printer.dpiX;
  PrinterDpiY = printer.dpiY;
  PrinterOffsetX = printer.offsetX;
  PrinterOffsetY = printer.offsetY;
  InitPrintPage();
}

void TPrintInterface::PrintImpl() {
  if (GetPageCount() < 1) return;
  vcl::TPrinter& printer = *vcl::Printer();
  auto setUpJob = [&] {
    printer.SetOrientation(Orientation);
    // The printer takes the paper upright and turns it for landscape.
    if (Orientation == vcl::poLandscape)
      printer.SetPaperSizeMm(PageHeightMm, PageWidthMm);
    else
      printer.SetPaperSizeMm(PageWidthMm, PageHeightMm);
  };
  // The range offered is counted on the current printer's geometry.
  setUpJob();
  MeasurePrinter(printer.Measure());
  const int offered = GetPageCount();
  if (offered < 1) return;

  vcl::TPrintDialog dialog(nullptr);
  dialog.Options = vcl::poPageNums | vcl::poWarning;
  dialog.FromPage = 1;
  dialog.MinPage = 1;
  dialog.ToPage = offered;
  dialog.MaxPage = offered;
  bool accepted = false;
  try {
    accepted = dialog.Execute();
  } catch (...) {
    LogCause("the print dialog failed");
    std::throw_with_nested(sys::Exception("打印机初始化失败！"));
  }
  if (!accepted) return;

  printer.Copies = dialog.Copies;
  printer.Title = "Printer ";
  setUpJob();
  // The user may have chosen another printer: count again on its geometry.
  MeasurePrinter(printer.Measure());
  const int count = GetPageCount();
  int from = 1, to = count;
  if (dialog.PrintRange == vcl::prPageNums || dialog.FromPage != 1 || dialog.ToPage != offered) {
    from = std::clamp(dialog.FromPage, 1, std::max(1, count));
    to = std::clamp(dialog.ToPage, from, std::max(1, count));
  }
  if (count < 1) return;

  errno = 0;
  printer.BeginDoc();
  gdi::Dc* dc = printer.Handle();
  if (!dc) {
    const int code = errno;
    printer.Abort();
    sys::OutputDebugString("Printing: the printer gave no DC, error " + std::to_string(code));
    throw sys::Exception("打印机初始化出错" + std::to_string(code));
  }
  try {
    MeasurePrinter(gdi::DeviceInfo{.dpiX = dc->GetDeviceCaps(gdi::LOGPIXELSX),
                                   .dpiY = dc->GetDeviceCaps(gdi::LOGPIXELSY),
                                   .offsetX = dc->GetDeviceCaps(gdi::PHYSICALOFFSETX),
                                   .offsetY = dc->GetDeviceCaps(gdi::PHYSICALOFFSETY)});
    for (int i = from - 1; i < to; ++i) {
      PrintAPage(*dc, i);
      if (i + 1 < to) printer.NewPage();
    }
  } catch (...) {
    printer.Abort();
    LogCause("page failed, the job is aborted");
    std::throw_with_nested(sys::Exception("打印失败！"));
  }
  printer.EndDoc();
}

}  // namespace KWPrjStruct
