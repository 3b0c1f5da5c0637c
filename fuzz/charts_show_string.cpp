// Label templates typed by users: any bytes parse or raise the two template
// errors, a failed parse keeps the previous template, and filling never
// reads past the parsed parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/exception.h"
#include "tools/charts/task_columns.h"
#include "tools/model/project.h"

namespace {

KWPrjStruct::TVXPrjObject& Task() {
  static KWPrjStruct::TVXProject project;
  static KWPrjStruct::TVXPrjObject* task = [] {
    KWPrjStruct::TVXPrjObject* t = project.InsertChild(0, KWPrjStruct::ttTask);
    t->SetName("挖土");
    t->SetCostDays(2.5);
    t->SetStartDate(45300);
    t->SetEndDate(45302);
    return t;
  }();
  return *task;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  KWPrjStruct::TTaskShowString s;
  s.SetDefineString("[名称]天");
  const std::string before = s.GetShowString(Task());
  try {
    s.SetDefineString(text);
  } catch (const sys::Exception&) {
    if (s.DefineString != "[名称]天" || s.GetShowString(Task()) != before) std::abort();
    return 0;
  }
  if (s.Texts.size() != s.ColIds.size() + (s.TokenCount > 0 ? 1 : 0)) std::abort();
  const std::string shown = s.GetShowString(Task());
  // A template without tokens shows itself.
  if (s.TokenCount == 0 && shown != text) std::abort();
  return 0;
}
