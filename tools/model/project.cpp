#include "tools/model/project.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <unordered_set>

#include "platform/base/date_time.h"
#include "platform/base/debug_output.h"
#include "platform/base/exception.h"
#include "tools/model/calculator.h"
#include "tools/model/wbs_index.h"

namespace KWPrjStruct {

namespace {
[[noreturn]] void Raise(const char* message) { throw sys::Exception(message); }

// OrderPos of the nodes of a subtree while it is destroyed (outside the order it is -1).
constexpr std::int32_t kDoomed = -2;  // links not announced yet
constexpr std::int32_t kGone = -3;    // links announced

void DeleteRule(void* rule) { delete static_cast<TWBSRule*>(rule); }

// Sets a process-wide flag for a scope and restores it on every way out.
class TFlagScope {
public:
  TFlagScope(bool& flag, bool value) : flag(flag), saved(flag) { flag = value; }
  ~TFlagScope() { flag = saved; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

private:
  bool& flag;
  bool saved;
};

// Clears a flag on every way out (the grouping and moving operations own it).
class TClearOnExit {
public:
  explicit TClearOnExit(bool& flag) : flag(flag) { flag = true; }
  ~TClearOnExit() { flag = false; }
  TClearOnExit(const TClearOnExit&) = delete;
  TClearOnExit& operator=(const TClearOnExit&) = delete;

private:
  bool& flag;
};

bool InSubtree(const TVXPrjObject* node, const TVXPrjObject* root) {
  for (const TVXPrjObject* p = node; p; p = p->Parent())
    if (p == root)
      return true;
  return false;
}

std::mutex g_tickMutex;
std::function<std::uint32_t()> g_tickSource;

std::uint32_t TickCount() {
  {
    std::lock_guard<std::mutex> lock(g_tickMutex);
    if (g_tickSource)
      return g_tickSource();
  }
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string NewGuidText() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::uint64_t hi = random();
  std::uint64_t lo = random();
  hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
  lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // variant 1
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  for (int i = 15; i >= 0; --i)
    hex += digits[(hi >> (i * 4)) & 0xF];
  for (int i = 15; i >= 0; --i)
    hex += digits[(lo >> (i * 4)) & 0xF];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}
} // namespace

void TCalculatorDeleter::operator()(TCalculator* calculator) const { delete calculator; }

void TVXProject::SetTickSource(std::function<std::uint32_t()> source) {
  std::lock_guard<std::mutex> lock(g_tickMutex);
  g_tickSource = std::move(source);
}

// ---- Construction ------------------------------------------------------------

TVXProject::TVXProject()
    : TVXPrjObject(this, nullptr, nullptr), Children(&TVXPrjObject::OnDeleteChild),
      DeletedTasks(std::make_unique<sys::TStringList>()), TaskIterator(this),
      TaskLinkIterator(this), ExpandFoldIterator(this), ObjectIterator(this),
      InnerObjectIterator(this), WBSRules(&DeleteRule) {
  TVXPrjObject::Calendar = &Calendar;
  DeletedTasks->SetCaseSensitive(true);
  Calculator.reset(new TCalculator(this));
}

bool TVXProject::IsBuiltIn(const TIteratorBase* iterator) const {
  return iterator == &TaskIterator || iterator == &TaskLinkIterator ||
         iterator == &ExpandFoldIterator || iterator == &ObjectIterator ||
         iterator == &InnerObjectIterator;
}

TVXProject::~TVXProject() {
  Destroying = true;
  for (TVXPrjDataChangeLink* link : ChangeLinks)
    link->Detach();
  ChangeLinks.Clear();
  // Iterators made by others may outlive the project: they end detached.
  for (int i = Iterators.Count() - 1; i >= 0; --i)
    if (!IsBuiltIn(Iterators[i])) {
      Iterators[i]->Detach();
      Iterators.RemoveByIndex(i);
    }
  NeedEditStatus = false;
  Selected = nullptr;
  Selection.Clear();
  try {
    DestroyChildren();
  } catch (const std::exception& e) {
    sys::OutputDebugString(std::string("TVXProject::~TVXProject() - Exception: ") + e.what());
  }
  Order.clear();
  TasksById.Clear();
  Calculator.reset();
}

// ---- Child slots -------------------------------------------------------------

TVXPrjObject* TVXProject::GetChildImpl(int i) { return ChildAt(Children, i); }

int TVXProject::ChildIndexImpl(const TVXPrjObject* node) const {
  for (int i = Children.Count() - 1; i >= 0; --i)
    if (Children[i] == node)
      return i;
  return -1;
}

TVXPrjObject* TVXProject::InsertChildImpl(int i, TTaskType kind) {
  return CreateChild(i, kind, &Calendar, Children);
}

void TVXProject::InsertChildObjectImpl(int i, TVXPrjObject* node) {
  InsertExisting(i, node, Children);
}

void TVXProject::DeleteChildImpl(TVXPrjObject* node) {
  DetachOrReIndex(node, Children, true);
  SumAll();
}

void TVXProject::RemoveChildImpl(TVXPrjObject* node) { DetachOrReIndex(node, Children, false); }

// Clearing is not a user deletion: nothing is logged.
void TVXProject::ClearImpl() {
  TUpdateNotify scope(ChangeLinks);
  TFlagScope reading(ReadingData, true);
  TFlagScope quiet(QuietLogs, true);
  SetSelected(nullptr);
  Selection.Clear();
  Order.clear();
  TasksById.Clear();
  TWbsSiblingIndex::Reset(this);
  DestroyChildren();
  for (int i = 0; i < Iterators.Count(); ++i)
    Iterators[i]->OnClear();
}

// ---- Preorder book-keeping ---------------------------------------------------

bool TVXProject::InOrder(const TVXPrjObject* node) const {
  return node && node->OrderPos >= 0 && static_cast<std::size_t>(node->OrderPos) < Order.size() &&
         Order[static_cast<std::size_t>(node->OrderPos)] == node;
}

bool TVXProject::IsSchedulable(const TVXPrjObject* node) {
  const TTaskType kind = node->GetType();
  return (kind == ttTask || kind == ttForeignProject) && !node->InForeign;
}

namespace {
void CollectSubtree(TVXPrjObject* node, std::vector<TVXPrjObject*>& out) {
  out.push_back(node);
  const int n = node->ChildCount();
  for (int i = 0; i < n; ++i)
    CollectSubtree(node->GetChild(i), out);
}
} // namespace

void TVXProject::MarkSubtree(std::vector<TVXPrjObject*>& block, std::size_t first, bool inForeign) {
  // Subtree sizes bottom-up, foreign marks top-down; block holds one subtree in preorder.
  TVXPrjObject* node = block[first];
  node->InForeign = inForeign;
  std::size_t next = first + 1;
  const bool childForeign = inForeign || node->GetType() == ttForeignProject;
  const int n = node->ChildCount();
  for (int i = 0; i < n; ++i) {
    const std::size_t at = next;
    MarkSubtree(block, at, childForeign);
    next = at + static_cast<std::size_t>(block[at]->SubtreeCount);
  }
  node->SubtreeCount = static_cast<std::int32_t>(next - first);
}

bool TVXProject::EnterOrder(TVXPrjObject* node) {
  TVXPrjObject* parent = node->Parent();
  if (!parent || (parent != this && !InOrder(parent)))
    return false;
  const int at = parent->ChildIndex(node);
  if (at < 0)
    return false;
  std::int32_t pos;
  if (at == 0) {
    pos = parent == this ? 0 : parent->OrderPos + 1;
  } else {
    TVXPrjObject* previous = parent->GetChild(at - 1);
    pos = previous->OrderPos + previous->SubtreeCount;
  }
  std::vector<TVXPrjObject*> block;
  const bool inForeign = parent != this && (parent->InForeign || parent->GetType() == ttForeignProject);
  CollectSubtree(node, block);
  MarkSubtree(block, 0, inForeign);
  Order.insert(Order.begin() + pos, block.begin(), block.end());
  const auto count = static_cast<std::int32_t>(block.size());
  for (TVXPrjObject* a = parent; a && a != this; a = a->Parent())
    a->SubtreeCount += count;
  for (TVXPrjObject* n : block)
    if (IsSchedulable(n) && !n->TaskID.empty()) {
      n->IdHash = TTaskIdTable::Hash(n->TaskID);
      TasksById.Insert(n->IdHash, static_cast<TVXTask*>(n));
    }
  Renumber(pos);
  return true;
}

void TVXProject::LeaveOrder(TVXPrjObject* node, bool renumber, std::vector<TVXPrjObject*>* leaving) {
  if (!InOrder(node))
    return;
  const std::int32_t pos = node->OrderPos;
  const std::int32_t count = node->SubtreeCount;
  if (leaving)
    leaving->assign(Order.begin() + pos, Order.begin() + pos + count);
  // Two sweeps, each fetching ahead: the nodes lie far apart in memory, and
  // so do the table slots of their TaskIDs.
  std::vector<std::pair<std::uint64_t, TVXTask*>> indexed;
  constexpr std::int32_t kAhead = 12;
  for (std::int32_t i = pos; i < pos + count; ++i) {
    if (i + kAhead < pos + count)
      __builtin_prefetch(&Order[static_cast<std::size_t>(i + kAhead)]->OrderPos, 1);
    TVXPrjObject* n = Order[static_cast<std::size_t>(i)];
    if (n->IdHash) {
      indexed.emplace_back(n->IdHash, static_cast<TVXTask*>(n));
      n->IdHash = 0;
    }
    n->OrderPos = leaving ? kDoomed : -1;
    n->VisibleIndex = -1;
  }
  for (std::size_t k = 0; k < indexed.size(); ++k) {
    if (k + 8 < indexed.size())
      TasksById.Prefetch(indexed[k + 8].first);
    TasksById.Erase(indexed[k].first, indexed[k].second);
  }
  for (TVXPrjObject* a = node->Parent(); a && a != this; a = a->Parent())
    a->SubtreeCount -= count;
  Order.erase(Order.begin() + pos, Order.begin() + pos + count);
  if (renumber)
    Renumber(pos);
}

void TVXProject::ForgetChildren(TVXPrjObject* parent) {
  const int n = parent->ChildCount();
  int from = -1;
  for (int i = n - 1; i >= 0; --i) {
    TVXPrjObject* child = parent->GetChild(i);
    if (InOrder(child)) {
      for (int k = 0; k < Iterators.Count(); ++k)
        Iterators[k]->OnTaskDelete(child);
      from = child->OrderPos;
    }
    DropFromSelection(child);
    LeaveOrder(child, false);
  }
  if (from >= 0)
    Renumber(from);
}

// ---- Destroying a subtree ---------------------------------------------------------
//
// Destroyed node by node, every link would leave the list at its other end,
// even when that end dies a moment later: with ten thousand nodes that is a
// walk through scattered memory per link. Node by node, the nodes die in
// postorder (children before their parent), and a task first lets go of the
// links it owns (FrontLinks, in order), then of those still leaving it
// (LateLinks, in order): a link is announced by whichever of its two ends dies
// first, the successor when both are the same task. The walk below announces
// the links in that order, and only a link that crosses the subtree's edge
// leaves a list that survives.

namespace {
bool HasLinks(const TVXPrjObject* node) {
  const TTaskType kind = node->GetType();
  return kind == ttTask || kind == ttForeignProject;
}

// A link is announced to the successor's project; a destructor swallows what
// an observer raises, and so does this.
void Announce(TVXTaskLink* link) {
  TVXProject* project = link->Task ? link->Task->Project() : nullptr;
  if (!project)
    return;
  try {
    project->OnTaskLinkDelete(link);
  } catch (...) {
  }
}

TVXTask* AsTask(TVXPrjObject* node) { return HasLinks(node) ? static_cast<TVXTask*>(node) : nullptr; }

// The nodes, their link lists and the links lie far apart in memory: each
// sweep over the subtree fetches ahead of itself, a node first, then its
// lists, then their slots, then the links. The sweep that destroys the nodes
// fetches them whole: their strings lie on several lines.
void FetchAhead(const std::vector<TVXPrjObject*>& nodes, std::size_t i, bool wholeNodes) {
  constexpr std::size_t kNode = 24, kLists = 16, kSlots = 8, kLinks = 4;
  const std::size_t n = nodes.size();
  if (i + kNode < n) {
    __builtin_prefetch(nodes[i + kNode]);
    __builtin_prefetch(&nodes[i + kNode]->Index);  // beside OrderPos
  }
  if (i + kLists < n) {
    TVXPrjObject* node = nodes[i + kLists];
    TVXTask* t = AsTask(node);
    if (wholeNodes) {
      const std::size_t size = !t ? sizeof(TVXAbstractTask)
                               : t->GetType() == ttForeignProject ? sizeof(TVXForeignProject)
                                                                  : sizeof(TVXTask);
      const char* bytes = reinterpret_cast<const char*>(node);
      for (std::size_t at = TNodePool::kAlignment; at < size; at += TNodePool::kAlignment)
        __builtin_prefetch(bytes + at);
    } else if (t) {
      __builtin_prefetch(&t->FrontLinks);
      __builtin_prefetch(&t->LateLinks);
    }
  }
  if (i + kSlots < n)
    if (TVXTask* t = AsTask(nodes[i + kSlots])) {
      __builtin_prefetch(t->FrontLinks.begin());
      __builtin_prefetch(t->LateLinks.begin());
    }
  if (i + kLinks < n)
    if (TVXTask* t = AsTask(nodes[i + kLinks])) {
      for (TVXTaskLink* link : t->FrontLinks)
        __builtin_prefetch(link);
      for (TVXTaskLink* link : t->LateLinks)
        __builtin_prefetch(link);
    }
}

// Frees a link whose lists are taken care of by the caller.
void FreeLink(TVXTaskLink* link) {
  link->FrontTask = nullptr;
  delete link;
}
} // namespace

void TVXProject::DestroyDetached(TVXPrjObject* root, std::vector<TVXPrjObject*> nodes) {
  if (nodes.empty()) {
    // A subtree outside the order: its sizes are counted afresh.
    CollectSubtree(root, nodes);
    MarkSubtree(nodes, 0, root->InForeign);
    for (TVXPrjObject* n : nodes)
      n->OrderPos = kDoomed;
  }
  DestroyDoomed(nodes);
}

void TVXProject::DestroyChildren() {
  // Counted afresh rather than taken from the order: a project being read
  // may hold nodes that have not entered it yet.
  std::vector<TVXPrjObject*> nodes;
  const int count = Children.Count();
  for (int i = 0; i < count; ++i) {
    const std::size_t first = nodes.size();
    CollectSubtree(Children[i], nodes);
    MarkSubtree(nodes, first, false);
  }
  for (TVXPrjObject* n : nodes)
    n->OrderPos = kDoomed;
  // The list is empty before the first node dies, as when it deletes them.
  const auto onDelete = Children.SetOnDelete(nullptr);
  Children.Clear();
  Children.SetOnDelete(onDelete);
  DestroyDoomed(nodes);
}

void TVXProject::DestroyDoomed(const std::vector<TVXPrjObject*>& nodes) {
  auto outside = [](const TVXPrjObject* end) {
    return end->OrderPos != kDoomed && end->OrderPos != kGone;
  };
  auto announceLinks = [&](TVXTask* task) {
    for (TVXTaskLink* link : task->FrontLinks) {
      TVXTask* front = link->FrontTask;
      if (front && front->OrderPos == kGone)
        continue;  // announced as its predecessor died
      Announce(link);
      if (front && outside(front))
        front->LateLinks.RemoveByItem(link);
    }
    task->OrderPos = kGone;
    for (TVXTaskLink* link : task->LateLinks) {
      TVXTask* successor = link->Task;
      if (!successor || successor->OrderPos == kGone)
        continue;  // announced as its successor died
      Announce(link);
      if (outside(successor)) {
        successor->FrontLinks.RemoveByItem(link);
        FreeLink(link);
      }
    }
  };
  // The nodes come in preorder; a foreign-project node waits for the end of
  // its subtree, as its destructor lets its children go first.
  std::vector<std::pair<TVXTask*, std::size_t>> waiting;  // node, end of its subtree
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    FetchAhead(nodes, i, false);
    while (!waiting.empty() && waiting.back().second <= i) {
      announceLinks(waiting.back().first);
      waiting.pop_back();
    }
    if (TVXTask* task = AsTask(nodes[i])) {
      if (task->GetType() == ttForeignProject)
        waiting.emplace_back(task, i + static_cast<std::size_t>(task->SubtreeCount));
      else
        announceLinks(task);
    }
  }
  for (; !waiting.empty(); waiting.pop_back())
    announceLinks(waiting.back().first);
  // Nothing outside is reached from here on: the links owned inside, then
  // the nodes, with their child lists emptied first.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    FetchAhead(nodes, i, true);
    TVXPrjObject* n = nodes[i];
    if (TVXTask* task = AsTask(n)) {
      for (TVXTaskLink* link : task->FrontLinks)
        FreeLink(link);
      task->FrontLinks.SetOnDelete(nullptr);
      task->FrontLinks.Clear();
      task->LateLinks.Clear();
    }
    if (PointerArray<TVXPrjObject>* children = n->ChildList()) {
      children->SetOnDelete(nullptr);
      children->Clear();
    }
    delete n;
  }
}

// Index is the preorder number among the project's own nodes; nodes below a
// foreign-project node keep theirs. Only the part of the order from fromPos
// on can change, so only that part is walked.
void TVXProject::Renumber(int fromPos) {
  std::int32_t counter = 0;
  if (fromPos > 0) {
    const TVXPrjObject* previous = Order[static_cast<std::size_t>(fromPos - 1)];
    if (previous->InForeign) {
      const TVXPrjObject* outer = previous;
      for (const TVXPrjObject* p = previous->Parent(); p && p != this; p = p->Parent())
        if (p->GetType() == ttForeignProject && !p->InForeign)
          outer = p;
      previous = outer;
    }
    counter = previous->Index + 1;
  }
  const std::size_t size = Order.size();
  constexpr std::size_t kAhead = 24;  // nodes lie far apart: fetch ahead of the walk
  for (std::size_t i = static_cast<std::size_t>(std::max(0, fromPos)); i < size; ++i) {
    if (i + kAhead < size)
      __builtin_prefetch(&Order[i + kAhead]->Index, 1);
    TVXPrjObject* n = Order[i];
    n->OrderPos = static_cast<std::int32_t>(i);
    if (n->InForeign)
      continue;
    if (n->Index != counter && Moving)
      n->SetIsModified(true);
    n->Index = counter++;
  }
}

void TVXProject::ReIndex() {
  Renumber(0);
}

// ---- TaskID index --------------------------------------------------------------

void TVXProject::UnindexTaskID(TVXPrjObject* node) {
  if (node->IdHash)
    TasksById.Erase(node->IdHash, static_cast<const TVXTask*>(node));
  node->IdHash = 0;
}

void TVXProject::IndexTaskID(TVXPrjObject* node) {
  UnindexTaskID(node);
  if (node->TaskID.empty())
    return;
  node->IdHash = TTaskIdTable::Hash(node->TaskID);
  TasksById.Insert(node->IdHash, static_cast<TVXTask*>(node));
}

void TVXProject::TaskIDChanged(TVXPrjObject* node, const std::string&) {
  if (InOrder(node) && IsSchedulable(node))
    IndexTaskID(node);
}

TVXTask* TVXProject::TaskByID(const std::string& id) const {
  if (!id.empty()) {
    TVXTask* best = nullptr;
    TasksById.ForEach(TTaskIdTable::Hash(id), [&](TVXTask* t) {
      if (InOrder(t) && IsSchedulable(t) && t->TaskID == id && (!best || t->OrderPos < best->OrderPos))
        best = t;
    });
    if (best)
      return best;
  }
  // Not indexed: empty ids, or a TaskID written without its setter.
  const int n = TaskIterator.Count();
  for (int i = 0; i < n; ++i) {
    TVXTask* t = TaskIterator[i];
    if (t->TaskID == id) {
      if (!id.empty())
        const_cast<TVXProject*>(this)->IndexTaskID(t);
      return t;
    }
  }
  return nullptr;
}

// ---- Hubs ----------------------------------------------------------------------

void TVXProject::OnTaskAdd(TVXPrjObject* node) {
  TTaskAddNotify scope(ChangeLinks);
  if (node && EnterOrder(node))
    for (int i = 0; i < Iterators.Count(); ++i)
      Iterators[i]->OnTaskAdd(node);
  scope.SetTask(node);
  scope.Commit();
}

void TVXProject::OnTaskDelete(TVXPrjObject* node) {
  if (!node)
    return;
  TTaskDeleteNotify scope(ChangeLinks, node);
  if (InOrder(node))
    for (int i = 0; i < Iterators.Count(); ++i)
      Iterators[i]->OnTaskDelete(node);
  if (NeedEditStatus && !QuietLogs && !Destroying && !node->IsForeign())
    DeletedTasks->Add(node->TaskID);
}

void TVXProject::OnTaskLinkAdd(TVXTaskLink* link) {
  for (int i = 0; i < Iterators.Count(); ++i)
    Iterators[i]->OnTaskLinkAdd(link);
}

void TVXProject::OnTaskLinkDelete(TVXTaskLink* link) {
  for (int i = 0; i < Iterators.Count(); ++i)
    Iterators[i]->OnTaskLinkDelete(link);
  if (NeedEditStatus && !QuietLogs && !Destroying && link && !link->IsForeign()) {
    auto* item = new TDeletedTaskLinkItem{link->Task ? link->Task->TaskID : std::string(),
                                          link->FrontTask ? link->FrontTask->TaskID : std::string()};
    DeletedTaskLinks.Add(item);
  }
}

void TVXProject::BeginUpdate() {
  ForEachObserver(ChangeLinks, [](TVXPrjDataChangeLink* o) { o->BeginUpdate(); });
}

void TVXProject::EndUpdate() {
  ForEachObserver(ChangeLinks, [](TVXPrjDataChangeLink* o) { o->EndUpdate(); });
}

// ---- Selection -----------------------------------------------------------------

void TVXProject::SetSelected(TVXPrjObject* node) {
  TVXPrjObject* previous = Selected;
  Selected = node;
  Selection.Clear();
  if (node)
    Selection.Add(node);
  ForEachObserver(ChangeLinks, [node, previous](TVXPrjDataChangeLink* o) { o->SetSelect(node, previous); });
}

// A node about to be destroyed leaves the selection, with its subtree.
void TVXProject::DropFromSelection(TVXPrjObject* node) {
  for (int i = Selection.Count() - 1; i >= 0; --i)
    if (!Selection[i] || InSubtree(Selection[i], node))
      Selection.RemoveByIndex(i);
  if (Selected && InSubtree(Selected, node)) {
    TVXPrjObject* previous = Selected;
    Selected = nullptr;
    ForEachObserver(ChangeLinks,
                    [previous](TVXPrjDataChangeLink* o) { o->SetSelect(nullptr, previous); });
  }
}

void TVXProject::ForgetSelected(TVXPrjObject* node) {
  if (Selected == node)
    Selected = nullptr;
  Selection.RemoveByItem(node);
}

// ---- Lookup by Index -------------------------------------------------------------

// The node that is not foreign with this Index; the last in tree order when
// several carry it.
TVXPrjObject* TVXProject::FindOwnByIndex(int index) const {
  if (index >= 0 && index < InnerObjectIterator.Count()) {
    TVXPrjObject* candidate = InnerObjectIterator[index];
    const bool unique = index + 1 >= InnerObjectIterator.Count() ||
                        InnerObjectIterator[index + 1]->Index != index;
    if (candidate->Index == index && unique)
      return candidate;
  }
  TVXPrjObject* found = nullptr;
  for (TVXPrjObject* n : Order)
    if (!n->InForeign && n->Index == index)
      found = n;
  return found;
}

void TVXProject::RemoveDeletedTaskEntry(const std::string& id) {
  for (int i = DeletedTasks->Count() - 1; i >= 0; --i)
    if (DeletedTasks->Strings(i) == id) {
      DeletedTasks->Delete(i);
      return;
    }
}

// ---- Editing operations ----------------------------------------------------------

TVXPrjObject* TVXProject::MoveTask(int oldIndex, int newIndex) {
  TVXPrjObject* node = FindOwnByIndex(oldIndex);
  TVXPrjObject* target = newIndex == -1 ? nullptr : FindOwnByIndex(newIndex);
  if (!node)
    Raise("程序错误：TVXProject::MoveTask OldIndex未找到！");
  if (!target && newIndex != -1)
    Raise("程序错误！");
  if (!node->Parent() || (target && !target->Parent()))
    Raise("发生严重的程序错误：TVXProject::MoveTask 任务没有父任务！");
  if (target && InSubtree(target, node))
    return node;
  TClearOnExit moving(Moving);
  TUpdateNotify scope(ChangeLinks);
  TVXPrjObject* oldParent = node->Parent();
  oldParent->RemoveChild(node);
  TVXPrjObject* newParent = target ? target->Parent() : this;
  const int at = target ? newParent->ChildIndex(target) : Children.Count();
  newParent->InsertChildObjectImpl(at, node);
  SetAllChildIsModified(node);
  newParent->SumAll();
  oldParent->SumAll();
  RemoveDeletedTaskEntry(node->TaskID);
  return node;
}

TVXPrjObject* TVXProject::AddChildTask(int childIndex, int parentIndex) {
  TVXPrjObject* node = FindOwnByIndex(childIndex);
  TVXPrjObject* newParent = FindOwnByIndex(parentIndex);
  if (!node)
    Raise("程序错误：TVXProject::MoveTask ChildIndex未找到！");
  if (!node->Parent())
    Raise("发生严重的程序错误：TVXProject::AddChildTask 任务没有父任务！");
  if (newParent && InSubtree(newParent, node))
    return node;
  if (!newParent || newParent->GetType() != ttAbstractTask)
    Raise("发生严重的程序错误：TVXProject::AddChildTask  Parent不是分组任务！");
  TUpdateNotify scope(ChangeLinks);
  TVXPrjObject* oldParent = node->Parent();
  oldParent->RemoveChild(node);
  ExpandFoldIterator.Expand(newParent);
  newParent->InsertChildObjectImpl(newParent->ChildCount(), node);
  SetAllChildIsModified(node);
  newParent->SumAll();
  oldParent->SumAll();
  RemoveDeletedTaskEntry(node->TaskID);
  return node;
}

namespace {
// Index of the last node of node's subtree, descending through last children.
int LastIndexOfSubtree(TVXPrjObject* node) {
  for (TVXPrjObject* x = node;;) {
    if (x->ChildCount() == 0 || x->GetType() == ttForeignProject)
      return x->Index;
    TVXPrjObject* last = x->GetChild(x->ChildCount() - 1);
    switch (last->GetType()) {
      case ttAbstractTask: x = last; break;
      case ttTask:
      case ttForeignProject: return last->Index;
      case ttProject: throw sys::Exception("系统发生严重错误！");
      default: throw sys::Exception("类型未定义");
    }
  }
}
} // namespace

TVXPrjObject* TVXProject::AddAbstractWidthSelection() {
  TClearOnExit moving(Moving);
  if (Selection.Count() == 0)
    return nullptr;
  TVXPrjObject* first = nullptr;
  TVXPrjObject* last = nullptr;
  for (TVXPrjObject* n : Selection) {
    if (!n || !InOrder(n) || n->InForeign)
      continue;
    if (!first || n->Index < first->Index)
      first = n;
    if (!last || n->Index > last->Index)
      last = n;
  }
  if (!first)
    return nullptr;
  std::vector<TVXPrjObject*> run;
  for (int j = first->Index; j <= last->Index;) {
    TVXPrjObject* n = FindOwnByIndex(j);
    if (!n)
      break;
    run.push_back(n);
    j = 1 + LastIndexOfSubtree(n);
  }
  const int layer = run.front()->Layer();
  for (TVXPrjObject* n : run)
    if (n->Layer() != layer)
      Raise("只有同级任务才支持此操作！");

  TUpdateNotify scope(ChangeLinks);
  TVXPrjObject* parent = first->Parent();
  TVXPrjObject* group = parent->InsertChild(parent->ChildIndex(first), ttAbstractTask);
  ExpandFoldIterator.Expand(group);
  for (std::size_t l = 0; l < run.size(); ++l) {
    TVXPrjObject* n = run[l];
    n->Parent()->RemoveChild(n);
    group->InsertChildObjectImpl(static_cast<int>(l), n);
    n->SetIsModified(true);
  }
  for (TVXPrjObject* n : run)
    RemoveDeletedTaskEntry(n->TaskID);
  group->SetTaskID(NewGuidText());
  group->SetCode(CreateNewTaskCode());
  group->SetName("分组任务");
  group->SumAll();
  return group;
}

namespace {
// Deletes the empty summaries below node, last child first, depth first; a
// summary emptied on the way goes too.
void DeleteEmptySummaries(TVXPrjObject* node) {
  for (int i = node->ChildCount() - 1; i >= 0; --i) {
    if (i >= node->ChildCount())
      continue;
    TVXPrjObject* child = node->GetChild(i);
    if (child->GetType() != ttAbstractTask)
      continue;
    if (child->ChildCount() > 0)
      DeleteEmptySummaries(child);
    if (child->ChildCount() == 0)
      node->DeleteChild(child);
  }
}
} // namespace

void TVXProject::CheckNoChildAbstract() {
  DeleteEmptySummaries(this);
  RequestUpdate();
}

// ---- Edit tracking ---------------------------------------------------------------

void TVXProject::SetNeedEditStatus(bool value) {
  NeedEditStatus = value;
  UpdateEditStatus();
}

void TVXProject::UpdateEditStatus() {
  ResetEditStatus();
  const int links = TaskLinkIterator.Count();
  for (int i = 0; i < links; ++i)
    TaskLinkIterator[i]->ResetEditStatus();
  DeletedTasks->Clear();
  DeletedTaskLinks.Clear();
}

// After a merge nothing that exists is left in the deletion logs.
void TVXProject::PurgeLogsOfExisting() {
  std::unordered_set<std::string> ids;
  for (TVXPrjObject* n : Order)
    if (!n->InForeign)
      ids.insert(n->TaskID);
  for (int i = DeletedTasks->Count() - 1; i >= 0; --i)
    if (ids.count(DeletedTasks->Strings(i)))
      DeletedTasks->Delete(i);
  std::unordered_set<std::string> pairs;
  const int links = TaskLinkIterator.Count();
  for (int i = 0; i < links; ++i) {
    TVXTaskLink* l = TaskLinkIterator[i];
    if (l->Task && l->FrontTask)
      pairs.insert(l->Task->TaskID + '\n' + l->FrontTask->TaskID);
  }
  for (int i = DeletedTaskLinks.Count() - 1; i >= 0; --i) {
    TDeletedTaskLinkItem* item = DeletedTaskLinks[i];
    if (pairs.count(item->TaskID + '\n' + item->FrontTaskID))
      DeletedTaskLinks.DeleteByIndex(i);
  }
}

// ---- Other operations --------------------------------------------------------------

int TVXProject::Calculate() {
  TUpdateNotify scope(ChangeLinks);
  if (!Calculator)
    return -1;
  return Calculator->Calculate();
}

bool TVXProject::IsCyclic() { return Calculator ? Calculator->IsCyclic() : false; }

// Six characters from the tick count and the local time. On a collision the
// next tick's code is tried, so the call never waits for the clock.
std::string TVXProject::CreateNewTaskCode() {
  static const char* alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::unordered_set<std::string> taken;
  for (TVXPrjObject* n : Order)
    taken.insert(n->Code);
  std::uint32_t t = TickCount();
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  const TDateTime now = sys::Now();
  sys::DecodeDateTime(now, year, month, day, hour, minute, second, ms);
  const int weekday = sys::DayOfWeek(now) - 1;
  const char last = alphabet[(ms + second + weekday + year) % 36];
  for (std::uint32_t attempt = 0;; ++attempt, ++t) {
    std::string code(6, ' ');
    code[0] = alphabet[10 + (t % 64) % 26];
    code[1] = alphabet[((t >> 6) % 256) % 36];
    code[2] = alphabet[((t >> 8) % 256) % 36];
    code[3] = alphabet[((t >> 10) % 256) % 36];
    code[4] = alphabet[((t >> 12) % 256) % 36];
    code[5] = last;
    if (!taken.count(code) || attempt > (1u << 24))
      return code;
  }
}

void TVXProject::RequestUpdate() {
  if (OnRequestUpdate)
    OnRequestUpdate(this);
}

void TVXProject::LoadForeignData(TVXForeignProject* node) {
  if (!node)
    Raise("TVXProject::LoadForeignData 外部工程不能为 NULL");
  if (OnLoadForeignData)
    OnLoadForeignData(this, node);
}

TDateTime TVXProject::GetStateDate() {
  TDateTime latest = 0;
  const int n = InnerObjectIterator.Count();
  for (int i = 0; i < n; ++i)
    latest = std::max(latest, InnerObjectIterator[i]->ProcessDate);
  if (static_cast<long long>(latest) == 0)
    return StartDate - 1;
  return latest;
}

const TWBSRule& TVXProject::GetWBSRule(int level) const {
  if (level >= 0 && level < WBSRules.Count() && WBSRules[level])
    return *WBSRules[level];
  return TWBSRule::Default();
}

void TVXProject::BuildChildWBS() { TVXPrjObject::BuildChildWBS(); }

// ---- Merge -----------------------------------------------------------------------

void TVXProject::Assign(TVXPrjObject* source) {
  if (!source)
    Raise("不能Assing一个空对象");
  if (source->GetType() != ttProject)
    Raise("TVXProject::Assign Type Error!");
  auto* from = static_cast<TVXProject*>(source);
  TUpdateNotify scope(ChangeLinks);
  const std::string selectedId = Selected ? Selected->TaskID : std::string();
  Selected = nullptr;
  Selection.Clear();
  TVXPrjObject::Assign(source);
  // Links are paired by the TaskID of their task, not by position.
  const int n = TaskIterator.Count();
  for (int i = 0; i < n; ++i) {
    TVXTask* mine = TaskIterator[i];
    TVXTask* theirs = i < from->TaskIterator.Count() ? from->TaskIterator[i] : nullptr;
    if (!theirs || theirs->TaskID != mine->TaskID)
      theirs = from->TaskByID(mine->TaskID);
    if (theirs)
      mine->AssignLink(theirs);
  }
  if (TaskIterator.Count() > 0 && !selectedId.empty()) {
    Selected = ObjByID(selectedId);
    if (Selected)
      Selection.Add(Selected);
  }
  if (NeedEditStatus)
    PurgeLogsOfExisting();
}

} // namespace KWPrjStruct
