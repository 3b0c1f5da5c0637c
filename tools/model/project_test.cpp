/*
 * Exercises the project root through its public tree, link, selection, edit-log and merge
 * operations, using small plans built with the helpers below. Most tests end with CheckInvariants,
 * which returns an empty string when the project's own consistency checks all hold and a
 * description otherwise. Subtree deletion, clearing and destruction are compared against deleting
 * node by node, by printing the surviving links, the link iterator and the deleted-link log as one
 * string. Edit tracking is switched on with SetNeedEditStatus before the steps whose logging is
 * checked, and UpdateEditStatus empties the logs again. The static tick source and the static
 * ReadingData flag are restored by the tests that change them, so later tests see the defaults.
 */
#include "tools/model/project.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/exception.h"
#include "tools/model/testing/model_checks.h"

namespace KWPrjStruct {
namespace {

using testing::CheckInvariants;

// Appends at the end of the parent's list, then names the node through SetTaskID so that TaskByID
// and the project's id index find it by that id.
TVXPrjObject* Add(TVXPrjObject* parent, TTaskType kind, const std::string& id) {
  TVXPrjObject* n = parent->InsertChild(parent->ChildCount(), kind);
  n->SetTaskID(id);
  return n;
}

// Only the direct children, in list order; grandchildren are not included.
std::vector<std::string> Ids(TVXPrjObject* parent) {
  std::vector<std::string> ids;
  for (int i = 0; i < parent->ChildCount(); ++i)
    ids.push_back(parent->GetChild(i)->TaskID);
  return ids;
}

// Turns the log into a vector so EXPECT_EQ can compare it and print both sides.
std::vector<std::string> Log(const sys::TStringList& list) { return list.ToVector(); }

// Passes only when the action throws sys::Exception with exactly this message; a normal return is
// recorded as a failure but the test goes on, and any other exception type propagates out of the
// helper.
void ExpectRaises(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const sys::Exception& e) {
    EXPECT_EQ(e.message(), message);
  }
}

// A view that records each selection change as "now,before", with "-" standing for a null node.
class Selections : public TVXPrjDataChangeLink {
public:
  using TVXPrjDataChangeLink::TVXPrjDataChangeLink;
  void SetSelect(TVXPrjObject* now, TVXPrjObject* before) override {
    seen.push_back((now ? now->TaskID : "-") + "," + (before ? before->TaskID : "-"));
  }
  std::vector<std::string> seen;
};

// ---- Tree basics ---------------------------------------------------------------

TEST(Tree, LayersForeignnessAndPreorderNumbers) {
  // Preorder numbers skip the root: t0..t2 take 0-2, S takes 3, s1 and s2 take 4 and 5, F takes 6,
  // and "after" takes 7 right after F, so the foreign child f1 takes no number in this sequence.
  TVXProject p;
  Add(&p, ttTask, "t0");
  Add(&p, ttTask, "t1");
  Add(&p, ttTask, "t2");
  TVXPrjObject* s = Add(&p, ttAbstractTask, "S");
  TVXPrjObject* s1 = Add(s, ttTask, "s1");
  Add(s, ttTask, "s2");
  auto* f = static_cast<TVXForeignProject*>(Add(&p, ttForeignProject, "F"));
  TVXPrjObject* f1 = Add(f, ttTask, "f1");
  TVXPrjObject* after = Add(&p, ttTask, "after");
  EXPECT_EQ(p.Layer(), 0);
  EXPECT_EQ(s->Layer(), 1);
  EXPECT_EQ(s1->Layer(), 2);
  EXPECT_FALSE(f->IsForeign());
  EXPECT_TRUE(f1->IsForeign());
  std::vector<int> numbers;
  for (TVXPrjObject* n : {p.GetChild(0), p.GetChild(1), p.GetChild(2), s, s1, s->GetChild(1),
                          static_cast<TVXPrjObject*>(f), after})
    numbers.push_back(n->Index);
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  // ObjByID also finds the foreign child f1, while GetTaskByID and TaskByID return null for it and
  // only find own-tree tasks such as s1.
  EXPECT_EQ(p.ObjByID("f1"), f1);
  EXPECT_EQ(p.GetTaskByID(&p, "f1"), nullptr);
  EXPECT_EQ(p.GetTaskByID(&p, "s1"), s1);
  EXPECT_EQ(p.TaskByID("f1"), nullptr);
  EXPECT_EQ(p.ObjByID("nobody"), nullptr);
  EXPECT_EQ(p.ObjByID(""), nullptr);
  // Inserted without SetTaskID; before this insert no node answered to the empty id, afterwards
  // this one does.
  TVXPrjObject* anonymous = s->InsertChild(0, ttTask);
  EXPECT_EQ(p.ObjByID(""), anonymous);
  EXPECT_EQ(CheckInvariants(p), "");
}

// Each bad access raises its own message, and the child count check afterwards shows that none of
// the failed calls added or removed a node.
TEST(Tree, SlotErrors) {
  TVXProject p;
  TVXPrjObject* s = Add(&p, ttAbstractTask, "S");
  TVXPrjObject* t = Add(&p, ttTask, "T");
  ExpectRaises([&] { s->GetChild(0); }, "TVXAbstractTask::GetChildImpl序号超出范围");
  ExpectRaises([&] { p.GetChild(2); }, "TVXAbstractTask::GetChildImpl序号超出范围");
  ExpectRaises([&] { t->GetChild(0); }, "逻辑错误");
  ExpectRaises([&] { t->InsertChild(0, ttTask); }, "逻辑错误");
  ExpectRaises([&] { p.InsertChild(0, static_cast<TTaskType>(5)); },
               "TVXProject::InsertChildImpl类型错误");
  // Slot 7 is past the end of a two-child list, so the insert is refused by the pointer array
  // itself.
  ExpectRaises([&] { p.InsertChild(7, ttTask); }, "PointerArray::Insert 序号错误");
  ExpectRaises([&] { s->GetFrontTask(0); }, "无前置任务");
  ExpectRaises([&] { s->GetLateTask(0); }, "无后置任务");
  ExpectRaises([&] { s->AddFrontTaskImpl("T"); }, "不支持此操作");
  ExpectRaises([&] { p.LoadForeignData(nullptr); }, "TVXProject::LoadForeignData 外部工程不能为 NULL");
  ExpectRaises([&] { s->Assign(nullptr); }, "不能Assign一个空对象");
  ExpectRaises([&] { p.Assign(nullptr); }, "不能Assing一个空对象");
  ExpectRaises([&] { p.Assign(s); }, "TVXProject::Assign Type Error!");
  EXPECT_EQ(p.ChildCount(), 2);
  // Deleting a node that is not a child changes nothing.
  s->DeleteChild(t);
  EXPECT_EQ(p.ChildCount(), 2);
  EXPECT_EQ(CheckInvariants(p), "");
}

// B names A as its predecessor; the new link defaults to finish-start with no free time, counts as
// new but not modified, and also appears in A's successor list.
TEST(Tree, LinksAndTheirLists) {
  TVXProject p;
  TVXPrjObject* a = Add(&p, ttTask, "A");
  auto* b = static_cast<TVXTask*>(Add(&p, ttTask, "B"));
  TVXTaskLink* link = b->AddFrontTaskImpl("A");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Type, ftFinishStart);
  EXPECT_EQ(link->FreeTime, 0);
  EXPECT_TRUE(link->GetIsNew());
  EXPECT_FALSE(link->GetIsModified());
  EXPECT_EQ(a->GetLateTaskCount(), 1);
  EXPECT_EQ(b->AddFrontTaskImpl("nobody"), nullptr);
  // Setting the type it already has is not a modification; only a real change marks the link.
  link->SetType(ftFinishStart);
  EXPECT_FALSE(link->GetIsModified());
  link->SetType(ftStartStart);
  EXPECT_TRUE(link->GetIsModified());
  // A type outside 1-4 is refused by the setter and by a copy, and changes
  // nothing.
  link->ResetEditStatus();
  for (int bad : {0, 5, 255}) {
    ExpectRaises([&] { link->SetType(static_cast<TFrontType>(bad)); }, "前置任务类型未定义");
    TVXTaskLink source(nullptr, nullptr);
    source.Type = static_cast<TFrontType>(bad);
    source.FreeTime = 3;
    ExpectRaises([&] { link->Assign(&source); }, "前置任务类型未定义");
  }
  EXPECT_EQ(link->Type, ftStartStart);
  EXPECT_EQ(link->FreeTime, 0);
  EXPECT_FALSE(link->GetIsModified());
  // With both ends critical the link is critical, but once its type is forced outside the defined
  // range it no longer reports itself critical.
  a->SetCritical(true);
  b->SetCritical(true);
  EXPECT_TRUE(link->GetCritical());
  link->Type = static_cast<TFrontType>(0);
  EXPECT_FALSE(link->GetCritical());
  // Edit tracking must be on for the deletion to be logged; the log entry holds the successor's
  // TaskID and the predecessor's as FrontTaskID.
  p.SetNeedEditStatus(true);
  a->DelLateTask(link);  // from the predecessor's side
  EXPECT_EQ(a->GetLateTaskCount(), 0);
  EXPECT_EQ(b->GetFrontTaskCount(), 0);
  ASSERT_EQ(p.DeletedTaskLinks.Count(), 1);
  EXPECT_EQ(p.DeletedTaskLinks[0]->TaskID, "B");
  EXPECT_EQ(p.DeletedTaskLinks[0]->FrontTaskID, "A");
  EXPECT_EQ(CheckInvariants(p), "");
}

// Deleting a summary at once must leave the rest of the plan, the link
// iterator and the deleted-link log exactly as deleting its nodes one by one,
// children before their parent.
class SubtreeDeletion : public ::testing::TestWithParam<bool> {};

// Repeatedly removes the first child until none is left, so every leaf is deleted before its
// parent and siblings go in list order.
void DeleteNodeByNode(TVXPrjObject* node) {
  while (node->ChildCount() > 0)
    DeleteNodeByNode(node->GetChild(0));
  node->Parent()->DeleteChild(node);
}

// One line for the whole plan: each node in preorder as "ID[<predecessors>successors]", then the
// link iterator's order, then the deleted-link log, so one comparison covers all three.
std::string LinkPicture(TVXProject& p) {
  std::ostringstream out;
  for (TVXPrjObject* n : p.PreorderNodes()) {
    out << n->TaskID << "[";
    for (int i = 0; i < n->GetFrontTaskCount(); ++i)
      out << "<" << n->GetFrontTask(i)->FrontTask->TaskID;
    for (int i = 0; i < n->GetLateTaskCount(); ++i)
      out << ">" << n->GetLateTask(i)->Task->TaskID;
    out << "] ";
  }
  out << "| iterator:";
  for (int i = 0; i < p.TaskLinkIterator.Count(); ++i)
    out << " " << p.TaskLinkIterator[i]->FrontTask->TaskID << "-" << p.TaskLinkIterator[i]->Task->TaskID;
  out << " | deleted:";
  for (TDeletedTaskLinkItem* item : p.DeletedTaskLinks)
    out << " " << item->FrontTaskID << "-" << item->TaskID;
  return out.str();
}

// The parameter chooses between deleting S through its parent at once and deleting it leaf by
// leaf; both must produce the same picture.
TEST_P(SubtreeDeletion, LeavesThePlanAsDeletingNodeByNode) {
  const bool byNode = GetParam();
  TVXProject p;
  Add(&p, ttTask, "X");
  TVXPrjObject* s = Add(&p, ttAbstractTask, "S");
  TVXPrjObject* inner = Add(s, ttAbstractTask, "S1");
  Add(inner, ttTask, "A");
  Add(inner, ttTask, "B");
  Add(s, ttTask, "C");
  TVXPrjObject* f = Add(s, ttForeignProject, "F");
  Add(f, ttTask, "f1");
  Add(f, ttTask, "f2")->AddFrontTaskImpl("f1");
  Add(&p, ttTask, "Y");
  Add(&p, ttTask, "Z");
  // Links inside the subtree, into it, out of it, around it and onto itself,
  // made in an order that mixes the list positions.
  const std::vector<std::pair<const char*, const char*>> links = {
      {"X", "A"}, {"A", "B"}, {"C", "Y"}, {"B", "C"}, {"A", "Y"}, {"Y", "Z"}, {"X", "C"},
      {"C", "A"}, {"A", "F"}, {"F", "Z"}, {"X", "Z"}, {"Y", "B"}, {"B", "B"}, {"Z", "F"}};
  for (const auto& [from, to] : links)
    ASSERT_NE(p.TaskByID(to)->AddFrontTaskImpl(from), nullptr) << from << "-" << to;
  // Logging is switched on after the plan is built, so only the deletion itself fills the
  // deleted-link log.
  p.SetNeedEditStatus(true);

  if (byNode)
    DeleteNodeByNode(s);
  else
    p.DeleteChild(s);

  // Only X, Y and Z remain, with X-Z and Y-Z still linked. The log follows the death order: A goes
  // first with its incoming X-A and C-A, then its outgoing A-B, A-Y, A-F; then B, C and F in turn.
  // The foreign link f1-f2 is not logged.
  EXPECT_EQ(LinkPicture(p),
            "X[>Z] Y[>Z] Z[<Y<X] | iterator: Y-Z X-Z | deleted: X-A C-A A-B A-Y A-F Y-B B-B "
            "B-C X-C C-Y Z-F F-Z");
  EXPECT_EQ(CheckInvariants(p), "");
}

// Runs the deletion test once per boolean value, at once and node by node.
INSTANTIATE_TEST_SUITE_P(AtOnceOrNodeByNode, SubtreeDeletion, ::testing::Bool());

// Clearing and destroying a project announce the links to its iterators as
// destroying the top-level nodes one after the other would: each link once,
// by whichever end dies first, and none left behind.
class LinkDeletionRecorder : public TIteratorBase {
public:
  // The base constructor attaches the recorder to the project, so it receives the hub
  // announcements like the built-in iterators.
  explicit LinkDeletionRecorder(TVXProject* project) : TIteratorBase(project) {}
  void OnTaskAdd(TVXPrjObject*) override {}
  void OnTaskDelete(TVXPrjObject*) override {}
  void OnTaskLinkAdd(TVXTaskLink*) override {}
  void OnTaskLinkDelete(TVXTaskLink* link) override {
    // Only link deletions and clears are recorded, as "front-successor" pairs separated by spaces.
    seen += " " + link->FrontTask->TaskID + "-" + link->Task->TaskID;
  }
  void OnClear() override { seen += " |clear"; }
  std::string seen;
};

// The same plan as the subtree deletion test plus a Z-X link, so that the first node to die, X,
// also has an incoming link from the last one, Z.
void BuildLinkedPlan(TVXProject& p) {
  Add(&p, ttTask, "X");
  TVXPrjObject* s = Add(&p, ttAbstractTask, "S");
  Add(Add(s, ttAbstractTask, "S1"), ttTask, "A");
  Add(s->GetChild(0), ttTask, "B");
  Add(s, ttTask, "C");
  TVXPrjObject* f = Add(s, ttForeignProject, "F");
  Add(f, ttTask, "f1");
  Add(f, ttTask, "f2")->AddFrontTaskImpl("f1");
  Add(&p, ttTask, "Y");
  Add(&p, ttTask, "Z");
  const std::vector<std::pair<const char*, const char*>> links = {
      {"X", "A"}, {"A", "B"}, {"C", "Y"}, {"B", "C"}, {"A", "Y"}, {"Y", "Z"}, {"X", "C"},
      {"C", "A"}, {"A", "F"}, {"F", "Z"}, {"X", "Z"}, {"Y", "B"}, {"B", "B"}, {"Z", "F"}, {"Z", "X"}};
  // ASSERT_NE inside a void helper only leaves the helper; the calling test still goes on.
  for (const auto& [from, to] : links)
    ASSERT_NE(p.TaskByID(to)->AddFrontTaskImpl(from), nullptr) << from << "-" << to;
}

// A task lets go of its own links (where it is the successor) first, then of
// those leaving it; a foreign project's children die before it.
constexpr const char* kAllLinksInDeathOrder =
    " Z-X X-A X-C X-Z C-A A-B A-Y A-F Y-B B-B B-C C-Y f1-f2 Z-F F-Z Y-Z";

TEST(ProjectTeardown, ClearAnnouncesEveryLinkOnceInTheOrderTheNodesDie) {
  TVXProject p;
  BuildLinkedPlan(p);
  LinkDeletionRecorder recorder(&p);
  p.SetNeedEditStatus(true);
  p.Clear();
  // Every link is announced once, and the iterators hear OnClear only after all of them.
  EXPECT_EQ(recorder.seen, std::string(kAllLinksInDeathOrder) + " |clear");
  EXPECT_EQ(p.ChildCount(), 0);
  EXPECT_EQ(p.TaskLinkIterator.Count(), 0);
  EXPECT_EQ(p.DeletedTaskLinks.Count(), 0) << "clearing is not a user deletion";
  EXPECT_EQ(CheckInvariants(p), "");
  // The project is usable again.
  Add(&p, ttTask, "N")->AddFrontTaskImpl("N");
  EXPECT_EQ(p.TaskLinkIterator.Count(), 1);
}

// Destruction frees every node and link (the sanitizer build reports a leak
// or a stale pointer); an iterator made by others ends detached, told nothing.
TEST(ProjectTeardown, DestructionFreesALinkedPlanAndDetachesOutsideIterators) {
  // The recorder is declared after the project but outlives it, because the project is reset
  // explicitly first.
  auto p = std::make_unique<TVXProject>();
  BuildLinkedPlan(*p);
  LinkDeletionRecorder recorder(p.get());
  p.reset();
  // Destruction detaches the outside iterator and announces nothing to it, unlike Clear.
  EXPECT_EQ(recorder.GetProject(), nullptr);
  EXPECT_EQ(recorder.seen, "");
}

// ---- Edit tracking --------------------------------------------------------------

TEST(EditTracking, DeletionsAreLoggedButNotForeignOnesOrMoves) {
  TVXProject p;
  // H has two predecessors and three successors, so deleting it removes exactly five links.
  auto* hub = static_cast<TVXTask*>(Add(&p, ttTask, "H"));
  for (const char* id : {"P1", "P2"}) {
    Add(&p, ttTask, id);
    hub->AddFrontTaskImpl(id);
  }
  for (const char* id : {"S1", "S2", "S3"})
    Add(&p, ttTask, id)->AddFrontTaskImpl("H");
  auto* f = Add(&p, ttForeignProject, "F");
  Add(f, ttTask, "f1");
  Add(f, ttTask, "f2")->AddFrontTaskImpl("f1");
  p.SetNeedEditStatus(true);

  const int links = p.TaskLinkIterator.Count();
  p.DeleteChild(hub);
  EXPECT_EQ(p.TaskLinkIterator.Count(), links - 5);
  EXPECT_EQ(p.DeletedTaskLinks.Count(), 5);
  EXPECT_EQ(Log(*p.DeletedTasks), (std::vector<std::string>{"H"}));

  // Deleting a task inside a foreign project logs neither the task nor its link to f2.
  f->DeleteChild(f->GetChild(0));  // a foreign task and its link
  EXPECT_EQ(Log(*p.DeletedTasks), (std::vector<std::string>{"H"}));
  EXPECT_EQ(p.DeletedTaskLinks.Count(), 5);

  // A move changes positions only, so the deleted-task log still holds just H.
  p.MoveTask(p.TaskByID("S3")->Index, p.TaskByID("P1")->Index);
  EXPECT_EQ(Log(*p.DeletedTasks), (std::vector<std::string>{"H"}));

  // Accepting the edits empties both logs and clears the new marks of the surviving tasks.
  p.UpdateEditStatus();
  EXPECT_EQ(p.DeletedTasks->Count(), 0);
  EXPECT_EQ(p.DeletedTaskLinks.Count(), 0);
  EXPECT_FALSE(p.TaskByID("S1")->GetIsNew());
}

TEST(EditTracking, ClearingIsNotADeletion) {
  TVXProject p;
  Add(&p, ttTask, "A");
  Add(&p, ttTask, "B")->AddFrontTaskImpl("A");
  p.SetNeedEditStatus(true);
  // The flag starts false here and must still be false after Clear, while the next test shows that
  // true also survives.
  TTaskData::ReadingData = false;
  p.Clear();
  EXPECT_EQ(p.DeletedTasks->Count(), 0);
  EXPECT_EQ(p.DeletedTaskLinks.Count(), 0);
  EXPECT_FALSE(TTaskData::ReadingData);
  EXPECT_EQ(CheckInvariants(p), "");
}

TEST(EditTracking, ReadingDataIsRestoredByClear) {
  TVXProject p;
  Add(&p, ttTask, "A");
  TTaskData::ReadingData = true;
  p.Clear();
  EXPECT_TRUE(TTaskData::ReadingData);
  // The flag is static, so it is reset for the tests that run after this one.
  TTaskData::ReadingData = false;
}

// ---- Structural operations --------------------------------------------------------

struct Five {
  TVXProject p;
  // Five top-level tasks named "0" to "4", whose preorder numbers are 0 to 4.
  Five() {
    for (int i = 0; i < 5; ++i)
      Add(&p, ttTask, std::to_string(i));
  }
};

TEST(Structure, MoveTask) {
  {
    Five f;
    // The node numbered 3 is placed where the node numbered 1 was, giving 0, 3, 1, 2, 4, and the
    // moved node then carries number 1.
    f.p.MoveTask(3, 1);
    EXPECT_EQ(Ids(&f.p), (std::vector<std::string>{"0", "3", "1", "2", "4"}));
    EXPECT_EQ(f.p.GetChild(1)->Index, 1);
    EXPECT_EQ(CheckInvariants(f.p), "");
  }
  {
    TVXProject p;
    TVXPrjObject* s = Add(&p, ttAbstractTask, "S");
    TVXPrjObject* inner = Add(s, ttTask, "in");
    Add(&p, ttTask, "X");
    // A new index of -1 moves the node out of S to the end of the root's list, after X.
    p.MoveTask(inner->Index, -1);
    EXPECT_EQ(Ids(&p), (std::vector<std::string>{"S", "X", "in"}));
    EXPECT_FALSE(TTaskData::Moving);
    // Moving a node onto its own number returns it unchanged.
    EXPECT_EQ(p.MoveTask(s->Index, s->Index), s);  // onto itself: nothing
    EXPECT_EQ(CheckInvariants(p), "");
  }
  Five f;
  // Both a missing old index and a missing new index raise, and the list is left as it was.
  ExpectRaises([&] { f.p.MoveTask(9, 1); }, "程序错误：TVXProject::MoveTask OldIndex未找到！");
  ExpectRaises([&] { f.p.MoveTask(1, 9); }, "程序错误！");
  EXPECT_EQ(Ids(&f.p), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

// Renumbering under a move marks the nodes whose number changed (B changes
// twice: out and back); the new parent's WBS rebuild marks its children.
TEST(Structure, MovingMarksOnlyTheNodesItChanges) {
  // Numbers before the move are A 0, S 1, s1 2, s2 3, B 4; UpdateEditStatus first clears the marks
  // so only the move's effects are seen.
  TVXProject p;
  TVXPrjObject* a = Add(&p, ttTask, "A");
  TVXPrjObject* s = Add(&p, ttAbstractTask, "S");
  TVXPrjObject* s1 = Add(s, ttTask, "s1");
  TVXPrjObject* s2 = Add(s, ttTask, "s2");
  TVXPrjObject* b = Add(&p, ttTask, "B");
  p.UpdateEditStatus();
  // s2 leaving shifts B to 3, reinserting s2 returns B to 4 and pushes s1 to 3; B is marked even
  // though its final number is the same.
  p.MoveTask(s2->Index, s1->Index);
  EXPECT_EQ(Ids(s), (std::vector<std::string>{"s2", "s1"}));
  EXPECT_TRUE(s1->GetIsModified());
  EXPECT_TRUE(s2->GetIsModified());
  EXPECT_TRUE(b->GetIsModified());
  for (TVXPrjObject* n : {a, s})
    EXPECT_FALSE(n->GetIsModified()) << n->TaskID;
}

TEST(Structure, AddChildTask) {
  TVXProject p;
  TVXPrjObject* t = Add(&p, ttTask, "T");
  TVXPrjObject* s = Add(&p, ttAbstractTask, "S");
  TVXPrjObject* other = Add(&p, ttTask, "O");
  // The parent must be a summary; a parent number that matches no node raises the same message.
  ExpectRaises([&] { p.AddChildTask(t->Index, other->Index); },
               "发生严重的程序错误：TVXProject::AddChildTask  Parent不是分组任务！");
  ExpectRaises([&] { p.AddChildTask(t->Index, 42); },
               "发生严重的程序错误：TVXProject::AddChildTask  Parent不是分组任务！");
  ExpectRaises([&] { p.AddChildTask(42, s->Index); }, "程序错误：TVXProject::MoveTask ChildIndex未找到！");
  EXPECT_EQ(Ids(&p), (std::vector<std::string>{"T", "S", "O"}));
  // On success the child is returned under its new parent, and that parent is expanded.
  EXPECT_EQ(p.AddChildTask(t->Index, s->Index), t);
  EXPECT_EQ(t->Parent(), s);
  EXPECT_TRUE(s->Expanded);
  EXPECT_EQ(p.ExpandFoldIterator.Count(), 3);
  EXPECT_EQ(CheckInvariants(p), "");
}

TEST(Structure, GroupingTheSelection) {
  {
    TVXProject p;
    TVXPrjObject* a = Add(&p, ttTask, "A");
    Add(&p, ttTask, "B");
    p.SetSelected(a);
    // With one task selected, the new summary takes that task's slot and receives it as its only
    // child.
    TVXPrjObject* group = p.AddAbstractWidthSelection();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(Ids(&p), (std::vector<std::string>{group->TaskID, "B"}));
    EXPECT_EQ(Ids(group), (std::vector<std::string>{"A"}));
    EXPECT_EQ(group->Name, "分组任务");
    // The new summary gets a generated TaskID of 36 characters and a six-character code from
    // CreateNewTaskCode.
    EXPECT_EQ(group->TaskID.size(), 36u);
    EXPECT_EQ(group->Code.size(), 6u);
    EXPECT_FALSE(TTaskData::Moving);
    EXPECT_EQ(CheckInvariants(p), "");
  }
  TVXProject p;
  TVXPrjObject* s = Add(&p, ttAbstractTask, "S");
  TVXPrjObject* last = Add(s, ttTask, "s1");
  TVXPrjObject* next = Add(&p, ttTask, "N");
  p.SetSelected(last);
  p.Selection.Add(next);
  // The selection spans two levels (s1 inside S and N at the top), so grouping is refused and no
  // node is added.
  ExpectRaises([&] { p.AddAbstractWidthSelection(); }, "只有同级任务才支持此操作！");
  EXPECT_FALSE(TTaskData::Moving);
  EXPECT_EQ(p.ChildCount(), 2);
  // Clearing Selected also empties the Selection list; with nothing selected grouping returns
  // null.
  p.SetSelected(nullptr);
  EXPECT_EQ(p.Selection.Count(), 0);
  EXPECT_EQ(p.AddAbstractWidthSelection(), nullptr);
}

TEST(Structure, PruningEmptySummaries) {
  TVXProject p;
  TVXPrjObject* outer = Add(&p, ttAbstractTask, "outer");
  Add(outer, ttAbstractTask, "inner");
  Add(&p, ttTask, "T");
  int updates = 0;
  p.OnRequestUpdate = [&](TVXProject*) { ++updates; };
  // Removing the empty inner summary leaves outer empty as well, so both go, while one update
  // request is made.
  p.CheckNoChildAbstract();
  EXPECT_EQ(Ids(&p), (std::vector<std::string>{"T"}));
  EXPECT_EQ(updates, 1);
}

struct SelectionCase {
  const char* name;
  std::function<void(TVXProject&)> edit;
};

// Deleting, merging or pruning selected nodes leaves no pointer to them.
TEST(Structure, SelectionNeverDangles) {
  // Each case starts with "in" as Selected and S also in Selection, then removes one or both of
  // them by a different route.
  const SelectionCase cases[] = {
      {"delete the selected summary", [](TVXProject& p) { p.DeleteChild(p.ObjByID("S")); }},
      {"delete inside the summary", [](TVXProject& p) { p.ObjByID("S")->DeleteChild(p.ObjByID("in")); }},
      {"prune it", [](TVXProject& p) {
         TVXPrjObject* s = p.ObjByID("S");
         s->DeleteChild(s->GetChild(0));
         p.CheckNoChildAbstract();
       }},
      {"merge it away", [](TVXProject& p) {
         // Merging from a project holding only X removes both S and "in".
         TVXProject other;
         Add(&other, ttTask, "X");
         p.Assign(&other);
       }},
      {"clear the summary", [](TVXProject& p) { p.ObjByID("S")->Clear(); p.DeleteChild(p.ObjByID("S")); }},
  };
  for (const auto& c : cases) {
    TVXProject p;
    TVXPrjObject* s = Add(&p, ttAbstractTask, "S");
    TVXPrjObject* inner = Add(s, ttTask, "in");
    Add(&p, ttTask, "X");
    Selections view(&p);
    p.SetSelected(inner);
    p.Selection.Add(s);
    c.edit(p);
    EXPECT_EQ(p.Selected, nullptr) << c.name;
    // The merge removes the selection without a required notification, so only the other cases
    // check what the views heard.
    if (std::string(c.name) != "merge it away") {
      ASSERT_FALSE(view.seen.empty()) << c.name;
      EXPECT_EQ(view.seen.back(), "-,in") << c.name;  // the views hear of it
    }
    EXPECT_EQ(CheckInvariants(p), "") << c.name;
    // Grouping afterwards must only use nodes still in the tree.
    p.AddAbstractWidthSelection();  // groups what is still selected, if anything
    EXPECT_EQ(CheckInvariants(p), "") << c.name;
  }
}

TEST(Structure, NewTaskCodesAreUniqueEvenOnAStoppedClock) {
  TVXProject p;
  // A stopped clock returns the same tick on every call, so the codes must differ by other means.
  TVXProject::SetTickSource([] { return 123456u; });
  std::vector<std::string> codes;
  for (int i = 0; i < 20; ++i) {
    std::string code = p.CreateNewTaskCode();
    ASSERT_EQ(code.size(), 6u);
    EXPECT_TRUE(code[0] >= 'A' && code[0] <= 'Z') << code;
    for (char c : code)
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) << code;
    // Each code is stored on a new task before the next code is requested.
    Add(&p, ttTask, "T" + std::to_string(i))->SetCode(code);
    codes.push_back(code);
  }
  // An empty function restores the steady clock for later tests.
  TVXProject::SetTickSource(nullptr);
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(std::unique(codes.begin(), codes.end()), codes.end());
}

TEST(Structure, StateDate) {
  TVXProject p;
  p.SetStartDate(45719);
  Add(&p, ttTask, "A");
  // With no task carrying a process date, the state date is one less than the start value, 45719
  // giving 45718; a task with process date 45725 then sets it.
  EXPECT_EQ(p.GetStateDate(), 45718);
  Add(&p, ttTask, "B")->SetProcessDate(45725);
  EXPECT_EQ(p.GetStateDate(), 45725);
}

// ---- Merge -------------------------------------------------------------------------

TEST(Merge, KeepsMatchedNodesAndFollowsTheSourceOrder) {
  TVXProject p;
  Add(&p, ttTask, "A");
  Add(&p, ttTask, "B");
  TVXPrjObject* c = Add(&p, ttTask, "C");
  p.SetSelected(c);
  p.SetNeedEditStatus(true);
  TVXProject source;
  Add(&source, ttTask, "C")->SetName("see");
  Add(&source, ttTask, "A");
  Selections view(&p);
  // The result follows the source's order, C then A; C is the same object with the source's name
  // copied in.
  p.Assign(&source);
  EXPECT_EQ(Ids(&p), (std::vector<std::string>{"C", "A"}));
  EXPECT_EQ(p.GetChild(0), c);
  EXPECT_EQ(c->Name, "see");
  EXPECT_FALSE(p.GetChild(1)->GetIsNew());
  EXPECT_FALSE(p.GetChild(1)->GetIsModified());
  // The selected node survives the merge, so it stays selected and the view hears nothing.
  EXPECT_EQ(p.Selected, c);
  EXPECT_TRUE(view.seen.empty());
  // Only B is gone for good; A was re-created and stays out of the log.
  EXPECT_EQ(Log(*p.DeletedTasks), (std::vector<std::string>{"B"}));
  EXPECT_EQ(CheckInvariants(p), "");
}

TEST(Merge, IdenticalTreeChangesNothing) {
  TVXProject p, source;
  for (TVXProject* q : {&p, &source}) {
    TVXPrjObject* s = Add(q, ttAbstractTask, "S");
    Add(s, ttTask, "a");
    Add(q, ttTask, "b")->AddFrontTaskImpl("a");
  }
  p.UpdateEditStatus();
  // Copies the node pointers, so the comparison after the merge checks that the same objects
  // remain in the same order.
  std::vector<TVXPrjObject*> before(p.PreorderNodes());
  TVXTaskLink* link = p.TaskLinkIterator[0];
  p.Assign(&source);
  EXPECT_EQ(p.PreorderNodes(), before);
  // Even the link object is kept, and no node is marked modified.
  EXPECT_EQ(p.TaskLinkIterator[0], link);
  for (TVXPrjObject* n : before)
    EXPECT_FALSE(n->GetIsModified()) << n->TaskID;
}

TEST(Merge, LinksFollowTheirPredecessorTaskIDs) {
  TVXProject p, source;
  for (const char* id : {"A", "B", "C"}) {
    Add(&p, ttTask, id);
    Add(&source, ttTask, id);
  }
  p.TaskByID("C")->AddFrontTaskImpl("A");
  // The source links C to B with free time 2 instead of A.
  source.TaskByID("C")->AddFrontTaskImpl("B")->SetFreeTime(2);
  // A predecessor that is no longer in the source's tree (removed, still
  // linked) has no counterpart here: its link is skipped.
  TVXPrjObject* gone = Add(&source, ttTask, "gone");
  source.TaskByID("C")->AddFrontTaskImpl("gone");
  // RemoveChild takes "gone" out of the source's list while C still names it as a predecessor;
  // that link is then skipped by the merge.
  source.RemoveChild(gone);
  p.Assign(&source);
  TVXTask* c = p.TaskByID("C");
  ASSERT_EQ(c->GetFrontTaskCount(), 1);
  EXPECT_EQ(c->GetFrontTask(0)->FrontTask->TaskID, "B");
  EXPECT_EQ(c->GetFrontTask(0)->FreeTime, 2);
  EXPECT_EQ(CheckInvariants(p), "");
  // The removed node is no longer in any child list, so the test frees it itself.
  delete gone;
}

// ---- Lifetimes ----------------------------------------------------------------------

TEST(Lifetime, IteratorsAndObserversOutliveTheirProject) {
  auto p = std::make_unique<TVXProject>();
  Add(p.get(), ttTask, "A");
  // Both the task iterator and the view attach to the project in their constructors.
  auto tasks = std::make_unique<TTaskIterator>(p.get());
  Selections view(p.get());
  p.reset();
  // Destroying the project detaches both, and the iterator's own destruction afterwards must not
  // reach the freed project.
  EXPECT_EQ(tasks->GetProject(), nullptr);
  EXPECT_EQ(view.GetProject(), nullptr);
  tasks.reset();  // must not touch the destroyed project
}

TEST(Lifetime, ALateIteratorSeesOnlyLaterNodes) {
  TVXProject p;
  Add(&p, ttTask, "A");
  TObjectIterator late(&p);
  // A node added before the iterator was made is not in its list; only B, added later, is.
  EXPECT_EQ(late.Count(), 0);
  Add(&p, ttTask, "B");
  ASSERT_EQ(late.Count(), 1);
  EXPECT_EQ(late[0]->TaskID, "B");
}

} // namespace
} // namespace KWPrjStruct
