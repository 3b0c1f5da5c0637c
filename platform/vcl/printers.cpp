/*
 * Wraps a QPrinter as a print job drawn through a TCanvas over a PainterDc. Orientation, paper
 * size, resolution and output file are only stored until Configure applies them; Measure does that
 * outside a job and BeginDoc does it at a job's start. A non-empty output file name selects PDF
 * output. A job runs BeginDoc, then NewPage between pages, then EndDoc or Abort, and each call is
 * ignored in the wrong state. TPrintDialog::Execute runs a Qt dialog on the shared Printer()
 * unless a handler replaces it, then copies the user's choices back.
 */
#include "platform/vcl/printers.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <cmath>
#include <cstdio>

namespace vcl {

TPrinter::TPrinter() : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {}

// An unfinished job is aborted, which also deletes a partial output file.
TPrinter::~TPrinter() {
  if (printing_) Abort();
}

void TPrinter::SetOrientation(TPrinterOrientation o) { orientation_ = o; }

void TPrinter::SetPaperSizeMm(double width, double height) {
  paperW_ = width;
  paperH_ = height;
}

// Values below 72 dpi are raised to 72, so 50 becomes 72.
void TPrinter::SetResolution(int dpi) { dpi_ = std::max(72, dpi); }

void TPrinter::SetOutputFileName(const std::string& path) { outputFile_ = path; }

// Reads the printer's current layout, so it reflects stored settings only after Configure. With
// full page and zero margins, a 210 mm wide page at 300 dpi is about 2480 pixels wide.
gdi::DeviceInfo TPrinter::Info() const {
  gdi::DeviceInfo info;
  info.technology = gdi::DT_RASPRINTER;
  info.dpiX = info.dpiY = printer_->resolution();
  const QRect page = printer_->pageLayout().fullRectPixels(printer_->resolution());
  info.widthPx = page.width();
  info.heightPx = page.height();
  const QRectF mm = printer_->pageLayout().fullRect(QPageLayout::Millimeter);
  info.widthMm = static_cast<int>(std::lround(mm.width()));
  info.heightMm = static_cast<int>(std::lround(mm.height()));
  info.physWidth = page.width();
  info.physHeight = page.height();
  if (printer_->outputFormat() == QPrinter::NativeFormat) {
    // The margins the printer cannot print on; a PDF file has none.
    const QMarginsF min = printer_->pageLayout().minimumMargins();
    // For example, a 5 mm minimum margin at 300 dpi gives 5 * 300 / 25.4, which rounds to 59
    // pixels.
    const double perUnit = printer_->resolution() / 25.4;  // the layout is kept in millimetres
    info.offsetX = static_cast<int>(std::lround(min.left() * perUnit));
    info.offsetY = static_cast<int>(std::lround(min.top() * perUnit));
  }
  return info;
}

// Full page with zero margins makes the page rectangle the whole sheet, so drawing coordinates
// start at its corner.
void TPrinter::Configure() {
  if (!outputFile_.empty()) {
    printer_->setOutputFormat(QPrinter::PdfFormat);
    printer_->setOutputFileName(QString::fromStdString(outputFile_));
  } else {
    printer_->setOutputFormat(QPrinter::NativeFormat);
  }
  printer_->setResolution(dpi_);
  printer_->setFullPage(true);
  printer_->setPageSize(QPageSize(QSizeF(paperW_, paperH_), QPageSize::Millimeter));
  printer_->setPageOrientation(orientation_ == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  printer_->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// During a job the printer is not reconfigured, so the sizes returned are the running job's.
gdi::DeviceInfo TPrinter::Measure() {
  if (!printing_) Configure();
  return Info();
}

int TPrinter::PageWidth() const { return Info().widthPx; }
int TPrinter::PageHeight() const { return Info().heightPx; }

// If the painter cannot begin, printing_ stays false, so NewPage, EndDoc and Abort do nothing.
void TPrinter::BeginDoc() {
  if (printing_) return;
  aborted_ = false;
  Configure();
  printer_->setCopyCount(std::max(1, Copies));
  printer_->setDocName(QString::fromStdString(Title));
  painter_ = std::make_unique<QPainter>();
  if (!painter_->begin(printer_.get())) {
    painter_.reset();
    return;
  }
  // The dc is built after begin, so the device information it receives is the configured one.
  dc_ = std::make_unique<gdi::PainterDc>(*painter_, Info(), false);
  canvas_ = std::make_unique<TCanvas>();
  canvas_->SetHandle(dc_.get());
  printing_ = true;
  pageNumber_ = 1;
}

void TPrinter::NewPage() {
  if (!printing_) return;
  printer_->newPage();
  ++pageNumber_;
}

// The canvas and dc draw through painter_, so they are released before the painter ends.
void TPrinter::EndDoc() {
  if (!printing_) return;
  canvas_.reset();
  dc_.reset();
  painter_->end();
  painter_.reset();
  printing_ = false;
}

// After printer_->abort() the painter may already be inactive, so it is ended only if still
// active.
void TPrinter::Abort() {
  if (!printing_) return;
  canvas_.reset();
  dc_.reset();
  printer_->abort();
  if (painter_->isActive()) painter_->end();
  painter_.reset();
  printing_ = false;
  aborted_ = true;
  if (!outputFile_.empty()) std::remove(outputFile_.c_str());  // no half-written file is left
}

// A single function-local instance, made on first call and shared by every caller.
TPrinter* Printer() {
  static TPrinter printer;
  return &printer;
}

namespace {
TPrintDialog::ExecuteHandler& Handler() {
  static TPrintDialog::ExecuteHandler handler;
  return handler;
}
}  // namespace

// Returns the previous handler so a caller can put it back.
TPrintDialog::ExecuteHandler TPrintDialog::SetExecuteHandler(ExecuteHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}

bool TPrintDialog::Execute() {
  // A set handler replaces the dialog entirely; nothing is copied back from the QPrinter.
  if (Handler()) return Handler()(*this);
  Printer()->Measure();  // the dialog opens on the job's file, paper and orientation
  QPrintDialog dialog(&Printer()->QtPrinter());
  QPrintDialog::PrintDialogOptions opts;
  if (Options & poPageNums) opts |= QPrintDialog::PrintPageRange;
  if (Options & poSelection) opts |= QPrintDialog::PrintSelection;
  if (Options & poPrintToFile) opts |= QPrintDialog::PrintToFile;
  dialog.setOptions(opts);
  dialog.setMinMax(MinPage, MaxPage);
  dialog.setFromTo(FromPage, ToPage);
  // On cancel, false returns before any field or Printer()->Copies changes.
  if (dialog.exec() != QDialog::Accepted) return false;
  QPrinter& p = Printer()->QtPrinter();
  Copies = p.copyCount();
  Printer()->Copies = Copies;
  // Anything but a page range, including a selection, is reported as prAllPages over MinPage to
  // MaxPage.
  if (p.printRange() == QPrinter::PageRange) {
    PrintRange = prPageNums;
    FromPage = p.fromPage();
    ToPage = p.toPage();
  } else {
    PrintRange = prAllPages;
    FromPage = MinPage;
    ToPage = MaxPage;
  }
  // The user may have switched between a file and a printer. A dialog that
  // offers no file name (no print system to list the file entry) keeps the
  // preset file.
  if (p.outputFormat() != QPrinter::PdfFormat)
    Printer()->SetOutputFileName("");
  else if (!p.outputFileName().isEmpty())
    Printer()->SetOutputFileName(p.outputFileName().toStdString());
  return true;
}

}  // namespace vcl
