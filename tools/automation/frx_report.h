// TKwFrxReportImpl: what the report object does, apart from its component
// object wrapping. A page script hands over the report definition (Base64),
// field tables, TAB-separated rows and variables; ShowReport and
// DesignReport open the report window over them and take back the report
// text the window holds.
#pragma once

#include <string>
#include <vector>

#include "core/runtime/cs_data_set.h"
#include "tools/automation/report/report_form.h"

class TKwFrxReportImpl {
 public:
  TKwFrxReportImpl();

  // Base64 of the report text. The put raises sys::EConvertError for text
  // that is not Base64, and the report text stays.
  std::string GetReportFileString() const;
  void SetReportFileString(const std::string& value);
  const std::string& GetCaption() const { return caption_; }
  void SetCaption(const std::string& value) { caption_ = value; }
  int GetRight() const { return right_; }
  void SetRight(int value) { right_ = value; }

  void AddMasterField(const std::string& name, const std::string& type, int length, const std::string& caption);
  void AddDetailField(const std::string& name, const std::string& type, int length, const std::string& caption);
  void SetMasterValue(const std::string& row) { masterRows_.push_back(row); }
  void SetDetailValue(const std::string& row) { detailRows_.push_back(row); }
  // Adds a variable; an earlier one of the same name stays and wins.
  void SetRptData(const std::string& name, const std::string& value) { variables_.emplace_back(name, value); }

  void ShowReport();
  void DesignReport();

  const std::string& ReportText() const { return reportText_; }

 private:
  enum class Mode { Show, Design };
  void Run(Mode mode);

  std::string reportText_;
  std::string caption_;
  int right_ = 1;
  TCsDataSet masterFields_;
  TCsDataSet detailFields_;
  std::vector<std::string> masterRows_;
  std::vector<std::string> detailRows_;
  report::ReportVariables variables_;
};
