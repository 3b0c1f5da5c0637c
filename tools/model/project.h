// The project root: owner of the top-level nodes, the work calendar, the
// iterators, the observers, the WBS rules, the scheduler, the selection and the
// edit-tracking logs. Every structural change passes through its hubs
// (OnTaskAdd, OnTaskDelete, OnTaskLinkAdd, OnTaskLinkDelete).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/string_list.h"
#include "tools/model/change_link.h"
#include "tools/model/iterators.h"
#include "tools/model/pointer_array.h"
#include "tools/model/prj_cale.h"
#include "tools/model/prj_object.h"
#include "tools/model/task_id_table.h"
#include "tools/model/task_link.h"
#include "tools/model/wbs_rule.h"

namespace KWPrjStruct {

// The scheduler lives in tools/model/calculator.h. The project creates it in
// its constructor as `new TCalculator(this)`, owns it, and reaches it only
// through `int TCalculator::Calculate()` and `bool TCalculator::IsCyclic()`.
class TCalculator;
struct TCalculatorDeleter {
  void operator()(TCalculator* calculator) const;
};

class TVXProject : public TVXPrjObject {
public:
  TVXProject();
  ~TVXProject() override;

  std::string CalendarType;
  std::string PrjType;
  std::unique_ptr<TCalculator, TCalculatorDeleter> Calculator;
  bool LockWBS = false;
  TPrjCale Calendar;  // the root's and every own node's Calendar points here
  TChangeLinks ChangeLinks;
  PointerArray<TVXPrjObject> Children;
  PointerArray<TIteratorBase> Iterators;
  std::unique_ptr<sys::TStringList> DeletedTasks;  // TaskIDs, exact match
  TVXPrjObject* Selected = nullptr;
  bool NeedEditStatus = false;
  TTaskIterator TaskIterator;
  TTaskLinkIterator TaskLinkIterator;
  TExpandFoldIterator ExpandFoldIterator;
  TObjectIterator ObjectIterator;
  TInnerObjectIterator InnerObjectIterator;
  PointerArray<TVXPrjObject> Selection;
  double WorkLoadMargin = 5.0;
  TVXDeletedTaskLinks DeletedTaskLinks;
  std::string ExtraText1;  // carried for the module libraries, unused here
  std::string ExtraText2;
  TDateTime ExtraDate1 = 0;
  TDateTime ExtraDate2 = 0;
  TDateTime ExtraDate3 = 0;
  TDateTime ExtraDate4 = 0;
  PointerArray<TWBSRule> WBSRules;  // owned, index = level
  std::string WBSPrefix;
  std::function<void(TVXProject*)> OnRequestUpdate;
  std::function<void(TVXProject*, TVXForeignProject*)> OnLoadForeignData;

  // ---- Hubs ---------------------------------------------------------------
  void OnTaskAdd(TVXPrjObject* node);
  void OnTaskDelete(TVXPrjObject* node);
  void OnTaskLinkAdd(TVXTaskLink* link);
  void OnTaskLinkDelete(TVXTaskLink* link);

  // Preorder numbering of the whole tree (Index), root excluded.
  void ReIndex();
  void BeginUpdate();
  void EndUpdate();

  // ---- Editing operations (arguments are node Index values) ---------------
  TVXPrjObject* MoveTask(int oldIndex, int newIndex);
  TVXPrjObject* AddChildTask(int childIndex, int parentIndex);
  TVXPrjObject* AddAbstractWidthSelection();
  void CheckNoChildAbstract();

  // ---- Selection and lookup ---------------------------------------------
  void SetSelected(TVXPrjObject* node);
  // First schedulable node (task or foreign-project node of the own tree) in
  // tree order with this TaskID. Keep TaskIDs current through SetTaskID.
  TVXTask* TaskByID(const std::string& id) const;

  // ---- Edit tracking ------------------------------------------------------
  void SetNeedEditStatus(bool value);
  void UpdateEditStatus();

  // ---- Other operations ---------------------------------------------------
  void SetCalendarType(const std::string& text) { CalendarType = text; }
  void SetPrjType(const std::string& text) { PrjType = text; }
  // The scheduler's result inside an update scope; -1 without a scheduler.
  int Calculate();
  bool IsCyclic();
  std::string CreateNewTaskCode();
  void RequestUpdate();
  void LoadForeignData(TVXForeignProject* node);
  TDateTime GetStateDate();
  const TWBSRule& GetWBSRule(int level) const;
  void BuildChildWBS() override;
  void AddIterator(TIteratorBase* iterator) { Iterators.Add(iterator); }
  void DeleteIterator(TIteratorBase* iterator) { Iterators.RemoveByItem(iterator); }
  void Assign(TVXPrjObject* source) override;

  // Clock of CreateNewTaskCode: milliseconds since start (wraps at 32 bits).
  // Tests install their own; an empty function restores the steady clock.
  static void SetTickSource(std::function<std::uint32_t()> source);

  // Nodes of the whole tree in preorder (foreign subtrees included).
  const std::vector<TVXPrjObject*>& PreorderNodes() const { return Order; }

protected:
  TTaskType GetTypeImpl() const override { return ttProject; }
  TVXPrjObject* GetChildImpl(int i) override;
  int ChildCountImpl() const override { return Children.Count(); }
  TVXPrjObject* InsertChildImpl(int i, TTaskType kind) override;
  void InsertChildObjectImpl(int i, TVXPrjObject* node) override;
  void DeleteChildImpl(TVXPrjObject* node) override;
  void RemoveChildImpl(TVXPrjObject* node) override;
  void ClearImpl() override;
  int ChildIndexImpl(const TVXPrjObject* node) const override;
  PointerArray<TVXPrjObject>* ChildList() override { return &Children; }

private:
  friend class TVXPrjObject;
  friend class TTaskData;
  friend class TTaskIterator;
  friend class TExpandFoldIterator;
  friend class TObjectIterator;
  friend class TInnerObjectIterator;
  friend class TVXTask;
  friend class TVXAbstractTask;
  friend class TVXForeignProject;

  // Preorder book-keeping behind Index, the iterators' bisection and TaskByID.
  bool EnterOrder(TVXPrjObject* node);
  // leaving, when given, receives the subtree's nodes in preorder, marked for
  // DestroyDetached.
  void LeaveOrder(TVXPrjObject* node, bool renumber = true,
                  std::vector<TVXPrjObject*>* leaving = nullptr);
  // A summary or foreign node drops its children without announcing them:
  // the iterators and the book-keeping still let go of them.
  void ForgetChildren(TVXPrjObject* parent);
  // Destroys a subtree that has left the order (the root still in its
  // parent's list), announcing every link exactly as destroying its nodes one
  // by one would. nodes: the subtree in preorder, as LeaveOrder gave it, or
  // empty for a subtree that was not in the order.
  void DestroyDetached(TVXPrjObject* root, std::vector<TVXPrjObject*> nodes);
  // Destroys every node, as Clear and the destructor do, the same way: the
  // top-level subtrees one after the other, as the child list would.
  void DestroyChildren();
  // The sweeps behind both: nodes holds whole subtrees in preorder, each
  // node marked doomed.
  void DestroyDoomed(const std::vector<TVXPrjObject*>& nodes);
  void Renumber(int fromPos);
  bool InOrder(const TVXPrjObject* node) const;
  void IndexTaskID(TVXPrjObject* node);
  void UnindexTaskID(TVXPrjObject* node);
  void TaskIDChanged(TVXPrjObject* node, const std::string& oldId);
  void DropFromSelection(TVXPrjObject* node);
  // A node destroyed outside the tree operations leaves the selection silently.
  void ForgetSelected(TVXPrjObject* node);
  TVXPrjObject* FindOwnByIndex(int index) const;
  bool IsBuiltIn(const TIteratorBase* iterator) const;
  static void MarkSubtree(std::vector<TVXPrjObject*>& block, std::size_t first, bool inForeign);
  void RemoveDeletedTaskEntry(const std::string& id);
  void PurgeLogsOfExisting();
  static bool IsSchedulable(const TVXPrjObject* node);

  std::vector<TVXPrjObject*> Order;
  // Schedulable nodes by the hash of their TaskID; hits are checked against the field.
  TTaskIdTable TasksById;
  bool Destroying = false;
  bool QuietLogs = false;  // while the tree is cleared: nothing is logged
};

} // namespace KWPrjStruct
