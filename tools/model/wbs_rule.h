// WBS coding: one rule per level says how a node's part of the code is
// written (digits or letters), how long it may be and which separator follows.
#pragma once

#include <cstdint>
#include <string>

namespace KWPrjStruct {

class TWBSRule {
public:
  TWBSRule() = default;
  virtual ~TWBSRule() = default;

  std::int32_t Flag = 0;
  // 0 decimal, 1 capital letters, 2 small letters, 3 decimal (any letters or
  // digits accepted when typed). Set it through SetKind, which refuses others.
  std::int32_t Kind = 0;
  std::int32_t Length = 4;
  std::string Separator = ".";

  // Raises "WBS编码规则类型错误" for a kind outside 0..3.
  void SetKind(int kind);

  // Letter numbering with a..x as the 24 digits: 0 -> "a", 24 -> "ba".
  static std::string GetChar(int n);
  // The part of sibling position p; raises the length error when too long.
  std::string BuildWBS(int position) const;
  std::string FillPrefix(const std::string& text) const;
  // Raises when a typed part breaks the rule.
  void CheckWBSRule(const std::string& text) const;

  // The shared rule for levels that have none.
  static const TWBSRule& Default();

private:
  [[noreturn]] void RaiseLength() const;
};

} // namespace KWPrjStruct
