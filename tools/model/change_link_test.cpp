/*
 * Checks, through a Recorder observer that appends a tag and the notification name to a shared
 * log, which notifications each project operation sends and in what order. It then covers observer
 * binding order, unbinding during a walk, exceptions at the end of an update scope, the node check
 * in TTaskAddNotify and detaching on project destruction. Each sequence case builds a fresh Tree
 * and binds the Recorder after it, so building the tree is never logged.
 */
#include "tools/model/change_link.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/debug_output.h"
#include "platform/base/exception.h"
#include "tools/model/project.h"

namespace KWPrjStruct {
namespace {

using Log = std::vector<std::string>;

// Prints "-" for a null node, so a selection with no previous node logs as "Select(A,-)", and a
// new node whose TaskID is empty logs as "Add()".
std::string Name(const TVXPrjObject* node) { return node ? node->TaskID : "-"; }

// Writes every notification it receives into a shared log.
class Recorder : public TVXPrjDataChangeLink {
public:
  Recorder(TVXProject* project, Log& log, std::string tag = "")
      : TVXPrjDataChangeLink(project), log(log), tag(std::move(tag)) {}
  void BeginUpdate() override { Note("Begin"); }
  void EndUpdate() override { Note("End"); }
  void BeforeTaskDelete(TVXPrjObject* node) override { Note("BeforeDel(" + Name(node) + ")"); }
  void AfterTaskDelete() override { Note("AfterDel"); }
  void AfterTaskAdd(TVXPrjObject* node) override { Note("Add(" + Name(node) + ")"); }
  void SetSelect(TVXPrjObject* now, TVXPrjObject* before) override {
    Note("Select(" + Name(now) + "," + Name(before) + ")");
  }
  // Optional hook called after each logged note with the untagged name; the unbinding test uses it
  // to act from inside a notification.
  std::function<void(const std::string&)> onNote;

private:
  void Note(const std::string& what) {
    log.push_back(tag + what);
    if (onNote)
      onNote(what);
  }
  Log& log;
  std::string tag;
};

TVXPrjObject* Add(TVXPrjObject* parent, TTaskType kind, const std::string& id) {
  TVXPrjObject* n = parent->InsertChild(parent->ChildCount(), kind);
  n->SetTaskID(id);
  return n;
}

// A(task) B(summary: b1 b2) C(task) E(empty summary)
struct Tree {
  TVXProject p;
  Tree() {
    Add(&p, ttTask, "A");
    TVXPrjObject* b = Add(&p, ttAbstractTask, "B");
    Add(b, ttTask, "b1");
    Add(b, ttTask, "b2");
    Add(&p, ttTask, "C");
    Add(&p, ttAbstractTask, "E");
  }
  TVXPrjObject* Node(const std::string& id) { return p.ObjByID(id); }
};

struct SequenceCase {
  const char* name;
  std::function<void(Tree&)> operation;
  Log expected;
};

TEST(Notifications, SequencePerOperation) {
  // Changes of links and task data are expected to send nothing, as is a move into the node's own
  // subtree; a move is expected as a delete and an add inside one update.
  const SequenceCase cases[] = {
      {"insert", [](Tree& t) { t.p.InsertChild(0, ttTask); }, {"Add()"}},
      {"delete summary", [](Tree& t) { t.p.DeleteChild(t.Node("B")); }, {"BeforeDel(B)", "AfterDel"}},
      {"remove", [](Tree& t) {
         TVXPrjObject* c = t.Node("C");
         t.p.RemoveChild(c);
         delete c;
       }, {"BeforeDel(C)", "AfterDel"}},
      {"clear", [](Tree& t) { t.p.SetSelected(t.Node("A")); t.p.Clear(); },
       {"Select(A,-)", "Begin", "Select(-,A)", "End"}},
      {"move", [](Tree& t) { t.p.MoveTask(t.Node("C")->Index, t.Node("A")->Index); },
       {"Begin", "BeforeDel(C)", "AfterDel", "Add(C)", "End"}},
      {"move into own subtree", [](Tree& t) { t.p.MoveTask(t.Node("B")->Index, t.Node("b2")->Index); },
       {}},
      {"add child to a shown summary",
       [](Tree& t) { t.p.AddChildTask(t.Node("C")->Index, t.Node("E")->Index); },
       {"Begin", "BeforeDel(C)", "AfterDel", "Begin", "End", "Add(C)", "End"}},
      {"group", [](Tree& t) { t.p.SetSelected(t.Node("C")); t.p.AddAbstractWidthSelection(); },
       {"Select(C,-)", "Begin", "Add()", "Begin", "End", "BeforeDel(C)", "AfterDel", "Add(C)", "End"}},
      {"prune empty summaries", [](Tree& t) { t.p.CheckNoChildAbstract(); }, {"BeforeDel(E)", "AfterDel"}},
      {"select twice", [](Tree& t) { t.p.SetSelected(t.Node("A")); t.p.SetSelected(t.Node("A")); },
       {"Select(A,-)", "Select(A,A)"}},
      {"add a link", [](Tree& t) { t.Node("C")->AddFrontTaskImpl("A"); }, {}},
      {"change task data", [](Tree& t) { t.Node("A")->SetCostDays(4); t.Node("A")->SetName("x"); }, {}},
      {"expand and fold", [](Tree& t) { t.p.ExpandFoldIterator.Expand(1); t.p.ExpandFoldIterator.Fold(1); },
       {"Begin", "End", "Begin", "End"}},
      {"project update pair", [](Tree& t) { t.p.BeginUpdate(); t.p.EndUpdate(); }, {"Begin", "End"}},
      {"calculate raising a cycle",
       [](Tree& t) {
         t.Node("A")->AddFrontTaskImpl("C");
         t.Node("C")->AddFrontTaskImpl("A");
         // The expected log still ends with "End", so the update scope closes on the exception
         // path as well.
         EXPECT_THROW(t.p.Calculate(), sys::Exception);
       },
       {"Begin", "End"}},
  };
  for (const auto& c : cases) {
    Tree t;
    Log log;
    // Bound after the tree is built, so only the operation's notifications reach the log.
    Recorder r(&t.p, log);
    c.operation(t);
    EXPECT_EQ(log, c.expected) << c.name;
  }
}

TEST(Notifications, MergeSendsItsEditsInsideOneUpdate) {
  Tree t;
  TVXProject source;
  Add(&source, ttTask, "C");
  Add(&source, ttTask, "A");
  Log log;
  Recorder r(&t.p, log);
  t.p.Assign(&source);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "Begin");
  EXPECT_EQ(log.back(), "End");
  // rfind with position 0 matches only at the start, so this checks that no entry begins with
  // "Select".
  for (const std::string& entry : log)
    EXPECT_EQ(entry.rfind("Select", 0), std::string::npos) << "no SetSelect from a merge";
}

TEST(Observers, CalledInBindingOrderAndRebindingMovesToTheEnd) {
  TVXProject p;
  Log log;
  Recorder a(&p, log, "a:");
  Recorder b(&p, log, "b:");
  // Built with no project, it is never bound and must not appear in the log.
  Recorder unbound(nullptr, log, "u:");
  p.BeginUpdate();
  // Rebinding a while the update is open moves it behind b, so End reaches b first even though
  // Begin reached a first.
  a.SetProject(&p);
  p.EndUpdate();
  EXPECT_EQ(log, (Log{"a:Begin", "b:Begin", "b:End", "a:End"}));
}

TEST(Observers, AnObserverMayUnbindItselfDuringANotification) {
  TVXProject p;
  Log log;
  Recorder a(&p, log, "a:");
  Recorder b(&p, log, "b:");
  Recorder c(&p, log, "c:");
  // b unbinds itself when it receives Begin; c still gets Begin from the same walk, and b gets no
  // End.
  b.onNote = [&](const std::string& what) {
    if (what == "Begin")
      b.SetProject(nullptr);
  };
  p.BeginUpdate();
  p.EndUpdate();
  EXPECT_EQ(log, (Log{"a:Begin", "b:Begin", "c:Begin", "a:End", "c:End"}));
}

class Throwing : public TVXPrjDataChangeLink {
public:
  using TVXPrjDataChangeLink::TVXPrjDataChangeLink;
  void EndUpdate() override { throw sys::Exception("view failed"); }
};

TEST(Scopes, ObserverErrorsAtTheEndOfAScopeAreLoggedNotThrown) {
  TVXProject p;
  Log log;
  // Bound before the Recorder, so its exception comes first and the test checks that the later
  // observer still gets End.
  Throwing bad(&p);
  Recorder after(&p, log);
  sys::ScopedDebugCapture capture;
  {
    TUpdateNotify scope(p.ChangeLinks);
  }
  EXPECT_TRUE(capture.Contains("view failed"));
  EXPECT_EQ(log, (Log{"Begin", "End"}));
}

TEST(Scopes, AddNotifyWithoutANodeRaises) {
  TVXProject p;
  TTaskAddNotify scope(p.ChangeLinks);
  try {
    scope.Commit();
    FAIL();
  } catch (const sys::Exception& e) {
    EXPECT_EQ(e.message(), "在TTaskAddNotify中程序错误，没有设定任务");
  }
}

TEST(Observers, DestroyingTheProjectUnbindsThem) {
  Log log;
  auto p = std::make_unique<TVXProject>();
  Add(p.get(), ttTask, "A");
  Recorder r(p.get(), log);
  // Destroying the project clears the observer's Project without sending it any notification.
  p.reset();
  EXPECT_EQ(r.GetProject(), nullptr);
  EXPECT_TRUE(log.empty());
}

} // namespace
} // namespace KWPrjStruct
