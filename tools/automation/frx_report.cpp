/*
 * Holds a report's text, field tables, rows and variables for a page script and opens the report
 * window over them. The text goes in and out as Base64. Run fills a new report form from the
 * stored state, then shows it or opens it for design. On the way out it copies the form's report
 * text back into reportText_, even when the form throws.
 */
#include "tools/automation/frx_report.h"

#include "platform/vcl/dialogs.h"
#include "tools/automation/base64.h"

namespace {

void MakeFieldTable(TCsDataSet& table) {
  // The four columns that each AddField row fills.
  for (const char* f : {"FieldName", "FieldType", "FieldLen", "Caption"}) table.AddField(f);
}

void AddField(TCsDataSet& table, const std::string& name, const std::string& type, int length,
              const std::string& caption) {
  table.Append();
  table.SetFieldValue("FieldName", name);
  table.SetFieldValue("FieldType", type);
  // The length is stored as text, like every other value in the table.
  table.SetFieldValue("FieldLen", std::to_string(length));
  table.SetFieldValue("Caption", caption);
  table.Post();
}

}  // namespace

TKwFrxReportImpl::TKwFrxReportImpl() {
  MakeFieldTable(masterFields_);
  MakeFieldTable(detailFields_);
}

std::string TKwFrxReportImpl::GetReportFileString() const { return StrToBase64(reportText_); }

// Base64ToStr raises before the assignment, so malformed input leaves the old text in place.
void TKwFrxReportImpl::SetReportFileString(const std::string& value) { reportText_ = Base64ToStr(value); }

void TKwFrxReportImpl::AddMasterField(const std::string& name, const std::string& type, int length,
                                      const std::string& caption) {
  AddField(masterFields_, name, type, length, caption);
}

void TKwFrxReportImpl::AddDetailField(const std::string& name, const std::string& type, int length,
                                      const std::string& caption) {
  AddField(detailFields_, name, type, length, caption);
}

void TKwFrxReportImpl::ShowReport() {
  // A right of 0 still shows the report; DesignReport needs a value above 0.
  if (right_ < 0) return;
  Run(Mode::Show);
}

void TKwFrxReportImpl::DesignReport() {
  if (right_ <= 0) return;
  Run(Mode::Design);
}

void TKwFrxReportImpl::Run(Mode mode) {
  vcl::uiscript::InstallFromEnvironment();
  report::TFRPBaseForm form(nullptr);
  // Whatever happens below, the window's report text comes back.
  struct CopyBack {
    TKwFrxReportImpl& self;
    report::TFRPBaseForm& form;
    // copy_back is declared after form, so it is destroyed first and reads the form while it still
    // exists.
    ~CopyBack() { self.reportText_ = form.ReportText(); }
  } copy_back{*this, form};
  if (!caption_.empty()) form.SetCaption(caption_);
  form.LoadReportText(reportText_);
  form.SetMasterData(masterFields_, masterRows_);
  form.SetDetailData(detailFields_, detailRows_);
  form.SetReportVariables(&variables_);
  form.SetRight(right_);
  if (mode == Mode::Show) {
    form.ShowReport();
    form.ShowModal();
  } else {
    form.DesignReport();
  }
}
