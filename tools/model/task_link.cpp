/*
 * Implements the dependency links between tasks and the link lists on each task. A link is created
 * by its successor through NewLink: the link's constructor enters it in the predecessor's
 * LateLinks, and the successor's FrontLinks then holds and owns it. FrontLinks deletes through
 * FrontLinkDeleter, which lets the project hear of the deletion before the delete; the link's
 * destructor then takes it out of the predecessor's LateLinks. Removal started from the
 * predecessor side goes through DelLateTaskImpl, which asks the successor to delete the link.
 * AssignLink brings FrontLinks in line with another task's links, matching them by predecessor
 * TaskID.
 */
#include "tools/model/task_link.h"

#include <atomic>
#include <cmath>

#include "platform/base/exception.h"
#include "tools/model/prj_object.h"
#include "tools/model/project.h"

namespace KWPrjStruct {

namespace {
// Each constructor increments this counter once, so every link gets a distinct serial that is
// larger than the serials of links made before it.
std::atomic<std::uint64_t> g_linkSerial{0};

// Element deleter handed to the deleted-link log, so that the log frees the items it drops.
void DeleteLogItem(void* item) { delete static_cast<TDeletedTaskLinkItem*>(item); }
} // namespace

// ---- TVXTaskLink -------------------------------------------------------------

TVXTaskLink::TVXTaskLink(TVXTask* task, TVXTask* frontTask)
    : FrontTask(frontTask), Task(task), FSerial(++g_linkSerial),
      Project(task ? task->Project() : nullptr) {
  // A null predecessor leaves the link out of every LateLinks list.
  if (FrontTask)
    FrontTask->__AddLateTask(this);
}

TVXTaskLink::~TVXTaskLink() {
  // This undoes the constructor's registration; delete[] on a null Bridges does nothing.
  if (FrontTask)
    FrontTask->__DelLateTask(this);
  delete[] Bridges;
}

void TVXTaskLink::Assign(const TVXTaskLink* source) {
  if (!source)
    return;
  // The type is checked before any field changes, so a bad source throws and leaves this link
  // untouched; Assign never sets the edit flags.
  CheckType(source->Type);
  Type = source->Type;
  FreeTime = source->FreeTime;
}

void TVXTaskLink::CheckType(int value) {
  // A type the scheduler has no rule for would place the successor at the
  // edge of the date scale; it is refused where it enters.
  if (value < ftFinishStart || value > ftStartFinish)
    throw sys::Exception("前置任务类型未定义");
}

void TVXTaskLink::SetType(TFrontType value) {
  // The value is checked even when it equals the current type.
  CheckType(value);
  if (Type == value)
    return;
  // The flag is set only on a real change; assigning the same value leaves EditFlags as they are.
  SetIsModified(true);
  Type = value;
}

void TVXTaskLink::SetFreeTime(double value) {
  if (FreeTime == value)
    return;
  SetIsModified(true);
  FreeTime = value;
}

bool TVXTaskLink::GetCritical() const {
  return Task && FrontTask && Task->Critical && FrontTask->Critical && Type >= 1 && Type <= 4;
}

int TVXTaskLink::WorkDayCount(TDateTime a, TDateTime b) const {
  if (a == b || !Task || !Task->Calendar)
    return 0;
  // Argument order does not matter. Example: a = 10.5 and b = 14.2 give first = 11 and last = 14,
  // so days 11 to 14 are counted; for b = 14.0, last = 13 and day 14 is excluded.
  const TDateTime early = std::min(a, b);
  const TDateTime late = std::max(a, b);
  // Whole days d = trunc(early + 1) ... while d < late.
  const double first = std::trunc(early + 1);
  double last = std::ceil(late) - 1;
  // Dates inside neighbouring days, such as 10.5 and 11.0, give first 11 and last 10, so the count
  // is 0.
  if (last < first)
    return 0;
  return Task->Calendar->CountWorkDays(first, last);
}

bool TVXTaskLink::IsForeign() const {
  if (!Task)
    throw sys::Exception("数据结构发生错误：TVXTaskLink::Task == NULL");
  return Task->IsForeign();
}

TVXDeletedTaskLinks::TVXDeletedTaskLinks()
    : VXFunction::PointerArray<TDeletedTaskLinkItem>(&DeleteLogItem) {}

// ---- TVXTask -----------------------------------------------------------------

TVXTask::TVXTask(TVXProject* project, TVXPrjObject* parent, TPrjCale* calendar)
    : TVXPrjObject(project, parent, calendar), FrontLinks(&TVXTask::FrontLinkDeleter) {}

// Every link that touches the task dies announced.
TVXTask::~TVXTask() {
  try {
    // Front links go first, then successor links. Each deletion can reach the project callback,
    // which may throw, and the catch keeps that out of the destructor.
    ClearFrontTaskImpl();
    ClearLateTaskImpl();
  } catch (...) {
  }
}

void TVXTask::FrontLinkDeleter(void* item) {
  TVXTaskLink* link = static_cast<TVXTaskLink*>(item);
  // A link that still has a successor goes through OnFrontTaskDelete, so the project is told
  // before the memory is freed.
  if (link->Task)
    link->Task->OnFrontTaskDelete(link);
  else
    delete link;
}

void TVXTask::OnFrontTaskDelete(TVXTaskLink* link) {
  if (FProject) {
    try {
      FProject->OnTaskLinkDelete(link);
    } catch (...) {
      // The link is freed even when the project callback throws; the exception is then passed on.
      delete link;
      throw;
    }
  }
  delete link;
}

TVXTaskLink* TVXTask::GetFrontTask(int i) {
  if (i < 0 || i >= FrontLinks.Count())
    throw sys::ERangeError("TVXTask::GetFrontTask序号超出范围");
  return FrontLinks[i];
}

TVXTaskLink* TVXTask::GetLateTask(int i) {
  if (i < 0 || i >= LateLinks.Count())
    throw sys::ERangeError("TVXTask::GetLateTask序号超出范围");
  return LateLinks[i];
}

TVXTask* TVXTask::FindPredecessor(const std::string& id) const {
  // Own tasks are resolved by the project's TaskByID. Foreign tasks search only inside their
  // nearest ttForeignProject ancestor.
  if (!IsForeign())
    return FProject ? FProject->TaskByID(id) : nullptr;
  const TVXPrjObject* foreign = Parent();
  while (foreign && foreign->GetType() != ttForeignProject)
    foreign = foreign->Parent();
  if (!foreign)
    throw sys::Exception("不是一个外部任务");
  // The first task or foreign node with the id, in preorder.
  struct Walk {
    const std::string& id;
    TVXTask* Find(TVXPrjObject* node) {
      const int n = node->ChildCount();
      for (int i = 0; i < n; ++i) {
        TVXPrjObject* c = node->GetChild(i);
        const TTaskType kind = c->GetType();
        // A matching node is returned before its own children are searched.
        if ((kind == ttTask || kind == ttForeignProject) && c->TaskID == id)
          return static_cast<TVXTask*>(c);
        if (TVXTask* t = Find(c))
          return t;
      }
      return nullptr;
    }
  } walk{id};
  return walk.Find(const_cast<TVXPrjObject*>(foreign));
}

TVXTaskLink* TVXTask::NewLink(TVXTask* predecessor, int position) {
  // The constructor has already entered the link in the predecessor's LateLinks. If FrontLinks
  // throws, deleting the link takes it out again, so neither list keeps it. A negative position
  // appends.
  auto* link = new TVXTaskLink(this, predecessor);
  try {
    if (position < 0)
      FrontLinks.Add(link);
    else
      FrontLinks.Insert(link, position);
  } catch (...) {
    delete link;
    throw;
  }
  return link;
}

TVXTaskLink* TVXTask::AddFrontTaskImpl(const std::string& id) {
  TVXTask* predecessor = FindPredecessor(id);
  // An unknown id creates nothing and returns null.
  if (!predecessor)
    return nullptr;
  TVXTaskLink* link = NewLink(predecessor, -1);
  // The project is told only after the link is in both lists.
  if (FProject)
    FProject->OnTaskLinkAdd(link);
  return link;
}

void TVXTask::DelFrontTaskImpl(TVXTaskLink* link) {
  const int at = FrontLinks.IndexOf(link);
  // A link that is not in FrontLinks is ignored.
  if (at >= 0)
    FrontLinks.DeleteByIndex(at);
}

void TVXTask::DelLateTaskImpl(TVXTaskLink* link) {
  LateLinks.RemoveByItem(link);
  if (link && link->Task)
    link->Task->DelFrontTask(link);
}

void TVXTask::ClearFrontTaskImpl() { FrontLinks.Clear(); }

void TVXTask::ClearLateTaskImpl() {
  // Each pass takes the first entry, because DelLateTask removes it from LateLinks.
  while (LateLinks.Count() > 0)
    DelLateTask(LateLinks[0]);
  LateLinks.Clear();
}

// Links are matched by the TaskID of their predecessor. A source link whose
// predecessor is not a schedulable node of this project is skipped.
void TVXTask::AssignLink(TVXTask* source) {
  if (!source)
    return;
  // i is the cursor into this task's FrontLinks: entries before it are already matched. Example:
  // own [A,B,C] and source [B,D]. B is found at index 1 and A is deleted, so i becomes 1. D is
  // missing, so it is inserted at 1, giving [B,D,C]. The trailing C is then removed, leaving
  // [B,D].
  int i = 0;
  const int sourceCount = source->FrontLinks.Count();
  for (int j = 0; j < sourceCount; ++j) {
    TVXTaskLink* from = source->FrontLinks[j];
    // Source links without a predecessor leave i unchanged.
    if (!from->FrontTask)
      continue;
    const std::string& id = from->FrontTask->TaskID;
    auto matches = [&](TVXTaskLink* l) { return l->FrontTask && l->FrontTask->TaskID == id; };
    if (i < FrontLinks.Count() && matches(FrontLinks[i])) {
      FrontLinks[i]->Assign(from);
      ++i;
      continue;
    }
    int k = -1;
    for (int m = i + 1; m < FrontLinks.Count(); ++m)
      if (matches(FrontLinks[m])) {
        k = m;
        break;
      }
    if (k >= 0) {
      FrontLinks[k]->Assign(from);
      // Deleting from the back keeps the lower indexes valid; the match then sits at index i.
      for (int m = k - 1; m >= i; --m)
        FrontLinks.DeleteByIndex(m);
      ++i;
      continue;
    }
    TVXTask* predecessor = FProject ? FProject->TaskByID(id) : nullptr;
    if (!predecessor)
      continue;
    TVXTaskLink* link = NewLink(predecessor, i);
    link->Assign(from);
    // New links start with IsNew set. Here both flags are cleared, so a copied link carries no
    // edit status.
    link->ResetEditStatus();
    // FProject is not null here, because predecessor came from it.
    FProject->OnTaskLinkAdd(link);
    ++i;
  }
  for (int m = FrontLinks.Count() - 1; m >= i; --m)
    FrontLinks.DeleteByIndex(m);
}

void TVXTask::Assign(TVXPrjObject* source) {
  // A null source throws here, while AssignLink simply returns.
  if (!source)
    throw sys::Exception("不能Assign一个空对象");
  TVXPrjObject::Assign(source);
}

} // namespace KWPrjStruct
