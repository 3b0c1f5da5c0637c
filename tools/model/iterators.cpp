/*
 * Keeps ordered lists derived from a project's tree up to date. Each iterator registers with its
 * project on construction and unregisters on destruction, and its OnTaskAdd/OnTaskDelete hooks
 * insert or erase nodes. Node lists stay sorted by OrderPos, and a subtree covers the contiguous
 * positions OrderPos to OrderPos + SubtreeCount - 1, so whole subtrees go in or out as one block
 * found by binary search. Task links are kept in serial order with deletions applied lazily. The
 * expand/fold iterator holds the visible rows and writes each row's number into VisibleIndex.
 */
#include "tools/model/iterators.h"

#include <algorithm>

#include "platform/base/exception.h"
#include "tools/model/change_link.h"
#include "tools/model/prj_object.h"
#include "tools/model/project.h"
#include "tools/model/task_link.h"

namespace KWPrjStruct {

// ---- TIteratorBase -----------------------------------------------------------

TIteratorBase::TIteratorBase(TVXProject* project) : Project(project) {
  if (Project)
    Project->AddIterator(this);
}

TIteratorBase::~TIteratorBase() {
  if (Project)
    Project->DeleteIterator(this);
}

// ---- TNodeList ---------------------------------------------------------------

int TNodeList::LowerBound(std::int32_t pos) const {
  // Returns the first index whose OrderPos is at least pos: for OrderPos values [1,3,4,7], pos 5
  // gives 3, while pos 8 gives 4 straight from the check on the last item, without a search.
  if (Items.empty() || Items.back()->OrderPos < pos)
    return Count();  // appending, the common case while a project is built
  auto it = std::lower_bound(Items.begin(), Items.end(), pos,
                             [](const TVXPrjObject* n, std::int32_t p) { return n->OrderPos < p; });
  return static_cast<int>(it - Items.begin());
}

int TNodeList::Find(const TVXPrjObject* node) const {
  // A node with a negative OrderPos is never found; otherwise the node counts as found only when
  // the entry at its lower bound is that same pointer.
  if (!node || node->OrderPos < 0)
    return -1;
  const int at = LowerBound(node->OrderPos);
  return at < Count() && Items[static_cast<std::size_t>(at)] == node ? at : -1;
}

void TNodeList::InsertBlock(int at, const std::vector<TVXPrjObject*>& nodes) {
  Items.insert(Items.begin() + at, nodes.begin(), nodes.end());
}

void TNodeList::EraseRange(int from, int to) {
  if (to > from)
    Items.erase(Items.begin() + from, Items.begin() + to);
}

int TNodeList::SubtreeEnd(const TVXPrjObject* node) const {
  // A node at OrderPos 3 with SubtreeCount 3 covers positions 3, 4 and 5, so its end is the lower
  // bound of 6.
  return LowerBound(node->OrderPos + node->SubtreeCount);
}

void TNodeList::EraseSubtree(const TVXPrjObject* node) {
  // Removes every entry inside the node's position range, so the node's OrderPos and SubtreeCount
  // must still describe its place when this runs.
  EraseRange(LowerBound(node->OrderPos), SubtreeEnd(node));
}

namespace {
// The nodes of node's subtree in preorder that pass keep, from the project's order.
template <class Keep>
std::vector<TVXPrjObject*> SubtreeBlock(const TVXProject* project, std::int32_t pos,
                                        std::int32_t count, Keep keep) {
  // Reads the project's preorder array directly, so pos and count must lie within it; the block
  // comes out already sorted by OrderPos.
  std::vector<TVXPrjObject*> block;
  const auto& order = project->PreorderNodes();
  for (std::int32_t i = pos; i < pos + count; ++i)
    if (keep(order[static_cast<std::size_t>(i)]))
      block.push_back(order[static_cast<std::size_t>(i)]);
  return block;
}
} // namespace

// ---- TTaskIterator -----------------------------------------------------------

TTaskIterator::TTaskIterator(TVXProject* project) : TIteratorBase(project) {}
TTaskIterator::~TTaskIterator() = default;

TVXTask* TTaskIterator::operator[](int index) const {
  if (index < 0 || index >= List.Count())
    throw sys::ERangeError("TTaskIterator::operator []序号超出范围");
  return static_cast<TVXTask*>(List.At(index));
}

int TTaskIterator::TaskIndexOf(const TVXPrjObject* task) const {
  // A null node, a missing project or a node outside the project's order gives -1 before the
  // binary search.
  if (!task || !Project || !Project->InOrder(task))
    return -1;
  return List.Find(task);
}

TVXTask* TTaskIterator::GetChildTask(TVXPrjObject* node) const {
  if (!node)
    return nullptr;
  // Depth-first search for the first schedulable task: a task or foreign project answers for
  // itself unless IsForeign is set, a summary tries its children in order, and any other type
  // raises.
  switch (node->GetType()) {
    case ttTask:
    case ttForeignProject:
      return node->IsForeign() ? nullptr : static_cast<TVXTask*>(node);
    case ttAbstractTask: {
      const int n = node->ChildCount();
      for (int i = 0; i < n; ++i)
        if (TVXTask* t = GetChildTask(node->GetChild(i)))
          return t;
      return nullptr;
    }
    default: throw sys::Exception("类型错误");
  }
}

TVXTask* TTaskIterator::GetNextTask(TVXPrjObject* node) const {
  // Climbs toward the root, searching at each level the siblings after x and then moving up to the
  // parent, so the result is the first task after node's subtree in tree order. The walk ends with
  // null at a node without a parent.
  for (TVXPrjObject* x = node; x && x->Parent(); x = x->Parent()) {
    TVXPrjObject* p = x->Parent();
    const int at = p->ChildIndex(x);
    // If x is missing from its parent's children, the search ends with null.
    if (at < 0)
      return nullptr;
    const int n = p->ChildCount();
    for (int i = at + 1; i < n; ++i)
      if (TVXTask* t = GetChildTask(p->GetChild(i)))
        return t;
  }
  return nullptr;
}

// The node and its schedulable descendants enter as one block at their place
// in tree order.
void TTaskIterator::OnTaskAdd(TVXPrjObject* node) {
  const TTaskType kind = node->GetType();
  // Types outside the range ttTask..ttForeignProject raise before the project checks.
  if (kind < ttTask || kind > ttForeignProject)
    throw sys::Exception("类型错误");
  // Nodes inside a foreign project never enter the list; summaries don't either, because the
  // filter below drops them.
  if (!Project || !Project->InOrder(node) || node->InForeign)
    return;
  std::vector<TVXPrjObject*> block =
      SubtreeBlock(Project, node->OrderPos, node->SubtreeCount, [](const TVXPrjObject* n) {
        return (n->GetType() == ttTask || n->GetType() == ttForeignProject) && !n->InForeign;
      });
  if (!block.empty())
    List.InsertBlock(List.LowerBound(node->OrderPos), block);
}

void TTaskIterator::OnTaskDelete(TVXPrjObject* node) {
  if (!Project || !Project->InOrder(node))
    return;
  const TTaskType kind = node->GetType();
  // Unlike OnTaskAdd, other types are ignored here rather than raising.
  if (kind < ttTask || kind > ttForeignProject)
    return;
  List.EraseSubtree(node);
}

// ---- TTaskLinkIterator -------------------------------------------------------

TTaskLinkIterator::TTaskLinkIterator(TVXProject* project) : TIteratorBase(project) {}
TTaskLinkIterator::~TTaskLinkIterator() = default;

void TTaskLinkIterator::Compact() const {
  if (Deleted.empty())
    return;
  // Deleted holds serials of links removed since the last compaction, and it is merged against the
  // ascending Serials. For example, Serials [2,5,7,9] and Deleted [9,5], sorted to [5,9], skip 5
  // and 9 and leave [2,7], with Links moved in step.
  std::sort(Deleted.begin(), Deleted.end());
  std::size_t out = 0, d = 0;
  for (std::size_t i = 0; i < Links.size(); ++i) {
    while (d < Deleted.size() && Deleted[d] < Serials[i])
      ++d;
    if (d < Deleted.size() && Deleted[d] == Serials[i]) {
      ++d;
      continue;
    }
    Links[out] = Links[i];
    Serials[out] = Serials[i];
    ++out;
  }
  Links.resize(out);
  Serials.resize(out);
  Deleted.clear();
}

void TTaskLinkIterator::ThrowIndexOutOfRange() {
  throw sys::ERangeError("TTaskLinkIterator::operator []序号超出范围");
}

void TTaskLinkIterator::OnTaskLinkAdd(TVXTaskLink* link) {
  if (!link)
    return;
  // Serials stay ascending, which the merge in Compact and the lower_bound below both rely on; a
  // serial not below the last one is simply appended.
  if (!Serials.empty() && Serials.back() > link->Serial()) {
    // Not expected (links are announced as they are made); keep the order anyway.
    Compact();
    // Pending deletions were applied just before, so the position is computed over live links
    // only.
    auto it = std::lower_bound(Serials.begin(), Serials.end(), link->Serial());
    const auto at = it - Serials.begin();
    Serials.insert(it, link->Serial());
    Links.insert(Links.begin() + at, link);
    return;
  }
  Links.push_back(link);
  Serials.push_back(link->Serial());
}

void TTaskLinkIterator::OnTaskLinkDelete(TVXTaskLink* link) {
  // Only the serial is recorded; the link stays in Links until the next Compact.
  if (link)
    Deleted.push_back(link->Serial());
}

void TTaskLinkIterator::OnClear() {
  // Pending deletions are dropped as well, so none can remove a link added after the clear.
  Links.clear();
  Serials.clear();
  Deleted.clear();
}

// ---- TExpandFoldIterator -----------------------------------------------------

TExpandFoldIterator::TExpandFoldIterator(TVXProject* project) : TIteratorBase(project) {
  // The project root is kept marked as expanded; Expand, Fold, FoldAll, OnTaskAdd and
  // CanExpandFold repeat this.
  SetRootExpanded();
}

TExpandFoldIterator::~TExpandFoldIterator() = default;

void TExpandFoldIterator::SetRootExpanded() {
  if (Project)
    Project->Expanded = true;
}

TVXPrjObject* TExpandFoldIterator::operator[](int row) const {
  if (row < 0 || row >= Rows.Count())
    throw sys::ERangeError("TExpandFoldIterator::operator []序号超出范围");
  return Rows.At(row);
}

bool TExpandFoldIterator::IsVisible(const TVXPrjObject* node) const {
  // A node is visible when every ancestor is expanded; the root has no parent and counts as
  // visible whenever it is not null.
  for (const TVXPrjObject* p = node ? node->Parent() : nullptr; p; p = p->Parent())
    if (!p->Expanded)
      return false;
  return node != nullptr;
}

bool TExpandFoldIterator::CanExpandFold(int row) {
  if (row < 0 || row >= Rows.Count())
    return false;
  // Summaries and foreign projects can open and close, and a task cannot. The project row marks
  // the root expanded again and reports false, and any other type raises.
  switch (Rows.At(row)->GetType()) {
    case ttAbstractTask:
    case ttForeignProject: return true;
    case ttTask: return false;
    case ttProject: SetRootExpanded(); return false;
    default: throw sys::Exception("类型错误");
  }
}

void TExpandFoldIterator::CollectVisible(TVXPrjObject* node, std::vector<TVXPrjObject*>& out) const {
  // A folded node contributes nothing. Otherwise each child is appended, and summaries and foreign
  // projects recurse, so the result is exactly the rows shown below node, in tree order.
  if (!node->Expanded)
    return;
  const int n = node->ChildCount();
  for (int i = 0; i < n; ++i) {
    TVXPrjObject* child = node->GetChild(i);
    out.push_back(child);
    const TTaskType kind = child->GetType();
    if (kind == ttAbstractTask || kind == ttForeignProject)
      CollectVisible(child, out);
  }
}

int TExpandFoldIterator::ExpandChild(TVXPrjObject* node, int pos) {
  std::vector<TVXPrjObject*> block;
  CollectVisible(node, block);
  Rows.InsertBlock(pos, block);
  // Returns the row just past the inserted block.
  return pos + static_cast<int>(block.size());
}

int TExpandFoldIterator::ReIndex() {
  ReIndexFrom(0);
  return Rows.Count();
}

void TExpandFoldIterator::ReIndexFrom(int row) {
  const auto& rows = Rows.Nodes();
  // Writes each row's number into VisibleIndex from row onward; a negative row is clamped to 0.
  for (std::size_t i = static_cast<std::size_t>(std::max(0, row)); i < rows.size(); ++i)
    rows[i]->VisibleIndex = static_cast<std::int32_t>(i);
}

void TExpandFoldIterator::Expand(int row) {
  if (!Project)
    return;
  // The scope sends BeginUpdate and EndUpdate even when row is out of range and nothing changes.
  TUpdateNotify scope(Project->ChangeLinks);
  SetRootExpanded();
  if (row < 0 || row >= Rows.Count())
    return;
  TVXPrjObject* node = Rows.At(row);
  if (node->GetType() == ttForeignProject && !static_cast<TVXForeignProject*>(node)->ForeignLoaded) {
    // A foreign project's data is loaded on its first expansion.
    Project->LoadForeignData(static_cast<TVXForeignProject*>(node));
    row = Rows.Find(node);  // the loader may have changed the rows
    if (row < 0)
      return;
  }
  // Expanding a node that is already open inserts nothing, but rows are still renumbered from row.
  if (CanExpandFold(row) && !node->Expanded) {
    node->Expanded = true;
    ExpandChild(node, row + 1);
  }
  ReIndexFrom(row);
}

void TExpandFoldIterator::Expand(TVXPrjObject* node) {
  if (!node)
    return;
  // VisibleIndex serves as a hint and is checked against the row it names; a stale value falls
  // back to the binary search by OrderPos.
  int row = node->VisibleIndex;
  if (row < 0 || row >= Rows.Count() || Rows.At(row) != node)
    row = Rows.Find(node);
  if (row >= 0)
    Expand(row);
}

void TExpandFoldIterator::Fold(int row) {
  if (!Project)
    return;
  TUpdateNotify scope(Project->ChangeLinks);
  SetRootExpanded();
  if (row < 0 || row >= Rows.Count())
    return;
  TVXPrjObject* node = Rows.At(row);
  if (!CanExpandFold(row) || !node->Expanded)
    return;
  // The rows to erase are found through the node's position range. Every descendant gets
  // VisibleIndex -1, including those already hidden under folded summaries.
  if (Project->InOrder(node)) {
    Rows.EraseRange(row + 1, Rows.SubtreeEnd(node));
    const auto& order = Project->PreorderNodes();
    for (std::int32_t i = node->OrderPos + 1; i < node->OrderPos + node->SubtreeCount; ++i)
      order[static_cast<std::size_t>(i)]->VisibleIndex = -1;
  }
  node->Expanded = false;
  ReIndexFrom(row);
}

int TExpandFoldIterator::FoldAll(const std::function<bool(const TVXPrjObject*)>& wanted) {
  if (!Project)
    return 0;
  TUpdateNotify scope(Project->ChangeLinks);
  SetRootExpanded();
  // Kept rows move up over the folded subtrees as the walk goes: rows before
  // write are final, rows from read on not yet looked at.
  std::vector<TVXPrjObject*>& rows = Rows.EditNodes();
  const std::size_t count = rows.size();
  std::size_t read = 0, write = 0, firstFolded = count;
  int folded = 0;
  // Moves the unread tail down over the gap and renumbers from the first folded row. When nothing
  // was folded, write equals read throughout and the rows are left as they are.
  auto close = [&] {
    if (firstFolded == count)
      return;
    const auto kept = std::copy(rows.begin() + static_cast<std::ptrdiff_t>(read), rows.end(),
                                rows.begin() + static_cast<std::ptrdiff_t>(write));
    rows.erase(kept, rows.end());
    ReIndexFrom(static_cast<int>(firstFolded));
  };
  try {
    while (read < count) {
      TVXPrjObject* node = rows[read];
      // The node goes into its final slot before the check, because CanExpandFold looks the row up
      // by the index write.
      rows[write] = node;
      if (!node->Expanded || !wanted(node) || !CanExpandFold(static_cast<int>(write))) {
        ++read;
        ++write;
        continue;
      }
      if (firstFolded == count)
        firstFolded = write;
      ++read;
      ++write;
      ++folded;
      // Rows of the folded subtree are skipped by OrderPos; nested summaries skipped with it keep
      // their own Expanded flag and are not counted. With rows A(0) B(1) b1(2) b2(3) C(4) and B a
      // summary with SubtreeCount 3, read jumps from 2 to 4, and the rows become A B C.
      if (Project->InOrder(node)) {
        const std::int32_t end = node->OrderPos + node->SubtreeCount;
        while (read < count && rows[read]->OrderPos < end)
          ++read;
        const auto& order = Project->PreorderNodes();
        for (std::int32_t i = node->OrderPos + 1; i < end; ++i)
          order[static_cast<std::size_t>(i)]->VisibleIndex = -1;
      }
      node->Expanded = false;
    }
  } catch (...) {
    // If wanted or CanExpandFold throws, the rows already processed are compacted before
    // rethrowing, so the list matches the Expanded flags changed so far.
    close();
    throw;
  }
  close();
  return folded;
}

void TExpandFoldIterator::OnTaskAdd(TVXPrjObject* node) {
  SetRootExpanded();
  // Only a node whose ancestors are all expanded gets rows, and a summary or foreign project
  // brings its visible children along.
  if (!Project || !Project->InOrder(node) || !IsVisible(node))
    return;
  std::vector<TVXPrjObject*> block{node};
  const TTaskType kind = node->GetType();
  if (kind == ttAbstractTask || kind == ttForeignProject)
    CollectVisible(node, block);
  const int at = Rows.LowerBound(node->OrderPos);
  Rows.InsertBlock(at, block);
  ReIndexFrom(at);
}

// Removed rows show nowhere: their VisibleIndex becomes -1.
void TExpandFoldIterator::OnTaskDelete(TVXPrjObject* node) {
  if (!Project || !Project->InOrder(node))
    return;
  // The range is found by OrderPos, and the rows after it are renumbered because they moved up.
  const int from = Rows.LowerBound(node->OrderPos);
  const int to = Rows.SubtreeEnd(node);
  for (int i = from; i < to; ++i)
    Rows.At(i)->VisibleIndex = -1;
  Rows.EraseRange(from, to);
  ReIndexFrom(from);
}

// ---- TObjectIterator ---------------------------------------------------------

TObjectIterator::TObjectIterator(TVXProject* project) : TIteratorBase(project) {}
TObjectIterator::~TObjectIterator() = default;

TVXPrjObject* TObjectIterator::operator[](int index) const {
  if (index < 0 || index >= List.Count())
    throw sys::ERangeError("TObjectIterator::operator []序号超出范围");
  return List.At(index);
}

TVXPrjObject* TObjectIterator::GetNextObject(TVXPrjObject* node) const {
  // Returns the next node after node's whole subtree in tree order: the next sibling of the
  // nearest ancestor-or-self that has one, or null once the root is reached.
  for (TVXPrjObject* x = node; x && x->Parent(); x = x->Parent()) {
    TVXPrjObject* p = x->Parent();
    const int at = p->ChildIndex(x);
    if (at < 0)
      return nullptr;
    if (at + 1 < p->ChildCount())
      return p->GetChild(at + 1);
  }
  return nullptr;
}

void TObjectIterator::OnTaskAdd(TVXPrjObject* node) {
  if (!Project || !Project->InOrder(node))
    return;
  std::vector<TVXPrjObject*> block = SubtreeBlock(Project, node->OrderPos, node->SubtreeCount,
                                                  [](const TVXPrjObject*) { return true; });
  List.InsertBlock(List.LowerBound(node->OrderPos), block);
}

void TObjectIterator::OnTaskDelete(TVXPrjObject* node) {
  if (!Project || !Project->InOrder(node))
    return;
  List.EraseSubtree(node);
}

// ---- TInnerObjectIterator ----------------------------------------------------

TInnerObjectIterator::TInnerObjectIterator(TVXProject* project) : TIteratorBase(project) {}
TInnerObjectIterator::~TInnerObjectIterator() = default;

TVXPrjObject* TInnerObjectIterator::operator[](int index) const {
  if (index < 0 || index >= List.Count())
    throw sys::ERangeError("TInnerObjectIterator::operator []序号超出范围");
  return List.At(index);
}

void TInnerObjectIterator::OnTaskAdd(TVXPrjObject* node) {
  // Nodes inside a foreign project are left out, whether the added node itself or its descendants.
  if (!Project || !Project->InOrder(node) || node->InForeign)
    return;
  std::vector<TVXPrjObject*> block =
      SubtreeBlock(Project, node->OrderPos, node->SubtreeCount,
                   [](const TVXPrjObject* n) { return !n->InForeign; });
  List.InsertBlock(List.LowerBound(node->OrderPos), block);
}

void TInnerObjectIterator::OnTaskDelete(TVXPrjObject* node) {
  if (!Project || !Project->InOrder(node))
    return;
  List.EraseSubtree(node);
}

// ---- TForeignTaskIterator ----------------------------------------------------

TForeignTaskIterator::TForeignTaskIterator(TVXProject* project, TVXForeignProject* foreign)
    : TIteratorBase(project), Foreign(foreign) {}
TForeignTaskIterator::~TForeignTaskIterator() = default;

int TForeignTaskIterator::Count() const { throw sys::Exception("未实现！"); }
TVXTask* TForeignTaskIterator::operator[](int) const { throw sys::Exception("未实现！"); }

} // namespace KWPrjStruct
