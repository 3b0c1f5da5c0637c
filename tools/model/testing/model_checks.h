// Checks of the invariants that the project keeps under every edit, written
// from first principles (a plain walk of the tree), for the model's tests.
#pragma once

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/model/project.h"

namespace KWPrjStruct::testing {

// Appends only the descendants, in preorder; the node passed in is not added, so the project root
// is never in the list.
inline void Preorder(TVXPrjObject* node, std::vector<TVXPrjObject*>& out) {
  for (int i = 0; i < node->ChildCount(); ++i) {
    TVXPrjObject* c = node->GetChild(i);
    out.push_back(c);
    Preorder(c, out);
  }
}

// A node counts as shown when every ancestor, including the root, is expanded; the node's own
// Expanded flag plays no part.
inline bool ShownInOutline(const TVXPrjObject* node) {
  for (const TVXPrjObject* p = node->Parent(); p; p = p->Parent())
    if (!p->Expanded)
      return false;
  return true;
}

// Empty when every invariant holds; otherwise the first broken one.
inline std::string CheckInvariants(TVXProject& project) {
  std::ostringstream err;
  std::vector<TVXPrjObject*> all;
  Preorder(&project, all);

  // Compares an iterator with the expected list, by count and then by pointer at each position.
  // The first mismatch is written to err and the call returns false.
  auto same = [&](const char* what, const std::vector<TVXPrjObject*>& want, auto& it) {
    if (it.Count() != static_cast<int>(want.size())) {
      err << what << ": count " << it.Count() << " want " << want.size();
      return false;
    }
    for (int i = 0; i < it.Count(); ++i)
      if (static_cast<TVXPrjObject*>(it[i]) != want[static_cast<std::size_t>(i)]) {
        err << what << ": entry " << i << " out of tree order";
        return false;
      }
    return true;
  };

  // ObjectIterator must list every node in preorder, foreign ones included.
  if (!same("ObjectIterator", all, project.ObjectIterator))
    return err.str();
  std::vector<TVXPrjObject*> inner, tasks, rows;
  // Expected lists: inner holds the non-foreign nodes, tasks holds the non-foreign ttTask and
  // ttForeignProject nodes, and rows holds the shown nodes.
  for (TVXPrjObject* n : all) {
    if (!n->IsForeign())
      inner.push_back(n);
    const TTaskType k = n->GetType();
    if ((k == ttTask || k == ttForeignProject) && !n->IsForeign())
      tasks.push_back(n);
    if (ShownInOutline(n))
      rows.push_back(n);
  }
  if (!same("InnerObjectIterator", inner, project.InnerObjectIterator) ||
      !same("TaskIterator", tasks, project.TaskIterator) ||
      !same("ExpandFoldIterator", rows, project.ExpandFoldIterator))
    return err.str();

  // Index: preorder number of the own nodes, foreign subtrees not numbered.
  int number = 0;
  // Example: with the preorder A, foreign F, B, the check wants A = 0 and B = 1; F is not checked.
  for (TVXPrjObject* n : inner) {
    if (n->Index != number) {
      err << "Index of " << n->TaskID << " is " << n->Index << " want " << number;
      return err.str();
    }
    ++number;
  }
  for (std::size_t r = 0; r < rows.size(); ++r)
    if (rows[r]->VisibleIndex != static_cast<int>(r)) {
      err << "VisibleIndex of row " << r << " is " << rows[r]->VisibleIndex;
      return err.str();
    }
  // Every hidden node must carry -1.
  for (TVXPrjObject* n : all)
    if (!ShownInOutline(n) && n->VisibleIndex != -1) {
      err << "hidden node " << n->TaskID << " has VisibleIndex " << n->VisibleIndex;
      return err.str();
    }

  // Parents, links and the link iterator.
  std::set<TVXTaskLink*> links;
  std::set<TVXPrjObject*> inTree(all.begin(), all.end());
  for (TVXPrjObject* n : all) {
    TVXPrjObject* p = n->Parent();
    // A negative ChildIndex means the parent does not list the node.
    if (!p || p->ChildIndex(n) < 0) {
      err << "parent of " << n->TaskID << " does not hold it";
      return err.str();
    }
    const TTaskType k = n->GetType();
    if (k != ttTask && k != ttForeignProject)
      continue;
    auto* t = static_cast<TVXTask*>(n);
    for (TVXTaskLink* l : t->FrontLinks) {
      links.insert(l);
      // Each front link must point back to t, its predecessor must be in the tree, and it must
      // appear exactly once in the predecessor's LateLinks.
      if (l->Task != t || !inTree.count(l->FrontTask) ||
          std::count(l->FrontTask->LateLinks.begin(), l->FrontTask->LateLinks.end(), l) != 1) {
        err << "link into " << t->TaskID << " is not in both lists";
        return err.str();
      }
    }
    for (TVXTaskLink* l : t->LateLinks)
      if (l->FrontTask != t || !inTree.count(l->Task)) {
        err << "successor link of " << t->TaskID << " dangles";
        return err.str();
      }
  }
  // Equal counts, entries all in the set and strictly rising serials rule out duplicates, so the
  // iterator must hold exactly the front links, in creation order.
  if (project.TaskLinkIterator.Count() != static_cast<int>(links.size())) {
    err << "TaskLinkIterator count " << project.TaskLinkIterator.Count() << " want "
        << links.size();
    return err.str();
  }
  for (int i = 0; i < project.TaskLinkIterator.Count(); ++i) {
    TVXTaskLink* l = project.TaskLinkIterator[i];
    if (!links.count(l) || (i > 0 && project.TaskLinkIterator[i - 1]->Serial() >= l->Serial())) {
      err << "TaskLinkIterator entry " << i << " unknown or out of order";
      return err.str();
    }
  }

  // Lookup and selection.
  std::set<std::string> seen;
  for (TVXPrjObject* n : tasks)
    if (!n->TaskID.empty() && seen.insert(n->TaskID).second && project.TaskByID(n->TaskID) != n) {
      err << "TaskByID(" << n->TaskID << ") misses";
      return err.str();
    }
  // Selected and every Selection entry must be nodes of the tree.
  if (project.Selected && !inTree.count(project.Selected))
    return "Selected is not in the tree";
  for (TVXPrjObject* s : project.Selection)
    if (!s || !inTree.count(s))
      return "Selection holds a node that is not in the tree";
  return std::string();
}

} // namespace KWPrjStruct::testing
