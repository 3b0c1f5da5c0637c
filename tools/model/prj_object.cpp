/*
 * Implements the behaviour of the project tree's nodes: the base TVXPrjObject, with defaults for a
 * node without children or links, and the child lists of summary tasks and foreign projects. Child
 * edits go through shared helpers (CreateChild, InsertExisting, DetachChild). These keep the WBS
 * sibling index and the project's notifications, selection and order in step with the
 * PointerArray, whose delete callback owns the children. Assign merges one subtree into another by
 * TaskID and kind, with TTaskData::ReadingData set so that no WBS code is built during the copy.
 * Summaries call SumAll after each edit, while foreign projects give their children their own
 * calendar and are numbered as a single entry.
 */
#include "tools/model/prj_object.h"

#include <cmath>
#include <utility>
#include <vector>

#include "platform/base/exception.h"
#include "tools/model/project.h"
#include "tools/model/task_link.h"
#include "tools/model/wbs_index.h"

namespace KWPrjStruct {

namespace {
[[noreturn]] void Raise(const char* message) { throw sys::Exception(message); }

// Restores ReadingData on every way out.
class TReadingScope {
public:
  // The old flag is saved so that scopes can nest: the inner Assign calls of the recursion restore
  // true, not false.
  TReadingScope() : saved(TTaskData::ReadingData) { TTaskData::ReadingData = true; }
  ~TReadingScope() { TTaskData::ReadingData = saved; }
  TReadingScope(const TReadingScope&) = delete;
  TReadingScope& operator=(const TReadingScope&) = delete;

private:
  bool saved;
};

int ChildPosition(const PointerArray<TVXPrjObject>& children, const TVXPrjObject* node) {
  // From the end: the common case is the node just appended.
  for (int i = children.Count() - 1; i >= 0; --i)
    if (children[i] == node)
      return i;
  return -1;
}
} // namespace

// ---- TVXPrjObject ------------------------------------------------------------

TVXPrjObject::TVXPrjObject(TVXProject* project, TVXPrjObject* parent, TPrjCale* calendar)
    : FProject(project), Calendar(calendar), FParent(parent) {}

TVXPrjObject::~TVXPrjObject() {
  // Skipped while the project itself is being torn down, and for the project node, whose FProject
  // is itself.
  if (FProject && FProject != this && !FProject->Destroying)
    FProject->ForgetSelected(this);
}

int TVXPrjObject::Layer() const {
  int layer = 0;
  for (const TVXPrjObject* p = FParent; p; p = p->FParent)
    ++layer;
  return layer;
}

bool TVXPrjObject::IsForeign() const {
  const TVXPrjObject* node = this;
  // Walks up the parents: reaching the project node or the root means the node is not foreign, and
  // meeting a foreign-project parent first means it is. A foreign project is never foreign by its
  // own kind, only through an ancestor.
  for (;;) {
    const TTaskType kind = node->GetType();
    if (kind == ttProject)
      return false;
    if (kind > ttForeignProject)
      Raise("类型错误");
    const TVXPrjObject* p = node->FParent;
    if (!p)
      return false;
    if (p->GetType() == ttForeignProject)
      return true;
    node = p;
  }
}

namespace {
template <class Match>
TVXPrjObject* PreorderFind(const TVXPrjObject* node, Match match, bool summariesOnly) {
  TVXPrjObject* self = const_cast<TVXPrjObject*>(node);
  const int n = self->ChildCount();
  for (int i = 0; i < n; ++i) {
    TVXPrjObject* c = self->GetChild(i);
    if (match(c))
      return c;
    // With summariesOnly set, every child is still tested, but the search descends only into
    // summary tasks, so nodes under a foreign project are not found.
    if (!summariesOnly || c->GetType() == ttAbstractTask)
      if (TVXPrjObject* found = PreorderFind(c, match, summariesOnly))
        return found;
  }
  return nullptr;
}
} // namespace

TVXPrjObject* TVXPrjObject::ObjByID(const std::string& id) const {
  return PreorderFind(this, [&](const TVXPrjObject* c) { return c->TaskID == id; }, false);
}

TVXPrjObject* TVXPrjObject::ObjByCode(const std::string& code) const {
  return PreorderFind(this, [&](const TVXPrjObject* c) { return c->Code == code; }, false);
}

TVXPrjObject* TVXPrjObject::GetTaskByID(TVXPrjObject* node, const std::string& id) const {
  if (!node)
    return nullptr;
  return PreorderFind(node, [&](const TVXPrjObject* c) { return c->TaskID == id; }, true);
}

void TVXPrjObject::ResetEditStatus() {
  SetIsNew(false);
  SetIsModified(false);
  const int n = ChildCount();
  for (int i = 0; i < n; ++i)
    GetChild(i)->ResetEditStatus();
}

int TVXPrjObject::GetCumulateDays() {
  if (!FProject || !Calendar)
    return 0;
  const TDateTime from = FProject->StartDate;
  const TDateTime to = EndDate;
  int days = 0;
  if (to >= from) {
    const double first = std::floor(from);
    double last = std::floor(to);
    // A start fraction later than the end fraction drops the last day. Example: from 10.5 to 12.25
    // gives 0.5 > 0.25, so the days counted are 10 to 11.
    if (from - first > to - last)
      last -= 1;
    if (last >= first)
      days = Calendar->CountWorkDays(first, last);
  }
  // When CostDays truncates to 0, one day comes off: a node ending on the project's start day, if
  // that is a work day, gets 1 - 1 = 0.
  return static_cast<long long>(CostDays) == 0 ? days - 1 : days;  // a milestone by its whole days
}

// Base slots: a node without children or links.
TVXPrjObject* TVXPrjObject::GetChildImpl(int) { Raise("逻辑错误"); }
int TVXPrjObject::ChildCountImpl() const { return 0; }
TVXPrjObject* TVXPrjObject::InsertChildImpl(int, TTaskType) { Raise("逻辑错误"); }
void TVXPrjObject::InsertChildObjectImpl(int, TVXPrjObject*) { Raise("逻辑错误"); }
void TVXPrjObject::DeleteChildImpl(TVXPrjObject*) {}
void TVXPrjObject::RemoveChildImpl(TVXPrjObject*) {}
void TVXPrjObject::ClearImpl() {}
int TVXPrjObject::ChildIndexImpl(const TVXPrjObject*) const { return -1; }
TVXTaskLink* TVXPrjObject::GetFrontTask(int) { Raise("无前置任务"); }
TVXTaskLink* TVXPrjObject::GetLateTask(int) { Raise("无后置任务"); }
int TVXPrjObject::GetFrontTaskCount() const { return 0; }
int TVXPrjObject::GetLateTaskCount() const { return 0; }
TVXTaskLink* TVXPrjObject::AddFrontTaskImpl(const std::string&) { Raise("不支持此操作"); }
void TVXPrjObject::DelFrontTaskImpl(TVXTaskLink*) { Raise("不支持此操作"); }
void TVXPrjObject::DelLateTaskImpl(TVXTaskLink*) { Raise("不支持此操作"); }
void TVXPrjObject::ClearFrontTaskImpl() {}
void TVXPrjObject::ClearLateTaskImpl() {}

void TVXPrjObject::AllChildIsModified(TVXPrjObject* node) {
  if (!node)
    return;
  node->SetIsModified(true);
  const int n = node->ChildCount();
  for (int i = 0; i < n; ++i)
    AllChildIsModified(node->GetChild(i));
}

int TVXPrjObject::ReIndexImpl(int n) {
  // The node is marked modified only while Moving is set; plain renumbering does not count as an
  // edit.
  if (n != Index && Moving)
    SetIsModified(true);
  Index = n;
  int next = n + 1;
  const int count = ChildCount();
  for (int i = 0; i < count; ++i)
    next = GetChild(i)->ReIndexImpl(next);
  return next;
}

// Merge: children matched by TaskID and kind keep their identity; the rest are
// deleted or created through the ordinary slots, so they notify and renumber.
void TVXPrjObject::Assign(TVXPrjObject* source) {
  if (!source)
    return;
  TReadingScope reading;
  // The copy stops at the TTaskData part, so the child list is merged below instead of being
  // copied.
  static_cast<TTaskData&>(*this) = static_cast<const TTaskData&>(*source);
  int i = 0;
  const int sourceCount = source->ChildCount();
  for (int j = 0; j < sourceCount; ++j) {
    TVXPrjObject* from = source->GetChild(j);
    const TTaskType kind = from->GetType();
    auto matches = [&](TVXPrjObject* c) { return c->TaskID == from->TaskID && c->GetType() == kind; };
    // Example: this node holds A, B, C and the source holds B, D. B is found further on and A,
    // before it, is deleted. D matches nothing, so it is created at index 1, before C. The
    // trailing C is then deleted, which leaves B, D.
    if (i < ChildCount() && matches(GetChild(i))) {
      GetChild(i)->Assign(from);
    } else {
      int k = -1;
      for (int m = i + 1; m < ChildCount(); ++m)
        if (matches(GetChild(m))) {
          k = m;
          break;
        }
      if (k >= 0) {
        GetChild(k)->Assign(from);
        // Deleting from k - 1 down to i keeps the lower indices valid during the loop, and the
        // matched child ends up at position i.
        for (int m = k - 1; m >= i; --m)
          DeleteChild(GetChild(m));
      } else {
        TVXPrjObject* created = InsertChild(i, kind);
        created->Assign(from);
        // These flags are cleared after Assign, so a child created by the merge is flagged neither
        // new nor modified.
        created->SetIsNew(false);
        created->SetIsModified(false);
      }
    }
    ++i;
  }
  for (int m = ChildCount() - 1; m >= i; --m)
    DeleteChild(GetChild(m));
}

// ---- Child lists shared by the project, summaries and foreign nodes -------------

void TVXPrjObject::OnDeleteChild(void* node) { delete static_cast<TVXPrjObject*>(node); }

TVXPrjObject* TVXPrjObject::CreateChild(int i, TTaskType kind, TPrjCale* calendar,
                                        PointerArray<TVXPrjObject>& children) {
  std::unique_ptr<TVXPrjObject> node;
  switch (kind) {
    case ttTask: node = std::make_unique<TVXTask>(FProject, this, calendar); break;
    case ttAbstractTask: node = std::make_unique<TVXAbstractTask>(FProject, this, calendar); break;
    case ttForeignProject:
      node = std::make_unique<TVXForeignProject>(FProject, this, calendar);
      break;
    default: Raise("TVXProject::InsertChildImpl类型错误");
  }
  // If Insert throws on a bad index, the unique_ptr still owns the node and frees it. The node is
  // released only once the array holds it; from then on the array's callback owns it.
  children.Insert(node.get(), i);
  TVXPrjObject* created = node.release();
  TWbsSiblingIndex::Added(this, created);
  // While ReadingData is set, as during Assign, no code is built here; the merge then copies the
  // code from the source.
  if (!ReadingData) {
    // A code that does not fit the rule leaves the tree as it was.
    try {
      created->BuildSelfWBS();
    } catch (...) {
      TWbsSiblingIndex::Removed(this, created);
      children.RemoveByItem(created);
      delete created;
      throw;
    }
  }
  FProject->OnTaskAdd(created);
  return created;
}

void TVXPrjObject::InsertExisting(int i, TVXPrjObject* node, PointerArray<TVXPrjObject>& children) {
  if (!node)
    return;
  children.Insert(node, i);
  node->SetParent(this);
  TWbsSiblingIndex::Added(this, node);
  // The tree is consistent before the codes are rebuilt, so a code that does
  // not fit the rule is reported with the node in its new place.
  FProject->OnTaskAdd(node);
  // This rebuilds the codes of all of this node's children, not just the one inserted.
  if (!ReadingData)
    BuildChildWBS();
}

TVXPrjObject* TVXPrjObject::ChildAt(const PointerArray<TVXPrjObject>& children, int i) const {
  if (i < 0 || i >= children.Count())
    Raise("TVXAbstractTask::GetChildImpl序号超出范围");
  return children[i];
}

// The project renumbers the tree as the node leaves it.
void TVXPrjObject::DetachChild(TVXPrjObject* node, PointerArray<TVXPrjObject>& children,
                               bool destroy) {
  // Both cases take the node out with RemoveByIndex, so the array's callback never deletes it
  // here. A destroyed node goes to DestroyDetached together with the nodes LeaveOrder listed.
  FProject->OnTaskDelete(node);
  if (destroy)
    FProject->DropFromSelection(node);
  std::vector<TVXPrjObject*> leaving;
  FProject->LeaveOrder(node, true, destroy ? &leaving : nullptr);
  TWbsSiblingIndex::Removed(this, node);
  const int at = ChildPosition(children, node);
  if (destroy) {
    FProject->DestroyDetached(node, std::move(leaving));
    children.RemoveByIndex(at);
  } else {
    children.RemoveByIndex(at);
    // A removed node keeps its subtree but loses its parent; InsertExisting sets the parent again
    // when the node is placed elsewhere.
    node->SetParent(nullptr);
  }
}

void TVXPrjObject::DetachOrReIndex(TVXPrjObject* node, PointerArray<TVXPrjObject>& children,
                                   bool destroy) {
  // A null node, or one that is not among these children, is not an error: the tree is only
  // renumbered.
  if (node && ChildPosition(children, node) >= 0)
    DetachChild(node, children, destroy);
  else
    FProject->ReIndex();
}

// ---- TVXAbstractTask ---------------------------------------------------------

TVXAbstractTask::TVXAbstractTask(TVXProject* project, TVXPrjObject* parent, TPrjCale* calendar)
    : TVXPrjObject(project, parent, calendar), Children(&TVXPrjObject::OnDeleteChild) {}

// The children go while this is still a summary, so their destructors see an
// intact tree above them.
TVXAbstractTask::~TVXAbstractTask() {
  try {
    // Clear runs OnDeleteChild on every child. A throw from one child is swallowed, because a
    // destructor must not throw, and Clear still deletes the rest.
    Children.Clear();
  } catch (...) {
  }
}

TVXPrjObject* TVXAbstractTask::GetChildImpl(int i) { return ChildAt(Children, i); }

TVXPrjObject* TVXAbstractTask::InsertChildImpl(int i, TTaskType kind) {
  return CreateChild(i, kind, Calendar, Children);
}

void TVXAbstractTask::InsertChildObjectImpl(int i, TVXPrjObject* node) {
  InsertExisting(i, node, Children);
  SumAll();
}

void TVXAbstractTask::DeleteChildImpl(TVXPrjObject* node) {
  DetachOrReIndex(node, Children, true);
  SumAll();
}

void TVXAbstractTask::RemoveChildImpl(TVXPrjObject* node) {
  DetachOrReIndex(node, Children, false);
  SumAll();
}

void TVXAbstractTask::ClearImpl() {
  // Clearing tells the project once for the whole list and resets the sibling index, then lets the
  // array's callback delete every child.
  FProject->ForgetChildren(this);
  TWbsSiblingIndex::Reset(this);
  Children.Clear();
}

int TVXAbstractTask::ChildIndexImpl(const TVXPrjObject* node) const {
  return ChildPosition(Children, node);
}

void TVXAbstractTask::Assign(TVXPrjObject* source) {
  if (!source)
    Raise("不能Assign一个空对象");
  TVXPrjObject::Assign(source);
}

// ---- TVXForeignProject -------------------------------------------------------

TVXForeignProject::TVXForeignProject(TVXProject* project, TVXPrjObject* parent,
                                     TPrjCale* calendar)
    : TVXTask(project, parent, calendar), Children(&TVXPrjObject::OnDeleteChild) {}

TVXForeignProject::~TVXForeignProject() {
  try {
    Children.Clear();
  } catch (...) {
  }
}

TVXPrjObject* TVXForeignProject::GetChildImpl(int i) { return ChildAt(Children, i); }

TVXPrjObject* TVXForeignProject::InsertChildImpl(int i, TTaskType kind) {
  // Children of a foreign project use its OwnCalendar, not the calendar this node itself was
  // given.
  return CreateChild(i, kind, &OwnCalendar, Children);
}

void TVXForeignProject::InsertChildObjectImpl(int i, TVXPrjObject* node) {
  InsertExisting(i, node, Children);
}

void TVXForeignProject::DeleteChildImpl(TVXPrjObject* node) {
  DetachOrReIndex(node, Children, true);
}

void TVXForeignProject::RemoveChildImpl(TVXPrjObject* node) {
  DetachOrReIndex(node, Children, false);
}

void TVXForeignProject::ClearImpl() {
  FProject->ForgetChildren(this);
  TWbsSiblingIndex::Reset(this);
  Children.Clear();
}

int TVXForeignProject::ChildIndexImpl(const TVXPrjObject* node) const {
  return ChildPosition(Children, node);
}

int TVXForeignProject::ReIndexImpl(int n) {
  if (n != Index && Moving)
    SetIsModified(true);
  Index = n;
  // Numbers only itself: its children get no index from renumbering, and the next number follows
  // directly after it.
  return n + 1;
}

void TVXForeignProject::Assign(TVXPrjObject* source) {
  if (!source)
    Raise("不能Assing一个空对象");
  if (source->GetType() == ttForeignProject)
    ForeignLoaded = static_cast<TVXForeignProject*>(source)->ForeignLoaded;
  TVXPrjObject::Assign(source);
}

} // namespace KWPrjStruct
