/*
 * Tests the project's iterators by building small plans with Add, editing them through project and
 * node methods, and checking the lists, row numbers, expand states and CheckInvariants that
 * result. The fixed tests cover the tree order of the task list, nodes hidden inside a foreign
 * project, range errors and their texts, and the registration of an extra iterator. They also
 * cover expand and fold, including FoldAll against folding row by row and loading foreign data on
 * the first expansion. A seeded random test then runs mixed edits and requires the invariants to
 * hold after every step, refused steps included.
 */
#include "tools/model/iterators.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/base/exception.h"
#include "tools/model/project.h"
#include "tools/model/testing/model_checks.h"
#include "tools/model/testing/project_generator.h"

namespace KWPrjStruct {
namespace {

using testing::CheckInvariants;

// Appends at position ChildCount, so the node becomes the last child; returning it lets calls nest
// to build a subtree in one expression.
TVXPrjObject* Add(TVXPrjObject* parent, TTaskType kind, const std::string& id) {
  TVXPrjObject* node = parent->InsertChild(parent->ChildCount(), kind);
  node->SetTaskID(id);
  return node;
}

// Reads through operator[], so each read also passes the iterator's range check.
std::vector<std::string> Ids(TTaskIterator& it) {
  std::vector<std::string> ids;
  for (int i = 0; i < it.Count(); ++i)
    ids.push_back(it[i]->TaskID);
  return ids;
}

// Moving a summary that holds several tasks keeps the task list in tree order.
TEST(TaskIterator, KeepsTreeOrderWhenASummaryMoves) {
  // Tree A, S(t1, t2), X, Y; S is a summary and is itself absent from the expected task list, so
  // only its two tasks move as a block.
  TVXProject p;
  Add(&p, ttTask, "A");
  TVXPrjObject* s = Add(&p, ttAbstractTask, "S");
  Add(s, ttTask, "t1");
  Add(s, ttTask, "t2");
  Add(&p, ttTask, "X");
  Add(&p, ttTask, "Y");
  p.MoveTask(s->Index, p.TaskByID("Y")->Index);  // S goes between X and Y
  EXPECT_EQ(Ids(p.TaskIterator), (std::vector<std::string>{"A", "X", "t1", "t2", "Y"}));
  EXPECT_EQ(CheckInvariants(p), "");
}

TEST(TaskIterator, TasksInsideAForeignProjectAreNotListed) {
  TVXProject p;
  auto* f = static_cast<TVXForeignProject*>(Add(&p, ttForeignProject, "F"));
  TVXPrjObject* inner = Add(f, ttAbstractTask, "FS");
  TVXPrjObject* ft = Add(inner, ttTask, "ft");
  Add(&p, ttTask, "B");
  EXPECT_EQ(Ids(p.TaskIterator), (std::vector<std::string>{"F", "B"}));
  // ft is in the tree under F but lies inside the foreign project, so the lookup reports -1 as for
  // an absent task.
  EXPECT_EQ(p.TaskIterator.TaskIndexOf(ft), -1);
  // The foreign node is numbered; the node after it takes the next number.
  EXPECT_EQ(f->Index, 0);
  EXPECT_EQ(p.TaskByID("B")->Index, 1);
  EXPECT_EQ(CheckInvariants(p), "");
}

TEST(TaskIterator, AddingAfterAnEmptySummaryPlacesTheTaskInTreeOrder) {
  TVXProject p;
  Add(&p, ttAbstractTask, "E");
  TVXPrjObject* s = Add(&p, ttAbstractTask, "S");
  Add(s, ttTask, "t");
  // E lists no task, so n must come first in the task list and t, which follows inside S, second.
  TVXPrjObject* n = p.InsertChild(1, ttTask);  // between E and S
  n->SetTaskID("n");
  EXPECT_EQ(Ids(p.TaskIterator), (std::vector<std::string>{"n", "t"}));
}

// access performs one out-of-range read; a null message checks only the exception type, not its
// text.
struct RangeCase {
  const char* name;
  std::function<void(TVXProject&)> access;
  const char* message;
};

TEST(Iterators, OutOfRangeRaisesWithItsText) {
  const RangeCase cases[] = {
      {"object", [](TVXProject& p) { p.ObjectIterator[p.ObjectIterator.Count()]; },
       "TObjectIterator::operator []序号超出范围"},
      {"outline", [](TVXProject& p) { p.ExpandFoldIterator[-1]; },
       "TExpandFoldIterator::operator []序号超出范围"},
      {"links", [](TVXProject& p) { p.TaskLinkIterator[0]; },
       "TTaskLinkIterator::operator []序号超出范围"},
      {"tasks", [](TVXProject& p) { p.TaskIterator[5]; }, nullptr},
      {"inner", [](TVXProject& p) { p.InnerObjectIterator[5]; }, nullptr},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh project holding one task A, so index Count, -1, 0 on the empty link
    // list and 5 all lie outside the valid range.
    TVXProject p;
    Add(&p, ttTask, "A");
    try {
      c.access(p);
      // Reached only when access returned normally; an exception of another type leaves the loop
      // and fails the test.
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const sys::ERangeError& e) {
      if (c.message) {
        EXPECT_EQ(e.message(), c.message) << c.name;
      }
    }
  }
}

TEST(Iterators, ForeignTaskIteratorIsNotImplementedAndSurvivesClear) {
  TVXProject p;
  auto* f = static_cast<TVXForeignProject*>(Add(&p, ttForeignProject, "F"));
  // Registered after the project's own iterators, so after Clear it must still be listed and its
  // empty OnClear must have kept it working.
  TForeignTaskIterator it(&p, f);
  p.Clear();
  // Position 5 means exactly five iterators were registered before this one and Clear removed none
  // of them.
  EXPECT_EQ(p.Iterators.IndexOf(&it), 5);
  EXPECT_THROW(it.Count(), sys::Exception);
  try {
    it[0];
  } catch (const sys::Exception& e) {
    EXPECT_EQ(e.message(), "未实现！");
  }
}

TEST(ExpandFold, FoldThenExpandRestoresTheSameRows) {
  TVXProject p;
  TVXPrjObject* a = Add(&p, ttAbstractTask, "A");
  TVXPrjObject* b = Add(a, ttAbstractTask, "B");
  Add(b, ttTask, "b1");
  Add(b, ttTask, "b2");
  Add(b, ttTask, "b3");
  Add(a, ttTask, "a2");
  Add(&p, ttTask, "Z");
  auto& outline = p.ExpandFoldIterator;
  // Summaries start folded, so only the two top-level rows show.
  EXPECT_EQ(outline.Count(), 2);  // A and Z: A is folded
  outline.Expand(0);
  outline.Expand(1);  // B
  // Expanding A gives A, B, a2, Z; expanding B at row 1 adds b1, b2, b3 to make 7.
  ASSERT_EQ(outline.Count(), 7);
  outline.Fold(0);
  EXPECT_EQ(outline.Count(), 2);
  EXPECT_EQ(b->VisibleIndex, -1);
  EXPECT_TRUE(b->Expanded);  // descendants keep their own flags
  outline.Expand(0);
  // B kept its expanded flag, so re-expanding A brings back all seven rows: A 0, B 1, b1 2, b2 3,
  // b3 4, a2 5, Z 6.
  EXPECT_EQ(outline.Count(), 7);
  EXPECT_EQ(outline[5]->TaskID, "a2");
  EXPECT_EQ(CheckInvariants(p), "");
}

// A nested plan, every summary expanded: A (B (b1, C (c1)), a2), Z, D (d1),
// E folded (e1).
void NestedPlan(TVXProject& p) {
  TVXPrjObject* a = Add(&p, ttAbstractTask, "A");
  TVXPrjObject* b = Add(a, ttAbstractTask, "B");
  Add(b, ttTask, "b1");
  Add(Add(b, ttAbstractTask, "C"), ttTask, "c1");
  Add(a, ttTask, "a2");
  Add(&p, ttTask, "Z");
  Add(Add(&p, ttAbstractTask, "D"), ttTask, "d1");
  Add(Add(&p, ttAbstractTask, "E"), ttTask, "e1");
  auto& outline = p.ExpandFoldIterator;
  // Count is read on every pass, so rows that an expansion inserts are visited later in the same
  // loop; that is how B and C under A get expanded.
  for (int r = 0; r < outline.Count(); ++r)
    if (outline[r]->TaskID != "E" && outline.CanExpandFold(r))
      outline.Expand(r);
}

// Every node's id, row, expand state, in tree order; then the rows.
std::string Outline(TVXProject& p) {
  std::string s;
  // Puts every node's VisibleIndex and expand flag into one string, so two projects compare equal
  // only when their whole outline state matches.
  for (TVXPrjObject* n : p.PreorderNodes())
    s += n->TaskID + ":" + std::to_string(n->VisibleIndex) + (n->Expanded ? "+ " : "- ");
  s += "|";
  for (int r = 0; r < p.ExpandFoldIterator.Count(); ++r)
    s += " " + p.ExpandFoldIterator[r]->TaskID;
  return s;
}

// Folding all rows in one pass leaves what folding them one by one from the
// top leaves, at every level limit, and when the choice throws part-way.
TEST(ExpandFold, FoldAllLeavesWhatFoldingRowByRowFromTheTopLeaves) {
  struct Case {
    int level;         // 0: no limit
    const char* keep;  // a summary the choice refuses
    int throwAfter;    // the choice throws on this call; -1: never
    const char* rows;
  };
  const Case cases[] = {
      {0, "", -1, " A Z D E"},
      {1, "", -1, " A Z D E"},
      {2, "", -1, " A Z D E"},
      {0, "A", -1, " A B a2 Z D E"},  // B folds, C inside it stays expanded
      {1, "A", -1, " A B b1 C c1 a2 Z D E"},
      {3, "B", -1, " A Z D E"},
      {0, "", 1, " A Z D d1 E"},  // A folded, then the choice throws at D
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", keep '" + c.keep + "', throw after " +
                 std::to_string(c.throwAfter));
    // The call counter is captured by value and copied into choice, so each run counts its own
    // calls from 0 and throws on the same call number.
    auto wanted = [&c, calls = 0](const TVXPrjObject* node) mutable {
      if (calls++ == c.throwAfter)
        throw sys::Exception("stop");
      return (c.level <= 0 || node->Layer() <= c.level) && node->TaskID != c.keep;
    };
    TVXProject oneByOne;
    NestedPlan(oneByOne);
    auto& outline = oneByOne.ExpandFoldIterator;
    auto choice = wanted;
    try {
      // choice is only consulted for expanded rows, so the one-pass run throws on the same node
      // only if FoldAll asks about the same rows in the same order. After Fold(r) the rows under r
      // are gone, so the next r is the row after r's subtree.
      for (int r = 0; r < outline.Count(); ++r)
        if (outline[r]->Expanded && choice(outline[r]) && outline.CanExpandFold(r))
          outline.Fold(r);
    } catch (const sys::Exception&) {
    }

    TVXProject onePass;
    NestedPlan(onePass);
    int folded = -1;
    // With throwAfter 1 the first call folds A, Z is not expanded and is skipped, and the second
    // call, at D, throws; D therefore stays expanded and d1 stays shown.
    if (c.throwAfter < 0) {
      folded = onePass.ExpandFoldIterator.FoldAll(wanted);
    } else {
      EXPECT_THROW(onePass.ExpandFoldIterator.FoldAll(wanted), sys::Exception);
    }

    EXPECT_EQ(Outline(onePass), Outline(oneByOne));
    EXPECT_TRUE(Outline(onePass).ends_with(c.rows)) << Outline(onePass);
    // The count is checked only for the plain case; in the other cases the refused or unreached
    // summaries change it.
    if (c.level == 0 && !*c.keep && c.throwAfter < 0) {
      EXPECT_EQ(folded, 2) << "A and D; B and C inside A stay expanded";
    }
    EXPECT_EQ(CheckInvariants(onePass), "");
  }
}

TEST(ExpandFold, CanExpandFoldByKind) {
  TVXProject p;
  Add(&p, ttAbstractTask, "S");
  Add(&p, ttTask, "T");
  Add(&p, ttForeignProject, "F");
  auto& outline = p.ExpandFoldIterator;
  EXPECT_TRUE(outline.CanExpandFold(0));
  EXPECT_FALSE(outline.CanExpandFold(1));
  EXPECT_TRUE(outline.CanExpandFold(2));
  // Only three rows exist, so row 3 is out of range like -1 and gives false rather than an error.
  EXPECT_FALSE(outline.CanExpandFold(3));
  EXPECT_FALSE(outline.CanExpandFold(-1));
  // An empty summary expands and folds without rows.
  outline.Expand(0);
  EXPECT_TRUE(p.GetChild(0)->Expanded);
  outline.Fold(0);
  EXPECT_FALSE(p.GetChild(0)->Expanded);
  // All three top-level rows remain, because the empty summary has no children to add or remove.
  EXPECT_EQ(outline.Count(), 3);
}

TEST(ExpandFold, AForeignNodeLoadsOnItsFirstExpansionOnly) {
  TVXProject p;
  auto* f = static_cast<TVXForeignProject*>(Add(&p, ttForeignProject, "F"));
  int loads = 0;
  // The callback adds two children and sets ForeignLoaded itself; the later Expand calls must not
  // call it again.
  p.OnLoadForeignData = [&](TVXProject*, TVXForeignProject* node) {
    ++loads;
    Add(node, ttTask, "f1");
    Add(node, ttTask, "f2");
    node->ForeignLoaded = true;
  };
  p.ExpandFoldIterator.Expand(0);
  EXPECT_EQ(loads, 1);
  // F plus the two loaded children f1 and f2.
  EXPECT_EQ(p.ExpandFoldIterator.Count(), 3);
  p.ExpandFoldIterator.Fold(0);
  p.ExpandFoldIterator.Expand(0);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(f->ChildCount(), 2);
  EXPECT_EQ(CheckInvariants(p), "");
}

// Removed nodes show nowhere, so a node re-inserted under a folded parent
// does not look shown.
TEST(ExpandFold, RemovedSubtreeLosesItsRows) {
  TVXProject p;
  TVXPrjObject* s = Add(&p, ttAbstractTask, "S");
  TVXPrjObject* t = Add(s, ttTask, "t");
  p.ExpandFoldIterator.Expand(0);
  ASSERT_EQ(t->VisibleIndex, 1);
  // RemoveChild detaches t without freeing it, so the test deletes t itself afterwards.
  s->RemoveChild(t);
  EXPECT_EQ(t->VisibleIndex, -1);
  delete t;
}

// Random edit sequences from a seed: after every step the iterators, numbers,
// rows, links and lookups agree with a plain walk of the tree.
class RandomEdits : public ::testing::TestWithParam<int> {};

TEST_P(RandomEdits, IteratorsFollowTheTree) {
  const int seed = GetParam();
  testing::TGeneratorOptions options;
  options.Nodes = 60;
  // Odd seeds build balanced plans and even seeds flat ones; every third seed also turns on edit
  // status.
  options.Shape = seed % 2 ? testing::TPlanShape::Balanced : testing::TPlanShape::Flat;
  options.FanOut = 4;
  options.Seed = static_cast<std::uint64_t>(seed);
  TVXProject p;
  testing::BuildProject(p, testing::GeneratePlan(options));
  ASSERT_EQ(CheckInvariants(p), "");
  p.SetNeedEditStatus(seed % 3 == 0);  // the logging paths too

  std::mt19937 random(static_cast<unsigned>(seed));
  // Yields 0..n-1 and needs n > 0; when the project owns no nodes the first branch always inserts,
  // so own is never 0 in the later branches.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  int serial = 0;
  for (int step = 0; step < 250; ++step) {
    const int own = p.InnerObjectIterator.Count();
    const int op = pick(10);
    std::string what;
    try {
      if (op == 0 || own == 0) {
        what = "insert";
        TVXPrjObject* parent = &p;
        // Uses the picked node as parent only if it is a summary or a foreign project; otherwise
        // the insert goes under the root.
        if (own > 0 && pick(2)) {
          TVXPrjObject* n = p.ObjectIterator[pick(p.ObjectIterator.Count())];
          if (n->GetType() == ttAbstractTask || n->GetType() == ttForeignProject)
            parent = n;
        }
        const TTaskType kinds[] = {ttTask, ttTask, ttAbstractTask, ttForeignProject};
        // Positions run from 0 to ChildCount, so appending is possible; listing ttTask twice makes
        // tasks twice as likely as each other kind.
        TVXPrjObject* n = parent->InsertChild(pick(parent->ChildCount() + 1), kinds[pick(4)]);
        n->SetTaskID("N" + std::to_string(serial++));
      } else if (op == 1) {
        what = "delete";
        TVXPrjObject* n = p.ObjectIterator[pick(p.ObjectIterator.Count())];
        n->Parent()->DeleteChild(n);
      } else if (op == 2 || op == 3) {
        what = "move";
        p.MoveTask(pick(own), pick(3) == 0 ? -1 : pick(own));
      } else if (op == 4) {
        what = "addchild";
        p.AddChildTask(pick(own), pick(own));
      } else if (op == 5) {
        what = "group";
        TVXPrjObject* n = p.InnerObjectIterator[pick(own)];
        p.SetSelected(n);
        TVXPrjObject* parent = n->Parent();
        const int at = parent->ChildIndex(n);
        // Half the time the next sibling joins the selection, so grouping covers one node and two
        // neighbouring nodes.
        if (at + 1 < parent->ChildCount() && pick(2))
          p.Selection.Add(parent->GetChild(at + 1));
        p.AddAbstractWidthSelection();
      } else if (op == 6) {
        what = "outline";
        const int rows = p.ExpandFoldIterator.Count();
        if (rows > 0) {
          if (pick(2)) {
            p.ExpandFoldIterator.Expand(pick(rows));
          } else {
            p.ExpandFoldIterator.Fold(pick(rows));
          }
        }
      } else if (op == 7) {
        what = "link";
        const int tasks = p.TaskIterator.Count();
        if (tasks > 1)
          p.TaskIterator[pick(tasks)]->AddFrontTaskImpl(p.TaskIterator[pick(tasks)]->TaskID);
      } else if (op == 8) {
        what = "prune";
        p.CheckNoChildAbstract();
      } else if (pick(3) != 0) {
        what = "insert";
        TVXPrjObject* n = p.InsertChild(pick(p.ChildCount() + 1), ttTask);
        n->SetTaskID("N" + std::to_string(serial++));
      } else {
        what = "merge";
        testing::TGeneratorOptions other = options;
        // A different seed for every step keeps merged plans from repeating within a run.
        other.Seed = static_cast<std::uint64_t>(seed * 1000 + step);
        other.Nodes = 30;
        TVXProject source;
        testing::BuildProject(source, testing::GeneratePlan(other));
        p.Assign(&source);
      }
    } catch (const sys::Exception&) {
      // Refused operations change nothing; the invariants below still hold.
    }
    // Checked after refused steps too, so a refusal that left the iterators half-updated still
    // fails the test.
    const std::string broken = CheckInvariants(p);
    ASSERT_EQ(broken, "") << "seed " << seed << " step " << step << " after " << what;
  }
}

// Range excludes its end, so seeds 1 to 16 run, covering both shapes and both edit status
// settings.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomEdits, ::testing::Range(1, 17));

} // namespace
} // namespace KWPrjStruct
