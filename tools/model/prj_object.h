// The nodes of a project tree: summary tasks, tasks and foreign-project nodes
// below the project root. Public operations forward to protected virtual
// operations with the suffix Impl, which each node class overrides.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/model/pointer_array.h"
#include "tools/model/prj_cale.h"
#include "tools/model/task_data.h"

namespace KWPrjStruct {

using VXFunction::PointerArray;

class TVXProject;
class TVXPrjObject;
class TVXTask;
class TVXTaskLink;
class TVXForeignProject;
class TIteratorBase;
class TTaskIterator;
class TTaskLinkIterator;
class TExpandFoldIterator;
class TObjectIterator;
class TInnerObjectIterator;
class TWbsSiblingIndex;
class TNodeList;

struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
};

class TVXPrjObject : public TTaskData {
public:
  TVXPrjObject(TVXProject* project, TVXPrjObject* parent, TPrjCale* calendar);
  ~TVXPrjObject() override;
  TVXPrjObject(const TVXPrjObject&) = delete;
  TVXPrjObject& operator=(const TVXPrjObject&) = delete;

  // The first fields end the scheduling block of TTaskData: the scheduler's
  // marks and slot. Then a line of the double-code chart's fields, and the
  // line of the outline and tree fields, which TVXTask's predecessor list
  // shares: the walks that go from node to node through the tree or the
  // links (the outline, the network chart's placement) read them with it.
  bool Calculated = false;  // placed in the scheduler's current pass
  bool Visited = false;     // peeled by the scheduler's cycle test
  bool Expanded = false;

private:
  // The node's position in the scheduler's last network (scratch of
  // TCalculator, which checks it against its own list before trusting it).
  std::int32_t CalcSlot = -1;

public:
  // Scratch fields of the chart views; the model never reads them. The
  // double-code chart's first: its layout writes them all at once.
  std::int32_t StartEventNo = 0;
  std::int32_t EndEventNo = 0;
  std::int32_t DcRow = 0;
  std::int32_t StartLinkEnds = 0;
  std::int32_t EndLinkEnds = 0;
  std::int32_t FSSuccessorCount = 0;
  bool DcPlaced = false;
  bool StartEventShared = false;
  bool EndEventShared = false;
  TRect ChartRect;  // logical chart bar

protected:
  TVXProject* FProject;

public:
  // The calendar this node counts its own work days with (not owned).
  TPrjCale* Calendar;

  std::int32_t VisibleIndex = -1;  // row in the outline iterator, -1 when not shown

private:
  // Nodes in this subtree, this node included (see the book-keeping below).
  std::int32_t SubtreeCount = 1;

public:
  std::int32_t ChartLeft = 0;  // network chart column
  std::int32_t ChartTop = 0;   // network chart row

protected:
  TVXPrjObject* FParent;

public:
  // ---- Public forwarders ------------------------------------------------
  TTaskType GetType() const { return GetTypeImpl(); }
  TVXPrjObject* GetChild(int i) { return GetChildImpl(i); }
  int ChildCount() const { return ChildCountImpl(); }
  int ChildIndex(const TVXPrjObject* node) const { return ChildIndexImpl(node); }
  TVXPrjObject* InsertChild(int i, TTaskType kind) { return InsertChildImpl(i, kind); }
  void DeleteChild(TVXPrjObject* node) { DeleteChildImpl(node); }
  void RemoveChild(TVXPrjObject* node) { RemoveChildImpl(node); }
  void Clear() { ClearImpl(); }
  void SetAllChildIsModified(TVXPrjObject* node) { AllChildIsModified(node); }
  void ClearFrontTask() { ClearFrontTaskImpl(); }
  void ClearLateTask() { ClearLateTaskImpl(); }
  void DelFrontTask(TVXTaskLink* link) { DelFrontTaskImpl(link); }
  void DelLateTask(TVXTaskLink* link) { DelLateTaskImpl(link); }

  // ---- Tree ---------------------------------------------------------------
  TVXPrjObject* Parent() const { return FParent; }
  TVXProject* Project() const { return FProject; }
  int Layer() const;
  bool IsForeign() const;
  // Preorder search of the subtree below this node (this node excluded).
  TVXPrjObject* ObjByID(const std::string& id) const;
  TVXPrjObject* ObjByCode(const std::string& code) const;
  // Preorder search below node, descending only into summary tasks.
  TVXPrjObject* GetTaskByID(TVXPrjObject* node, const std::string& id) const;
  void ResetEditStatus();
  int GetCumulateDays() override;
  // Nodes in this subtree, this node included (kept while the node is in a project's tree).
  int SubtreeSize() const { return SubtreeCount; }

  // ---- Links (tasks and foreign-project nodes answer them) ---------------
  virtual TVXTaskLink* GetFrontTask(int i);
  virtual TVXTaskLink* GetLateTask(int i);
  virtual int GetFrontTaskCount() const;
  virtual int GetLateTaskCount() const;
  virtual TVXTaskLink* AddFrontTaskImpl(const std::string& id);

  // ---- Merge and WBS ------------------------------------------------------
  virtual void Assign(TVXPrjObject* source);
  virtual void BuildChildWBS();
  std::string BuildWBS(int level, int position);
  void BuildSelfWBS();
  void ClearChildWBS();
  bool CheckExclusiveWBS(const std::string& code) const;
  void CheckWBSRule(const std::string& code) const;
  std::string FillPrefix(const std::string& code) const;
  // Level used for this node's children: depth below the project root.
  int WBSChildLevel() const;

protected:
  virtual TTaskType GetTypeImpl() const = 0;
  virtual TVXPrjObject* GetChildImpl(int i);
  virtual int ChildCountImpl() const;
  virtual TVXPrjObject* InsertChildImpl(int i, TTaskType kind);
  virtual void InsertChildObjectImpl(int i, TVXPrjObject* node);
  virtual void DeleteChildImpl(TVXPrjObject* node);
  virtual void RemoveChildImpl(TVXPrjObject* node);
  virtual void ClearImpl();
  virtual int ChildIndexImpl(const TVXPrjObject* node) const;
  virtual void DelFrontTaskImpl(TVXTaskLink* link);
  virtual void DelLateTaskImpl(TVXTaskLink* link);
  virtual void ClearFrontTaskImpl();
  virtual void ClearLateTaskImpl();
  virtual void AllChildIsModified(TVXPrjObject* node);
  virtual int ReIndexImpl(int n);
  // The list behind the child slots; null for nodes without children.
  virtual PointerArray<TVXPrjObject>* ChildList() { return nullptr; }

  // Shared by the three classes that hold children.
  TVXPrjObject* CreateChild(int i, TTaskType kind, TPrjCale* calendar,
                            PointerArray<TVXPrjObject>& children);
  void InsertExisting(int i, TVXPrjObject* node, PointerArray<TVXPrjObject>& children);
  // The child at i; raises the range error outside 0..Count-1.
  TVXPrjObject* ChildAt(const PointerArray<TVXPrjObject>& children, int i) const;
  // Detaches node from children after the project has heard of its removal.
  void DetachChild(TVXPrjObject* node, PointerArray<TVXPrjObject>& children, bool destroy);
  // DetachChild for one of children; for any other node the project only
  // renumbers the tree.
  void DetachOrReIndex(TVXPrjObject* node, PointerArray<TVXPrjObject>& children, bool destroy);
  static void OnDeleteChild(void* node);

private:
  friend class TVXProject;
  friend class TTaskData;
  friend class TTaskIterator;
  friend class TExpandFoldIterator;
  friend class TObjectIterator;
  friend class TInnerObjectIterator;
  friend class TWbsSiblingIndex;
  friend class TNodeList;
  friend class TCalculator;

  void SetParent(TVXPrjObject* parent) { FParent = parent; }

  // Book-keeping of the project, kept in step by its hubs: position in the
  // project's preorder, number of nodes in this subtree (this node included),
  // whether a foreign-project node stands among the ancestors.
  // (OrderPos and InForeign live in TTaskData, beside Index, which renumbering
  // writes in the same sweep; SubtreeCount is declared with the hot fields above.)
  std::uint64_t IdHash = 0;  // the key this node has in the project's TaskID table; 0: none
  // Lazily built index of the children's WBS codes (large child lists only).
  std::unique_ptr<TWbsSiblingIndex> WbsIndex;
};

class TVXAbstractTask : public TVXPrjObject {
public:
  TVXAbstractTask(TVXProject* project, TVXPrjObject* parent, TPrjCale* calendar);
  ~TVXAbstractTask() override;

  PointerArray<TVXPrjObject> Children;

  void Assign(TVXPrjObject* source) override;

protected:
  TTaskType GetTypeImpl() const override { return ttAbstractTask; }
  TVXPrjObject* GetChildImpl(int i) override;
  int ChildCountImpl() const override { return Children.Count(); }
  TVXPrjObject* InsertChildImpl(int i, TTaskType kind) override;
  void InsertChildObjectImpl(int i, TVXPrjObject* node) override;
  void DeleteChildImpl(TVXPrjObject* node) override;
  void RemoveChildImpl(TVXPrjObject* node) override;
  void ClearImpl() override;
  int ChildIndexImpl(const TVXPrjObject* node) const override;
  PointerArray<TVXPrjObject>* ChildList() override { return &Children; }
};

class TVXTask : public TVXPrjObject {
public:
  TVXTask(TVXProject* project, TVXPrjObject* parent, TPrjCale* calendar);
  ~TVXTask() override;

  // Links whose successor is this task (owned), in insertion order.
  PointerArray<TVXTaskLink> FrontLinks;
  // Links whose predecessor is this task (not owned), in creation order.
  PointerArray<TVXTaskLink> LateLinks;

  TVXTaskLink* GetFrontTask(int i) override;
  TVXTaskLink* GetLateTask(int i) override;
  int GetFrontTaskCount() const override { return FrontLinks.Count(); }
  int GetLateTaskCount() const override { return LateLinks.Count(); }
  // Adds a finish-to-start link from the task with this TaskID; null when none.
  TVXTaskLink* AddFrontTaskImpl(const std::string& id) override;
  // SumFFDate's free-float window, for a node SumFFDate does not pass over:
  // one outside every foreign project, as the task order lists them.
  void SumFFWindow();

  void __AddLateTask(TVXTaskLink* link) { LateLinks.Add(link); }
  void __DelLateTask(TVXTaskLink* link) { LateLinks.RemoveByItem(link); }
  void OnFrontTaskDelete(TVXTaskLink* link);
  // Merges the source's predecessor links into this task's, by predecessor TaskID.
  void AssignLink(TVXTask* source);

  void Assign(TVXPrjObject* source) override;

protected:
  TTaskType GetTypeImpl() const override { return ttTask; }
  void DelFrontTaskImpl(TVXTaskLink* link) override;
  void DelLateTaskImpl(TVXTaskLink* link) override;
  void ClearFrontTaskImpl() override;
  void ClearLateTaskImpl() override;

private:
  static void FrontLinkDeleter(void* link);
  TVXTask* FindPredecessor(const std::string& id) const;
  TVXTaskLink* NewLink(TVXTask* predecessor, int position);
};

class TVXForeignProject : public TVXTask {
public:
  TVXForeignProject(TVXProject* project, TVXPrjObject* parent, TPrjCale* calendar);
  ~TVXForeignProject() override;

  TPrjCale OwnCalendar;  // the calendar of the foreign project's tasks
  PointerArray<TVXPrjObject> Children;
  bool ForeignLoaded = false;

  void Assign(TVXPrjObject* source) override;

protected:
  TTaskType GetTypeImpl() const override { return ttForeignProject; }
  TVXPrjObject* GetChildImpl(int i) override;
  int ChildCountImpl() const override { return Children.Count(); }
  TVXPrjObject* InsertChildImpl(int i, TTaskType kind) override;
  void InsertChildObjectImpl(int i, TVXPrjObject* node) override;
  void DeleteChildImpl(TVXPrjObject* node) override;
  void RemoveChildImpl(TVXPrjObject* node) override;
  void ClearImpl() override;
  int ChildIndexImpl(const TVXPrjObject* node) const override;
  int ReIndexImpl(int n) override;
  PointerArray<TVXPrjObject>* ChildList() override { return &Children; }
};

} // namespace KWPrjStruct
