#pragma once
// The page source behind every chart printout. A subclass knows how many
// pages its picture takes and records one page at a time (MakeMetalFile);
// this base holds the paper and its margins in millimetres, turns them into
// the pixel geometry the subclasses tile with, runs the print dialog and the
// page loop, and plays each page onto the printer or into a preview.
//
// The page picture (PagePicture) is the same for every printer: the paper in
// screen pixels, the content drawn from the margins' corner, white masks over
// the margins that leave 5 pixels of overlap with the neighbouring pages, a
// title band on top and a page-number band at the bottom.
//
// UI thread only; the print dialog is modal.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/gdi/metafile.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/printers.h"

namespace KWPrjStruct {

class TPrintInterface {
 public:
  TPrintInterface();
  virtual ~TPrintInterface();
  TPrintInterface(const TPrintInterface&) = delete;
  TPrintInterface& operator=(const TPrintInterface&) = delete;

  // Paper and margins, millimetres; the pixel fields follow on the next
  // InitPrintPage. The caller sets the paper's millimetres and Orientation
  // together (landscape A4: 297 x 210).
  int PageWidthMm = 210;
  int PageHeightMm = 297;
  int LeftMarginMm = 2;
  int RightMarginMm = 2;
  int TopMarginMm = 2;     // before the title band
  int BottomMarginMm = 2;  // before the page-number band
  int ScreenPixelsPerInch;  // the unit of every page picture
  // The printer: its hardware margins in printer pixels and its resolution.
  // Kept until the print loop measures the printer chosen in the dialog.
  int PrinterOffsetX = 130;
  int PrinterOffsetY = 150;
  int PrinterDpiX = 600;
  int PrinterDpiY = 600;
  // Computed by InitPrintPage, in screen pixels.
  int LeftMarginPx = 0;
  int RightMarginPx = 0;
  int PageWidthPx = 0;
  int PrintableWidthPx = 0;
  int TopMarginPx = 0;     // with the title band
  int BottomMarginPx = 0;  // with the page-number band
  int PageHeightPx = 0;
  int PrintableHeightPx = 0;
  vcl::TPrinterOrientation Orientation = vcl::poPortrait;
  std::string Title;  // on top of every page; a non-empty title adds 10 mm to the top margin
  vcl::TFont TitleFont;
  bool ShowPageNumber = false;  // "第n页 / 共m页" at the bottom; adds 5 mm to the bottom margin

  virtual std::string GetName() const = 0;
  virtual int GetPageCount() = 0;
  virtual int GetPageWidthMm() { return PageWidthMm; }
  virtual int GetPageHeightMm() { return PageHeightMm; }
  virtual int GetLeftMarginMm() { return LeftMarginMm; }
  virtual int GetRightMarginMm() { return RightMarginMm; }
  virtual int GetTopMarginMm() { return TopMarginMm; }
  virtual int GetBottomMarginMm() { return BottomMarginMm; }
  virtual void SetPageWidthMm(int v) { PageWidthMm = v; }
  virtual void SetPageHeightMm(int v) { PageHeightMm = v; }
  virtual void SetLeftMarginMm(int v) { LeftMarginMm = v; }
  virtual void SetRightMarginMm(int v) { RightMarginMm = v; }
  virtual void SetTopMarginMm(int v) { TopMarginMm = v; }
  virtual void SetBottomMarginMm(int v) { BottomMarginMm = v; }
  // Per-printer settings; no printer of the library has any.
  virtual void SetProperty(int /*index*/, const std::string& /*value*/) {}
  virtual std::string GetProperty(int /*index*/) { return {}; }
  virtual std::string GetPropertyName(int /*index*/) { return {}; }
  virtual int GetPropertyCount() = 0;
  virtual void PreparePrint() {}
  virtual void EndPrint() {}
  // Page `page` (0-based) as a recording whose frame is the whole paper in
  // screen pixels; null when there is nothing to print.
  virtual gdi::HENHMETAFILE MakeMetalFile(int page) = 0;
  // The print dialog and the page loop on vcl::Printer(). Raises
  // "打印机初始化失败！" when the dialog fails, "打印机初始化出错" + the
  // error code when the printer gives no DC, and "打印失败！" when a page
  // fails (the job is then aborted: no half-written file). The cause is
  // written to the debug output and kept as the nested exception.
  virtual void PrintImpl();

  // PreparePrint, PrintImpl, EndPrint.
  void Print();
  void PrintAPage(gdi::Dc& dc, int page) { PrintAPageImpl(dc, page); }
  // Plays the page onto a printer DC: the whole paper from the DC's origin.
  void PrintAPageImpl(gdi::Dc& dc, int page);
  // Plays the page stretched into rect (margins included); nothing is drawn
  // outside rect.
  void PreviewAPageImpl(gdi::Dc& dc, int page, gdi::TRect rect);
  // Computes the pixel fields from the millimetres, the screen's pixels per
  // inch and the printer. A geometry leaving less than one printable pixel
  // is refused with "页边距过大，无可打印区域！" and the fields stay as they were.
  void InitPrintPage();

 protected:
  // ceil(total / printable), at least 1: a picture exactly two printable
  // areas wide takes two pages.
  static int PagesAlong(std::int64_t total, int printable);

  // Where a page lies in the tiling: x0 = col x printable width, y0 = row x
  // printable height. content is the part of the picture the page shows,
  // grown by the margins, in picture pixels.
  struct PageTile {
    int col = 0, row = 0;
    std::int64_t x0 = 0, y0 = 0;
    gdi::TRect content{};
  };
  PageTile TileOf(int page, int across) const;

  // Records one page: `draw` paints the picture (in its own pixels) on a
  // DC whose viewport origin puts picture point (x0, y0) at the printable
  // corner; it may limit itself to tile.content. Then the masks, the title
  // and, when ShowPageNumber is set, the page number in pageNumberFont.
  gdi::HENHMETAFILE PagePicture(int page, int across, const std::function<void(gdi::Dc&, const PageTile&)>& draw,
                                const vcl::TFont& pageNumberFont);

 private:
  void PlayPage(gdi::Dc& dc, int page, const gdi::TRect& rect);
  void MeasurePrinter(const gdi::DeviceInfo& printer);
};

}  // namespace KWPrjStruct
