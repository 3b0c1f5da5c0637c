// TFRPBaseForm: the report window of the report object. It loads the report
// definition, fills the three data sets from the field tables and rows a page
// script handed over, prepares the report and shows its pages in a preview
// with a tool bar (design, preview, print, pages, zoom) and a status bar.
//
// The window's files ("vessaReport.fr3", "Master.XML", "Detail.XML") live in
// a private folder of its own (mode 0700), each created anew, and the folder
// goes with the window.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/record_set.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/toolbar.h"
#include "tools/automation/report/definition.h"
#include "tools/automation/report/engine.h"

class QLabel;
class QScrollArea;
class TCsDataSet;
class TVXStatusBar;
class TVXToolBar;

namespace report {

// The report variables as the object keeps them: name and value, in the
// order they were set.
using ReportVariables = std::vector<std::pair<std::string, std::string>>;

// The pages of a prepared report at a zoom, one page at a time.
class TReportPreview : public vcl::TWinControl {
 public:
  explicit TReportPreview(vcl::TComponent* AOwner);
  void SetReport(std::shared_ptr<const PreparedReport> report);
  void Clear() { SetReport(nullptr); }
  const PreparedReport* Report() const { return report_.get(); }
  int PageCount() const { return report_ ? report_->PageCount() : 0; }
  int PageNo() const { return PageCount() ? page_ + 1 : 0; }
  void First() { GoTo(0); }
  void Prior() { GoTo(page_ - 1); }
  void Next() { GoTo(page_ + 1); }
  void Last() { GoTo(PageCount() - 1); }
  double Zoom() const { return zoom_; }
  void SetZoom(double zoom);
  // The current page as shown.
  QImage PageImage() const;
  vcl::TNotifyEvent OnPageChanged;

 private:
  void GoTo(int page);
  void ShowPage();
  ::QScrollArea* area_;
  ::QLabel* label_;
  std::shared_ptr<const PreparedReport> report_;
  int page_ = 0;
  double zoom_ = 1.0;
};

class TFRPBaseForm : public vcl::TForm {
 public:
  explicit TFRPBaseForm(vcl::TComponent* AOwner);
  ~TFRPBaseForm() override;

  void LoadReportText(const std::string& text);
  void SetMasterData(TCsDataSet& fields, const std::vector<std::string>& rows);
  void SetDetailData(TCsDataSet& fields, const std::vector<std::string>& rows);
  void SetRight(int right);
  void SetReportVariables(const ReportVariables* variables) { variables_ = variables; }
  // Prepares the report into the preview; a failure shows its box.
  void ShowReport();
  // The designer; a failure shows the preview's box.
  void DesignReport();

  const std::string& ReportText() const { return reportText_; }
  const std::filesystem::path& ReportFilePath() const { return reportFilePath_; }
  const std::filesystem::path& Folder() const { return folder_; }
  double ZoomValue() const { return zoom_; }

  vcl::TToolButton* TBtEdit;
  vcl::TToolButton* TBtPreview;
  vcl::TToolButton* TBtPrint;
  vcl::TToolButton* TbtFirst;
  vcl::TToolButton* TbtPre;
  vcl::TToolButton* TbtNext;
  vcl::TToolButton* TbtLast;
  vcl::TToolButton* TbtBig;
  vcl::TToolButton* TbtSmaill;
  vcl::TToolButton* TbtFact;
  TVXStatusBar* STBBottom;
  TReportPreview* frxPreview;
  TVXToolBar* ToolBar1;

  void TBtEditClick(vcl::TObject* Sender);
  void TBtPreviewClick(vcl::TObject* Sender);
  void TBtPrintClick(vcl::TObject* Sender);
  void TbtFirstClick(vcl::TObject* Sender);
  void TbtPreClick(vcl::TObject* Sender);
  void TbtNextClick(vcl::TObject* Sender);
  void TbtLastClick(vcl::TObject* Sender);
  void TbtBigClick(vcl::TObject* Sender);
  void TbtSmaillClick(vcl::TObject* Sender);
  void TbtFactClick(vcl::TObject* Sender);
  void frxPreviewPageChanged(vcl::TObject* Sender);

  // The variable's value for the report: the first entry of that name in
  // any letter case.
  bool frxRptGetValue(const std::string& name, std::string& value) const;

 private:
  struct DataSet {
    const char* userName;
    const char* tableName;
    data::RecordSet set;
    std::vector<std::pair<std::string, std::string>> aliases;
    std::string error;  // a row the set refused, reported when preparing
  };
  void SetData(DataSet& ds, TCsDataSet& fields, const std::vector<std::string>& rows);
  std::filesystem::path WriteWindowFile(const std::string& name, const std::string& bytes);
  void Prepare();
  void ShowPageText();
  void ApplyZoom(double zoom);
  void ShowError(const std::string& prefix, const std::string& message);

  double zoom_ = 1.0;
  std::filesystem::path reportFilePath_;
  const ReportVariables* variables_ = nullptr;
  std::string reportText_;
  ReportDefinition definition_;
  DataSet master_{"主表", "Master", {}, {}, {}};
  DataSet detail_{"从表1", "Detail", {}, {}, {}};
  DataSet detail2_{"从表2", "Detail2", {}, {}, {}};
  std::filesystem::path folder_;
};

// The designer: a modal editor of the definition text. 确定 parses the text
// (an error names its line and the editor stays) and hands it back.
bool EditReportDefinition(std::string& text);

}  // namespace report
