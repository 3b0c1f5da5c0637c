/*
 * Tests the WBS rule on its own, covering letter numbering, padding, checks of typed codes and
 * refusal of unknown kinds. It then tests code generation on project trees: numbering by depth,
 * prefixed letters, a part that is too long, an unknown kind, a taken code, deep renumbering,
 * moving a node, and checks made with the rule of the node's level.
 */
#include "tools/model/wbs_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/exception.h"
#include "tools/model/project.h"
#include "tools/model/testing/model_checks.h"

namespace KWPrjStruct {
namespace {

TVXPrjObject* Add(TVXPrjObject* parent, TTaskType kind = ttTask) {
  return parent->InsertChild(parent->ChildCount(), kind);
}

// The rule comes back as a raw pointer. Callers either wrap it in unique_ptr or pass it to
// WBSRules.Add.
TWBSRule* Rule(int kind, int length, const std::string& separator = ".") {
  auto* rule = new TWBSRule;
  rule->SetKind(kind);
  rule->Length = length;
  rule->Separator = separator;
  return rule;
}

std::vector<std::string> Codes(TVXPrjObject* parent) {
  std::vector<std::string> codes;
  for (int i = 0; i < parent->ChildCount(); ++i)
    codes.push_back(parent->GetChild(i)->WBS);
  return codes;
}

TEST(WBSRule, LetterNumbering) {
  const std::pair<int, const char*> cases[] = {
      {0, "a"}, {23, "x"}, {24, "ba"}, {25, "bb"}, {575, "xx"}, {576, "baa"}};
  for (const auto& [n, text] : cases)
    EXPECT_EQ(TWBSRule::GetChar(n), text) << n;
}

TEST(WBSRule, FillPrefixByKind) {
  TWBSRule digits;
  // A default rule is decimal with Length 4, so it pads with zeros.
  EXPECT_EQ(digits.FillPrefix("7"), "0007");
  std::unique_ptr<TWBSRule> letters(Rule(1, 4));
  EXPECT_EQ(letters->FillPrefix("7"), "___7");
  EXPECT_EQ(letters->FillPrefix("ABCDE"), "ABCDE");
}

struct CheckCase {
  int kind;
  const char* text;
  const char* message;  // null: accepted
};

TEST(WBSRule, CheckTypedCodes) {
  // "中中" is four GBK bytes, so it passes the length check and then fails the character check.
  // "中中中" is six bytes, so it fails on length first.
  const CheckCase cases[] = {
      {0, "0A", "本级WBS编码只能输入数字"},
      {3, "0A", nullptr},
      {0, "0123", nullptr},
      {1, "A_Z", nullptr},
      {1, "Ab", "本级WBS编码只能输入大写字母或下划线"},
      {2, "a_z", nullptr},
      {2, "aB", "本级WBS编码只能输入小写字母或下划线"},
      {3, "a-1", "本级WBS编码只能输入数字、大、小写字母或下划线"},
      {3, "中中", "本级WBS编码只能输入数字、大、小写字母或下划线"},  // four GBK bytes fit
      {3, "中中中", "长度过长，本级WBS编码只能有4位"},
      {0, "12345", "长度过长，本级WBS编码只能有4位"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TWBSRule> rule(Rule(c.kind, 4));
    const std::string text = c.text;
    try {
      rule->CheckWBSRule(text);
      EXPECT_EQ(c.message, nullptr) << c.kind << " " << text;
    } catch (const sys::Exception& e) {
      ASSERT_NE(c.message, nullptr) << c.kind << " " << text << ": " << e.message();
      EXPECT_EQ(e.message(), c.message) << c.kind << " " << text;
    }
  }
}

TEST(WBSRule, UnknownKindIsRefused) {
  TWBSRule rule;
  try {
    rule.SetKind(7);
    FAIL();
  } catch (const sys::Exception& e) {
    EXPECT_EQ(e.message(), "WBS编码规则类型错误");
  }
  // The refused kind leaves the default of 0 in place.
  EXPECT_EQ(rule.Kind, 0);
}

TEST(WBSCodes, DefaultRulesNumberByDepth) {
  TVXProject p;
  Add(&p);
  TVXPrjObject* two = Add(&p, ttAbstractTask);
  Add(&p);
  Add(two);
  Add(two);
  EXPECT_EQ(Codes(&p), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Codes(two), (std::vector<std::string>{"2.1", "2.2"}));
}

TEST(WBSCodes, LettersWithAPrefix) {
  TVXProject p;
  p.WBSPrefix = "P";
  p.WBSRules.Add(Rule(1, 4));
  for (int i = 0; i < 25; ++i)
    Add(&p);
  EXPECT_EQ(p.GetChild(0)->WBS, "PA");
  EXPECT_EQ(p.GetChild(1)->WBS, "PB");
  // Position 24 is "ba" in letters, which becomes "BA" and then "PBA" after the prefix.
  EXPECT_EQ(p.GetChild(24)->WBS, "PBA");
}

TEST(WBSCodes, ATooLongCodeLeavesTheTreeAsItWas) {
  TVXProject p;
  p.WBSRules.Add(Rule(0, 1));
  // Codes 1 to 9 fit in one character. The tenth child would need "10", which is two.
  for (int i = 0; i < 9; ++i)
    Add(&p);
  try {
    Add(&p);
    FAIL();
  } catch (const sys::Exception& e) {
    EXPECT_EQ(e.message(), "长度过长，本级WBS编码只能有1位");
  }
  // The failed insert must leave nine children and a tree that still passes the model invariants.
  EXPECT_EQ(p.ChildCount(), 9);
  EXPECT_EQ(testing::CheckInvariants(p), "");
}

TEST(WBSCodes, AnUnknownKindDoesNotHang) {
  TVXProject p;
  auto* rule = new TWBSRule;
  rule->Kind = 7;  // written directly, past SetKind
  p.WBSRules.Add(rule);
  for (int i = 0; i < 3; ++i)
    Add(&p);
  // Each part is empty, so the code search returns at once instead of looping for a free code.
  EXPECT_EQ(Codes(&p), (std::vector<std::string>{"", "", ""}));
}

TEST(WBSCodes, ATakenCodeMovesTheNewNodeToTheNextNumber) {
  TVXProject p;
  Add(&p);
  Add(&p);
  // Locking keeps SetWBS from renumbering the siblings after the typed "3".
  p.LockWBS = true;  // the typed code must not renumber anything
  p.GetChild(0)->SetWBS("3");
  p.LockWBS = false;
  TVXPrjObject* n = Add(&p);
  // The new node is at position 2, whose code "3" is already taken, so it moves on to "4".
  EXPECT_EQ(n->WBS, "4");
  // The same with a long list, where the codes are looked up by index.
  TVXProject q;
  // Forty children exceed the 32-child threshold, so Taken answers from the index. The new node's
  // position 40 would give "41", which is taken, so it gets "42".
  for (int i = 0; i < 40; ++i)
    Add(&q);
  q.GetChild(0)->WBS.clear();
  q.GetChild(0)->SetWBS("41");
  EXPECT_EQ(Add(&q)->WBS, "42");
}

TEST(WBSCodes, DeepChainRebuildsBelowAChangedCode) {
  TVXProject p;
  TVXPrjObject* node = Add(&p, ttAbstractTask);
  TVXPrjObject* top = node;
  for (int depth = 1; depth < 12; ++depth)
    node = Add(node, ttAbstractTask);
  EXPECT_EQ(node->WBS, "1.1.1.1.1.1.1.1.1.1.1.1");
  // Setting a code renumbers the whole chain below it, but with LockWBS set, the next change
  // leaves the descendants alone.
  top->SetWBS("9");
  EXPECT_EQ(node->WBS, "9.1.1.1.1.1.1.1.1.1.1.1");
  p.LockWBS = true;
  top->SetWBS("8");
  EXPECT_EQ(node->WBS, "9.1.1.1.1.1.1.1.1.1.1.1");
}

TEST(WBSCodes, MovingToTheTopLevelRenumbersTheTree) {
  TVXProject p;
  TVXPrjObject* a = Add(&p, ttAbstractTask);
  Add(a);
  TVXPrjObject* moved = Add(a);
  Add(&p);
  // After the move, the top level is renumbered to 1, 2, 3 and the remaining child of a becomes
  // 1.1. The moved node is marked as modified by the rebuild.
  p.MoveTask(moved->Index, -1);
  EXPECT_EQ(Codes(&p), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Codes(a), (std::vector<std::string>{"1.1"}));
  EXPECT_TRUE(moved->GetIsModified());
}

TEST(WBSCodes, ChecksUseTheRuleOfTheNodesLevel) {
  TVXProject p;
  p.WBSRules.Add(Rule(0, 4));
  p.WBSRules.Add(Rule(1, 2));
  TVXPrjObject* top = Add(&p, ttAbstractTask);
  TVXPrjObject* child = Add(top);
  // Level 0 uses decimal parts and level 1 uses capital letters of length 2, so the first child of
  // "1" is "1.A".
  EXPECT_EQ(child->WBS, "1.A");
  EXPECT_NO_THROW(top->CheckWBSRule("12"));
  EXPECT_THROW(child->CheckWBSRule("12"), sys::Exception);
  EXPECT_EQ(child->FillPrefix("B"), "_B");
  // A new sibling may not take "1.A" because the first child holds it. The first child itself may
  // keep "1.A" because its own code is not counted against it.
  EXPECT_FALSE(Add(top)->CheckExclusiveWBS("1.A"));
  EXPECT_TRUE(child->CheckExclusiveWBS("1.A"));
}

} // namespace
} // namespace KWPrjStruct
