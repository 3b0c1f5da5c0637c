#pragma once
// The printer object and the print dialog. Pages are drawn on the printer's
// canvas (a gdi::Dc over QPainter on a QPrinter); with an output file name
// the job becomes a PDF file, which is also how machines without a printer
// and the tests print.

#include <functional>
#include <memory>
#include <string>

#include "platform/vcl/component.h"
#include "platform/vcl/graphics.h"

class QPrinter;

namespace vcl {

enum TPrinterOrientation { poPortrait, poLandscape };

class TPrinter : public TObject {
 public:
  TPrinter();
  ~TPrinter() override;

  // Starts a job: the canvas and Handle exist until EndDoc or Abort. When the
  // printer cannot start, Printing stays false and Handle is null.
  void BeginDoc();
  void NewPage();
  void EndDoc();
  void Abort();
  bool Printing() const { return printing_; }
  bool Aborted() const { return aborted_; }
  int PageNumber() const { return pageNumber_; }

  TCanvas* Canvas() { return canvas_.get(); }
  gdi::Dc* Handle() { return dc_.get(); }
  // What the printer's DC will answer to GetDeviceCaps, known before BeginDoc
  // (the printer chosen in the dialog, with the job's paper, orientation and
  // resolution): LOGPIXELSX/Y, HORZRES/VERTRES of the whole paper, and in
  // PHYSICALOFFSETX/Y the printer's hardware margins in printer pixels (0 for
  // a PDF file). Pages are drawn from the paper's origin.
  gdi::DeviceInfo Measure();
  // Printable size in printer pixels.
  int PageWidth() const;
  int PageHeight() const;

  TPrinterOrientation Orientation() const { return orientation_; }
  void SetOrientation(TPrinterOrientation o);
  int Copies = 1;
  std::string Title;
  // Paper size in millimetres (A4 unless set).
  void SetPaperSizeMm(double width, double height);
  // Resolution of the job in dots per inch (600 unless set).
  void SetResolution(int dpi);
  // Print into a PDF file; empty: the system's printer.
  void SetOutputFileName(const std::string& path);
  const std::string& OutputFileName() const { return outputFile_; }
  QPrinter& QtPrinter() { return *printer_; }

 private:
  gdi::DeviceInfo Info() const;
  void Configure();
  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<class QPainter> painter_;
  std::unique_ptr<gdi::PainterDc> dc_;
  std::unique_ptr<TCanvas> canvas_;
  TPrinterOrientation orientation_ = poPortrait;
  std::string outputFile_;
  double paperW_ = 210, paperH_ = 297;
  int dpi_ = 600;
  bool printing_ = false;
  bool aborted_ = false;
  int pageNumber_ = 0;
};

// The process's printer object.
TPrinter* Printer();

enum TPrintDialogOption : unsigned { poPrintToFile = 1, poPageNums = 2, poSelection = 4, poWarning = 8,
                                     poHelp = 16, poDisablePrintToFile = 32 };
enum TPrintRange { prAllPages, prSelection, prPageNums };

class TPrintDialog : public TComponent {
 public:
  explicit TPrintDialog(TComponent* AOwner) : TComponent(AOwner) {}
  unsigned Options = 0;
  int FromPage = 0;
  int ToPage = 0;
  int MinPage = 0;
  int MaxPage = 0;
  int Copies = 1;
  TPrintRange PrintRange = prAllPages;

  // Shows the dialog for Printer(); false when cancelled. With a handler
  // installed (tests, unattended runs), the handler answers instead.
  bool Execute();

  using ExecuteHandler = std::function<bool(TPrintDialog&)>;
  static ExecuteHandler SetExecuteHandler(ExecuteHandler handler);
};

}  // namespace vcl
