// Report definitions with expressions: any text parses or is refused with a
// line (or, for a text whose encoding cannot be read, with that); a definition that parses is laid out and drawn over a small master
// and detail set, or refused with the name it does not know.
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/data/record_set.h"
#include "tools/automation/report/engine.h"

namespace {

struct Data {
  data::RecordSet master, detail;
  std::vector<report::ReportDataSet> sets;
  Data() {
    master.CreateDataSet({{"id", "int"}, {"name", "string"}});
    for (int i = 1; i <= 3; ++i) master.AppendRecord({i, "名称" + std::to_string(i)});
    detail.CreateDataSet({{"amount", "number", "numeric"}});
    detail.AppendRecord({2.5});
    sets = {{"主表", &master, {{"id", "编号"}, {"name", "name"}}}, {"从表1", &detail, {{"amount", "金额"}}}};
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  new QGuiApplication(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static Data data;
  report::ReportDefinition def;
  try {
    def = report::ParseReportDefinition(std::string_view(reinterpret_cast<const char*>(bytes), size));
  } catch (const report::EReportDefinition& e) {
    // Every refusal names its line, but for a text whose encoding cannot be read.
    const bool encoding = e.message().find("编码") != std::string::npos || e.message().find("UTF-8") != std::string::npos;
    if (!encoding && e.message().find("行") == std::string::npos) std::abort();
    return 0;
  }
  try {
    const auto prepared = report::PrepareReport(def, data.sets, [](const std::string& name, std::string& value) {
      if (name.empty() || name[0] != 'v') return false;
      value = name;
      return true;
    });
    if (prepared.PageCount() < 1) std::abort();
  } catch (const report::EReportError&) {
  }
  return 0;
}
