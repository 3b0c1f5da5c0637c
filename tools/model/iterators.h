// Iterators: flat, ordered lists of the nodes (or links) of one project that
// the project keeps up to date while the tree changes, so that the scheduler,
// the charts and the grids walk a project by index.
//
// Node lists are kept in tree order (preorder). The project numbers every node
// by its preorder position, so an insertion or deletion finds its place by
// bisection and moves a whole subtree as one block.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/model/task_data.h"

namespace KWPrjStruct {

class TVXProject;
class TVXPrjObject;
class TVXTask;
class TVXTaskLink;
class TVXForeignProject;

class TIteratorBase {
public:
  // Registers with the project (appends to its Iterators).
  explicit TIteratorBase(TVXProject* project);
  // Unregisters, unless the project has been destroyed first.
  virtual ~TIteratorBase();
  TIteratorBase(const TIteratorBase&) = delete;
  TIteratorBase& operator=(const TIteratorBase&) = delete;

  virtual void OnTaskAdd(TVXPrjObject* node) = 0;
  virtual void OnTaskDelete(TVXPrjObject* node) = 0;
  virtual void OnTaskLinkAdd(TVXTaskLink* link) = 0;
  virtual void OnTaskLinkDelete(TVXTaskLink* link) = 0;
  virtual void OnClear() = 0;

  // Null once the project has been destroyed.
  TVXProject* GetProject() const { return Project; }

protected:
  TVXProject* Project;

private:
  friend class TVXProject;
  void Detach() { Project = nullptr; }
};

// A tree-ordered list of nodes, shared by the node iterators.
class TNodeList {
public:
  int Count() const { return static_cast<int>(Items.size()); }
  TVXPrjObject* At(int i) const { return Items[static_cast<std::size_t>(i)]; }
  // Position of node (by its preorder number), -1 when absent.
  int Find(const TVXPrjObject* node) const;
  // First position whose node lies at or after preorder position pos.
  int LowerBound(std::int32_t pos) const;
  void InsertBlock(int at, const std::vector<TVXPrjObject*>& nodes);
  void EraseRange(int from, int to);
  // The position just after the listed nodes of node's subtree.
  int SubtreeEnd(const TVXPrjObject* node) const;
  // Takes out the listed nodes of node's subtree.
  void EraseSubtree(const TVXPrjObject* node);
  void Clear() { Items.clear(); }
  const std::vector<TVXPrjObject*>& Nodes() const { return Items; }
  // For edits that move many rows in one pass; the order must stay preorder.
  std::vector<TVXPrjObject*>& EditNodes() { return Items; }

private:
  std::vector<TVXPrjObject*> Items;
};

class TTaskIterator : public TIteratorBase {
public:
  explicit TTaskIterator(TVXProject* project);
  ~TTaskIterator() override;

  int Count() const { return List.Count(); }
  // Raises a range error outside 0..Count-1.
  TVXTask* operator[](int index) const;
  // The tasks in order (each a TVXTask), for walks over all of them.
  const std::vector<TVXPrjObject*>& Nodes() const { return List.Nodes(); }
  int TaskIndexOf(const TVXPrjObject* task) const;

  // The node itself for a task or foreign-project node (null inside a foreign
  // project); for a summary its first such descendant.
  TVXTask* GetChildTask(TVXPrjObject* node) const;
  // The first listed-kind node after the node's subtree.
  TVXTask* GetNextTask(TVXPrjObject* node) const;

  void OnTaskAdd(TVXPrjObject* node) override;
  void OnTaskDelete(TVXPrjObject* node) override;
  void OnTaskLinkAdd(TVXTaskLink*) override {}
  void OnTaskLinkDelete(TVXTaskLink*) override {}
  void OnClear() override { List.Clear(); }

private:
  TNodeList List;
};

class TTaskLinkIterator : public TIteratorBase {
public:
  explicit TTaskLinkIterator(TVXProject* project);
  ~TTaskLinkIterator() override;

  // Inline: the charts read every link by index in their layout passes.
  int Count() const {
    if (!Deleted.empty())
      Compact();
    return static_cast<int>(Links.size());
  }
  TVXTaskLink* operator[](int index) const {
    if (!Deleted.empty())
      Compact();
    if (index < 0 || index >= static_cast<int>(Links.size()))
      ThrowIndexOutOfRange();
    return Links[static_cast<std::size_t>(index)];
  }

  void OnTaskAdd(TVXPrjObject*) override {}
  void OnTaskDelete(TVXPrjObject*) override {}
  void OnTaskLinkAdd(TVXTaskLink* link) override;
  void OnTaskLinkDelete(TVXTaskLink* link) override;
  void OnClear() override;

private:
  // Deleted links are noted by serial and taken out by the next read in one
  // pass, so deleting a subtree with many links costs one compaction.
  void Compact() const;
  [[noreturn]] static void ThrowIndexOutOfRange();
  mutable std::vector<TVXTaskLink*> Links;
  mutable std::vector<std::uint64_t> Serials;    // ascending, parallel to Links
  mutable std::vector<std::uint64_t> Deleted;    // serials of deleted links
};

class TExpandFoldIterator : public TIteratorBase {
public:
  explicit TExpandFoldIterator(TVXProject* project);
  ~TExpandFoldIterator() override;

  int Count() const { return Rows.Count(); }
  TVXPrjObject* operator[](int row) const;
  // The rows in order, for walks over all of them.
  const std::vector<TVXPrjObject*>& Nodes() const { return Rows.Nodes(); }

  void Expand(int row);
  void Expand(TVXPrjObject* node);
  void Fold(int row);
  // Folds, from the first row down, every expanded row that can fold and that
  // wanted accepts: the rows and expand states that calling Fold on each from
  // the top would leave (rows inside a folded one are passed over and keep
  // their expand state), in one pass over the rows and one renumbering, in
  // one update scope. Rows folded before wanted or a type check throws stay
  // folded. Returns the number of rows folded.
  int FoldAll(const std::function<bool(const TVXPrjObject*)>& wanted);
  bool CanExpandFold(int row);
  bool IsVisible(const TVXPrjObject* node) const;
  // Inserts the visible children of node at row pos; returns the next free row.
  int ExpandChild(TVXPrjObject* node, int pos);
  int ReIndex();

  void OnTaskAdd(TVXPrjObject* node) override;
  void OnTaskDelete(TVXPrjObject* node) override;
  void OnTaskLinkAdd(TVXTaskLink*) override {}
  void OnTaskLinkDelete(TVXTaskLink*) override {}
  void OnClear() override { Rows.Clear(); }

private:
  void CollectVisible(TVXPrjObject* node, std::vector<TVXPrjObject*>& out) const;
  void ReIndexFrom(int row);
  void SetRootExpanded();
  TNodeList Rows;
};

class TObjectIterator : public TIteratorBase {
public:
  explicit TObjectIterator(TVXProject* project);
  ~TObjectIterator() override;

  int Count() const { return List.Count(); }
  TVXPrjObject* operator[](int index) const;
  // The node that follows node's subtree; null at the end of the tree.
  TVXPrjObject* GetNextObject(TVXPrjObject* node) const;

  void OnTaskAdd(TVXPrjObject* node) override;
  void OnTaskDelete(TVXPrjObject* node) override;
  void OnTaskLinkAdd(TVXTaskLink*) override {}
  void OnTaskLinkDelete(TVXTaskLink*) override {}
  void OnClear() override { List.Clear(); }

protected:
  TNodeList List;
};

// As TObjectIterator, without the nodes that lie inside a foreign project.
class TInnerObjectIterator : public TIteratorBase {
public:
  explicit TInnerObjectIterator(TVXProject* project);
  ~TInnerObjectIterator() override;

  int Count() const { return List.Count(); }
  // Raises a range error outside 0..Count-1.
  TVXPrjObject* operator[](int index) const;

  void OnTaskAdd(TVXPrjObject* node) override;
  void OnTaskDelete(TVXPrjObject* node) override;
  void OnTaskLinkAdd(TVXTaskLink*) override {}
  void OnTaskLinkDelete(TVXTaskLink*) override {}
  void OnClear() override { List.Clear(); }

private:
  TNodeList List;
};

class TForeignTaskIterator : public TIteratorBase {
public:
  TForeignTaskIterator(TVXProject* project, TVXForeignProject* foreign);
  ~TForeignTaskIterator() override;

  // Both raise "未实现！".
  int Count() const;
  TVXTask* operator[](int index) const;

  void OnTaskAdd(TVXPrjObject*) override {}
  void OnTaskDelete(TVXPrjObject*) override {}
  void OnTaskLinkAdd(TVXTaskLink*) override {}
  void OnTaskLinkDelete(TVXTaskLink*) override {}
  void OnClear() override {}

  TVXForeignProject* Foreign;
};

} // namespace KWPrjStruct
