/*
 * Turns a task node into display text for forty fixed columns, and fills bracketed label templates
 * from those columns. TTaskShowCol maps a column id to a caption in kTitles and to cell text,
 * picking the node field and the number or date format for each id. IdOfTitle maps a caption back
 * to its id. TTaskShowString::SetDefineString parses a template once into literal pieces and
 * column ids. ShowStringInto then interleaves those pieces with each column's AppendData, so
 * filling a label needs no parsing. FollowsEditCount tells callers whether every token reads only
 * setter-written fields, so the text can be cached per EditCount.
 */
#include "tools/charts/task_columns.h"

#include <array>
#include <charconv>
#include <cmath>

#include "platform/base/date_time.h"
#include "platform/base/exception.h"
#include "platform/base/numbers.h"

namespace KWPrjStruct {

namespace {

// A caption's position here is its column id, as used by GetData's cases and returned by
// IdOfTitle. Adding a column means growing kCount, appending a caption and adding a case in the
// same position.
constexpr std::array<const char*, TTaskShowCol::kCount> kTitles = {
    "序号",         "名称",         "描述",         "计划时间",     "工期",         "产值",
    "任务代码",     "实际工期",     "计划开始时间", "计划进度",     "实际进度",     "工程量评估值",
    "计划完成时间", "计划产值",     "实际产值",     "产值评估值",   "最早开工日期", "最早完工日期",
    "最晚开工日期", "最晚完工日期", "实际开工日期", "实际完工日期", "计划类型",     "关键任务?",
    "进度截止日期", "是里程碑?",    "乐观工期",     "预期工期",     "悲观工期",     "开工状态",
    "类型",         "WBS",          "工程量类型",   "累计工期",     "责任单位",     "实际时间",
    "停/复工",      "自由时差",     "总时差",       "任务人员组织"};

// "%.nf" with the system's decimal separator.
std::string Decimal(double v, int n) { return sys::FloatToStrF(v, sys::FloatFormat::Fixed, 15, n); }

// FloatToStr's text; whole numbers of days, which most durations and floats
// are, without its decimal rounding (it shows them the same way).
void AppendDays(double v, std::string& out) {
  // Zero (including -0.0), fractional values such as 2.5 and magnitudes of 1e15 or more go to
  // FloatToStr. Only nonzero whole values below 1e15 take the to_chars path, which the tests check
  // against FloatToStr's text.
  if (v == 0 || v != std::trunc(v) || std::fabs(v) >= 1e15) {
    out += sys::FloatToStr(v);
    return;
  }
  // 24 bytes hold any long long in decimal (at most 20 characters with the sign), so to_chars
  // cannot run out of room and its ptr marks the end of the digits.
  char text[24];
  out.append(text, std::to_chars(text, text + sizeof text, static_cast<long long>(v)).ptr);
}

std::string Days(double v) {
  std::string text;
  AppendDays(v, text);
  return text;
}

std::string YesNo(bool v) { return v ? "是" : "否"; }

std::string Period(TDateTime a, TDateTime b) { return PrjFormatDate(a) + " ~ " + PrjFormatDate(b); }

// Column 0: the enclosing foreign projects' numbers, outermost first, then the node's.
std::string IndexText(TVXPrjObject& node) {
  // The node's own Index always ends the text; for a node outside foreign projects it is the whole
  // text.
  std::string text = std::to_string(node.Index);
  if (!node.IsForeign()) return text;
  // Climbs until the project root or a null parent, prefixing each enclosing foreign project's
  // Index. Task 3 in a group inside foreign project 2 yields "2.3", because groups add nothing.
  for (TVXPrjObject* p = node.Parent(); p && p->GetType() != ttProject; p = p->Parent()) {
    const int type = p->GetType();
    // An ancestor whose type lies above ttForeignProject aborts the whole cell with an exception
    // instead of being skipped.
    if (type > ttForeignProject) throw sys::Exception("对象类型未定义");
    if (type == ttForeignProject) text = std::to_string(p->Index) + "." + text;
  }
  return text;
}

std::string PlanTypeText(TVXPrjObject& node) {
  // Foreign projects word only PlanType 1 to 3 themselves, and every other value reads as
  // undefined; other nodes use the shared PlanTypeName.
  if (node.GetType() == ttForeignProject) {
    switch (node.PlanType) {
      case 1: return "最早开工";
      case 2: return "最迟完工";
      case 3: return "同步";
      default: return "未定义";
    }
  }
  return PlanTypeName(node.PlanType);
}

std::string StatusText(int status) {
  switch (status) {
    case 0: return "未开工";
    case 1: return "已开工";
    case 2: return "已完工";
    case 3: return "停工";
    default: return "未定义";
  }
}

std::string TypeText(int type) {
  switch (type) {
    case 0: return "项目";
    case 1: return "常规任务";
    case 2: return "任务分组";
    case 3: return "外部项目";
    default: return "未定义";
  }
}

}  // namespace

std::string PrjFormatDate(const TDateTime& date) {
  // Written as a negated comparison so that NaN also yields empty text. The time of day is
  // dropped, so 2024-01-05 plus 0.75 still shows 2024-01-05.
  if (!(date > 1.0)) return {};
  return sys::FormatDateTime("yyyy-mm-dd", date);
}

std::string TTaskShowCol::GetTitle() const {
  // The range check comes before the cast, so a negative id never turns into a huge size_t index.
  return Id >= 0 && Id < kCount ? kTitles[static_cast<std::size_t>(Id)] : std::string();
}

int TTaskShowCol::IdOfTitle(std::string_view title) {
  // Linear search with exact byte comparison and no trimming or case folding, so "名称 " or "wbs"
  // match nothing.
  for (int i = 0; i < kCount; ++i)
    if (title == kTitles[static_cast<std::size_t>(i)]) return i;
  return -1;
}

// Ids 5 and 13 both show Invest. Ids 8 and 12 go through DateTimeToStr, whereas 16 to 21 use
// PrjFormatDate, which blanks dates of 1.0 and below.
std::string TTaskShowCol::GetData(TVXPrjObject& n) const {
  switch (Id) {
    case 0: return IndexText(n);
    case 1: return n.Name;
    case 2: return n.Desc;
    case 3: return Period(n.StartDate, n.EndDate);
    case 4: return Days(n.CostDays);
    case 5: return Decimal(n.Invest, 2);
    case 6: return n.Code;
    // One decimal place, so an actual duration of 1.26 shows as "1.3".
    case 7: return Decimal(n.FactCostDays, 1);
    case 8: return sys::DateTimeToStr(n.StartDate);
    case 9: return Decimal(n.PlanWorkLoad, 2);
    case 10: return Decimal(n.FactWorkLoad, 2);
    case 11: return Decimal(n.EnvaluedWorkLoad, 2);
    case 12: return sys::DateTimeToStr(n.EndDate);
    case 13: return Decimal(n.Invest, 2);
    case 14: return Decimal(n.FactInvest, 2);
    case 15: return Decimal(n.EnvaluedInvest, 2);
    case 16: return PrjFormatDate(n.ASAP_StartDate);
    case 17: return PrjFormatDate(n.ASAP_EndDate);
    case 18: return PrjFormatDate(n.ALAP_StartDate);
    case 19: return PrjFormatDate(n.ALAP_EndDate);
    case 20: return PrjFormatDate(n.FactStartDate);
    case 21: return PrjFormatDate(n.FactEndDate);
    case 22: return PlanTypeText(n);
    case 23: return YesNo(n.Critical);
    case 24: return PrjFormatDate(n.ProcessDate);
    case 25: return YesNo(n.MileStone);
    // The optimistic duration under "乐观工期", the expected one under "预期工期".
    case 26: return Decimal(n.OptimismCostDays, 2);
    case 27: return Decimal(n.AnticipateCostDays, 2);
    case 28: return Decimal(n.PessimismCostDays, 2);
    case 29: return StatusText(n.TaskStatus);
    case 30: return TypeText(n.GetType());
    case 31: return n.WBS;
    case 32:
      return n.WorkLoadType == 0 ? "无明细工程量" : n.WorkLoadType == 1 ? "有明细工程量" : "未定义";
    // Empty for tasks that are not critical; GetCumulateDays is called only for critical ones.
    case 33: return n.Critical ? std::to_string(n.GetCumulateDays()) : std::string();
    case 34: return n.DutyUnit;
    case 35: {
      // Blank only when both actual dates are unset; a task that has started but not finished
      // shows "2024-01-06 ~ " with an empty tail.
      const std::string a = PrjFormatDate(n.FactStartDate), b = PrjFormatDate(n.FactEndDate);
      return a.empty() && b.empty() ? std::string() : a + " ~ " + b;
    }
    // Any StopResume value other than 0 or 1 reads as the third text.
    case 36: return n.StopResume == 0 ? "无停/复工" : n.StopResume == 1 ? "停工" : "复工";
    case 37: return Days(n.FreeDays);
    case 38: return Days(n.TotalDiff);
    case 39: return n.StaffOrganize;
    default: return {};
  }
}

void TTaskShowCol::AppendData(TVXPrjObject& n, std::string& out) const {
  // The columns labels use most, without a string of their own.
  switch (Id) {
    case 1: out += n.Name; return;
    case 4: AppendDays(n.CostDays, out); return;
    default: out += GetData(n); return;
  }
}

bool TTaskShowCol::FollowsEditCount() const {
  // Other fields are also written directly (dates and floats by the
  // scheduler, Index by renumbering), depend on other nodes (the index of a
  // node in a foreign project) or on the date format.
  return Id == 1 || Id == 2 || Id == 4 || Id == 6;
}

int TTaskShowCol::GetTitleFormat() const { return 37; }

int TTaskShowCol::GetDataFormat() const {
  if (Id == 0) return 37;
  if (Id == 4 || Id == 5) return 38;
  return 36;
}

void TTaskShowString::SetDefineString(const std::string& text) {
  // Parsed into locals; the members change only when the whole template is good.
  std::vector<int> ids;
  std::vector<std::string> texts;
  std::size_t literalStart = 0;
  std::size_t i = 0;
  // Each '[' opens a token; text outside brackets, including a lone ']', stays literal.
  while (i < text.size()) {
    if (text[i] != '[') {
      ++i;
      continue;
    }
    const std::size_t open = i;
    std::size_t close = std::string::npos;
    // The token ends at the first ']'. Another '[' before it throws, so "[名[称]" fails instead of
    // nesting.
    for (std::size_t j = open + 1; j < text.size(); ++j) {
      if (text[j] == '[') throw sys::Exception("错误：文字显示字符串定义错误！");
      if (text[j] == ']') {
        close = j;
        break;
      }
    }
    // An unclosed '[' stops parsing, so "x[描述]y[名称" keeps "y[名称" as the literal tail.
    if (close == std::string::npos) break;  // never closed: the rest is literal
    const int id = TTaskShowCol::IdOfTitle(std::string_view(text).substr(open + 1, close - open - 1));
    if (id < 0) throw sys::Exception("错误：文字显示有未定义的列名！");
    ids.push_back(id);
    // Stores the literal before this token, then moves literalStart past the ']' so the next
    // literal begins after it.
    texts.push_back(text.substr(literalStart, open - literalStart));
    literalStart = close + 1;
    i = close + 1;
  }
  // The tail is added only when there are tokens. A template without tokens leaves Texts empty and
  // TokenCount 0, which ShowStringInto shows as the raw template.
  if (!ids.empty()) texts.push_back(text.substr(literalStart));
  // The members are assigned only after the whole loop, so any exception above leaves the previous
  // template, its ids and its texts intact.
  DefineString = text;
  TokenCount = static_cast<int>(ids.size());
  ColIds = std::move(ids);
  Texts = std::move(texts);
}

std::string TTaskShowString::GetShowString(TVXPrjObject& node) const {
  std::string out;
  ShowStringInto(node, out);
  return out;
}

void TTaskShowString::ShowStringInto(TVXPrjObject& node, std::string& out) const {
  // The members are public, so the sizes are checked against TokenCount; any mismatch, like no
  // tokens, falls back to the raw template.
  if (TokenCount <= 0 || ColIds.size() != static_cast<std::size_t>(TokenCount) ||
      Texts.size() != static_cast<std::size_t>(TokenCount) + 1) {
    out = DefineString;
    return;
  }
  // Assignment replaces out's contents but keeps its storage. For "[名称] [工期]天", Texts is {"", " ",
  // "天"}, so the result is name, a space, the days and "天".
  out = Texts[0];
  for (int k = 0; k < TokenCount; ++k) {
    TTaskShowCol(ColIds[static_cast<std::size_t>(k)]).AppendData(node, out);
    out += Texts[static_cast<std::size_t>(k) + 1];
  }
}

bool TTaskShowString::FollowsEditCount() const {
  // True for a template without tokens, since its text never depends on the node.
  for (int id : ColIds)
    if (!TTaskShowCol(id).FollowsEditCount()) return false;
  return true;
}

}  // namespace KWPrjStruct
