/*
 * Implements the per-level WBS rule, the per-parent index of sibling codes, and the node methods
 * that build and check codes. A node's code is a prefix plus the part its level's rule writes for
 * its position. At level 0 the prefix is the project prefix. Otherwise it is the parent's code
 * followed by the separator of the parent's level rule. BuildChildWBS rewrites a whole subtree in
 * one pass and drops the index. Taken builds the index lazily once a parent has 32 or more
 * children, and the Changed, Added and Removed hooks keep its counts current.
 */
#include "tools/model/wbs_rule.h"

#include <algorithm>

#include "platform/base/exception.h"
#include "platform/base/text.h"
#include "tools/model/prj_object.h"
#include "tools/model/project.h"
#include "tools/model/wbs_index.h"

namespace KWPrjStruct {

// ---- TWBSRule ----------------------------------------------------------------

void TWBSRule::SetKind(int kind) {
  if (kind < 0 || kind > 3)
    throw sys::Exception("WBS编码规则类型错误");
  // A refused kind throws before this assignment, so Kind keeps its old value.
  Kind = kind;
}

std::string TWBSRule::GetChar(int n) {
  std::string text;
  if (n < 0)
    n = 0;
  do {
    // Base 24 with 'a' as the zero digit. So 24 gives "ba" and 25 gives "bb", and no code longer
    // than one letter ever starts with 'a'. Negative input is treated as 0.
    text.insert(text.begin(), static_cast<char>('a' + n % 24));
    n /= 24;
  } while (n > 0);
  return text;
}

void TWBSRule::RaiseLength() const {
  throw sys::Exception("长度过长，本级WBS编码只能有" + std::to_string(Length) + "位");
}

std::string TWBSRule::BuildWBS(int position) const {
  std::string part;
  switch (Kind) {
    case 0:
    // Decimal parts count from 1, so position 0 gives "1". Letter parts count from 0, so position
    // 0 gives "a" or "A".
    case 3: part = std::to_string(position + 1); break;
    case 1:
      part = GetChar(position);
      // GetChar only yields a to x, so shifting each character gives the capital letter.
      std::transform(part.begin(), part.end(), part.begin(),
                     [](char c) { return static_cast<char>(c - 'a' + 'A'); });
      break;
    case 2: part = GetChar(position); break;
    // An unknown kind writes no part. The node-level BuildWBS takes this empty part as final and
    // stops searching.
    default: return std::string();
  }
  // The limit counts characters. For example, with Length 1, position 9 writes "10" and throws, so
  // no part is returned.
  if (static_cast<int>(part.size()) > Length)
    RaiseLength();
  return part;
}

std::string TWBSRule::FillPrefix(const std::string& text) const {
  char fill;
  switch (Kind) {
    case 0: case 3: fill = '0'; break;
    case 1: case 2: fill = '_'; break;
    default: return text;
  }
  // Text at or over the limit is returned unchanged, never cut. For example, Length 4 turns "7"
  // into "0007" and leaves "ABCDE" as it is.
  if (static_cast<int>(text.size()) >= Length)
    return text;
  return std::string(static_cast<std::size_t>(Length) - text.size(), fill) + text;
}

// Lengths count the bytes of the text in the server's code page.
void TWBSRule::CheckWBSRule(const std::string& text) const {
  // The length is the byte count from sys::GbkLength, and it is checked before any character, so
  // text that is too long reports the length error first.
  if (static_cast<long long>(sys::GbkLength(text)) > Length)
    RaiseLength();
  auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
  auto upper = [](unsigned char c) { return c >= 'A' && c <= 'Z'; };
  auto lower = [](unsigned char c) { return c >= 'a' && c <= 'z'; };
  for (unsigned char c : text) {
    switch (Kind) {
      case 0:
        if (!digit(c))
          throw sys::Exception("本级WBS编码只能输入数字");
        break;
      case 1:
        if (!(c == '_' || upper(c)))
          throw sys::Exception("本级WBS编码只能输入大写字母或下划线");
        break;
      case 2:
        if (!(c == '_' || lower(c)))
          throw sys::Exception("本级WBS编码只能输入小写字母或下划线");
        break;
      default: break;
    }
    // For kind 0, this repeats the digit check. For kind 3, it is the only check, and any byte
    // outside ASCII letters, digits and underscore fails it.
    if (Kind == 0 || Kind == 3)
      if (!(c == '_' || upper(c) || lower(c) || digit(c)))
        throw sys::Exception("本级WBS编码只能输入数字、大、小写字母或下划线");
  }
}

const TWBSRule& TWBSRule::Default() {
  static const TWBSRule rule;
  return rule;
}

// ---- Sibling index -----------------------------------------------------------

// Empty codes are not counted: new nodes start without one, and no generated
// code is empty.
bool TWbsSiblingIndex::Taken(const TVXPrjObject* parent, const TVXPrjObject* self,
                             const std::string& code) {
  // The index is built on first query, so this const query writes to the parent.
  auto* p = const_cast<TVXPrjObject*>(parent);
  const int n = p->ChildCount();
  if (!p->WbsIndex && n >= kMinChildren) {
    p->WbsIndex = std::make_unique<TWbsSiblingIndex>();
    for (int i = 0; i < n; ++i)
      if (!p->GetChild(i)->WBS.empty())
        ++p->WbsIndex->Counts[p->GetChild(i)->WBS];
  }
  if (p->WbsIndex && !code.empty()) {
    auto it = p->WbsIndex->Counts.find(code);
    int count = it == p->WbsIndex->Counts.end() ? 0 : it->second;
    // The index also counts self's own code, so it is taken off when self is a child of this
    // parent and currently holds the code being asked about.
    if (self && self->Parent() == parent && self->WBS == code)
      --count;
    return count > 0;
  }
  // This linear scan covers lists under 32 children and empty codes, which the index never counts.
  for (int i = 0; i < n; ++i) {
    const TVXPrjObject* c = p->GetChild(i);
    if (c != self && c->WBS == code)
      return true;
  }
  return false;
}

void TWbsSiblingIndex::Changed(TVXPrjObject* parent, const std::string& oldCode,
                               const std::string& newCode) {
  if (!parent || !parent->WbsIndex)
    return;
  auto& counts = parent->WbsIndex->Counts;
  // A count that drops to zero is erased, so a failed find always means no sibling holds that
  // code.
  if (!oldCode.empty())
    if (auto it = counts.find(oldCode); it != counts.end() && --it->second <= 0)
      counts.erase(it);
  if (!newCode.empty())
    ++counts[newCode];
}

void TWbsSiblingIndex::Added(TVXPrjObject* parent, const TVXPrjObject* child) {
  if (parent && parent->WbsIndex && !child->WBS.empty())
    ++parent->WbsIndex->Counts[child->WBS];
}

void TWbsSiblingIndex::Removed(TVXPrjObject* parent, const TVXPrjObject* child) {
  if (!parent || !parent->WbsIndex || child->WBS.empty())
    return;
  auto& counts = parent->WbsIndex->Counts;
  if (auto it = counts.find(child->WBS); it != counts.end() && --it->second <= 0)
    counts.erase(it);
}

// ---- Codes of the nodes --------------------------------------------------------

int TVXPrjObject::WBSChildLevel() const { return Layer(); }

std::string TVXPrjObject::BuildWBS(int level, int position) {
  const TWBSRule& rule = FProject->GetWBSRule(level);
  std::string prefix;
  if (level == 0 || !FParent)
    prefix = FProject->WBSPrefix;
  else
    prefix = FParent->WBS + FProject->GetWBSRule(level - 1).Separator;
  // A rule that writes no part (unknown kind) cannot be made unique.
  const int bound = position + (FParent ? FParent->ChildCount() : 0) + 1;
  for (int p = position;; ++p) {
    std::string part = rule.BuildWBS(p);
    std::string candidate = prefix + part;
    if (part.empty() || p >= bound || !FParent || !TWbsSiblingIndex::Taken(FParent, this, candidate))
      return candidate;
  }
}

void TVXPrjObject::BuildSelfWBS() {
  if (FParent) {
    int position = FParent->ChildIndex(this);
    // A node not yet in its parent's list is numbered as if appended at the end.
    if (position < 0)
      position = FParent->ChildCount();
    SetWBS(BuildWBS(FParent->WBSChildLevel(), position));
  }
  BuildChildWBS();
}

// Each child's code is set once, then its own children are rebuilt once: the
// setter's rebuild is not triggered again, so the cost is linear in the tree.
// Once the old codes are cleared, child i can only get prefix + part(i): the
// earlier siblings hold the parts of smaller positions and the later ones are
// empty. So the codes are written directly, with the marks the setter would
// leave (every child changes from the cleared, empty code).
void TVXPrjObject::BuildChildWBS() {
  // While codes are locked, typed codes stay as they are and nothing below them is renumbered.
  if (FProject && FProject->LockWBS)
    return;
  PointerArray<TVXPrjObject>* children = ChildList();
  const int n = children ? children->Count() : 0;
  if (n == 0)
    return;
  // Codes below are written without the index hooks, so the stale index is dropped and Taken
  // rebuilds it when next needed.
  TWbsSiblingIndex::Reset(this);
  const int level = WBSChildLevel();
  const TWBSRule& rule = FProject->GetWBSRule(level);
  std::string code =
      level == 0 ? FProject->WBSPrefix : WBS + FProject->GetWBSRule(level - 1).Separator;
  const std::size_t prefixLength = code.size();
  for (int i = 0; i < n; ++i) {
    TVXPrjObject* child = (*children)[i];
    // The same buffer is cut back to the prefix for each child, so the prefix is built only once.
    code.resize(prefixLength);
    code += rule.BuildWBS(i);
    if (child->WBS != code)
      child->WBS = code;
    // An empty code, written by an unknown kind, does not mark the child as modified, and neither
    // does any code written while data is being read.
    if (!code.empty() && !ReadingData)
      child->SetIsModified(true);
    child->BuildChildWBS();
  }
}

void TVXPrjObject::ClearChildWBS() {
  const int n = ChildCount();
  for (int i = 0; i < n; ++i)
    GetChild(i)->WBS.clear();
  // The cleared codes would leave the counts stale, so the index is dropped.
  TWbsSiblingIndex::Reset(this);
}

bool TVXPrjObject::CheckExclusiveWBS(const std::string& code) const {
  // A node without a parent has no siblings, so any code is exclusive for it.
  return !FParent || !TWbsSiblingIndex::Taken(FParent, this, code);
}

void TVXPrjObject::CheckWBSRule(const std::string& code) const {
  // The rule applied is the one for the node's own level: the parent's child level, or level 0 for
  // a node with no parent.
  FProject->GetWBSRule(FParent ? FParent->WBSChildLevel() : 0).CheckWBSRule(code);
}

std::string TVXPrjObject::FillPrefix(const std::string& code) const {
  return FProject->GetWBSRule(FParent ? FParent->WBSChildLevel() : 0).FillPrefix(code);
}

} // namespace KWPrjStruct
