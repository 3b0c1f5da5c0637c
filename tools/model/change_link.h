// Observers of a project. Each view owns a subclass of TVXPrjDataChangeLink,
// binds it to the project it shows and redraws in the notifications. The
// model sends only BeginUpdate/EndUpdate, AfterTaskAdd, BeforeTaskDelete /
// AfterTaskDelete and SetSelect; changes of task data and of links are not
// announced, so views redraw on EndUpdate.
#pragma once

#include "tools/model/pointer_array.h"

namespace KWPrjStruct {

class TVXProject;
class TVXPrjObject;
class TVXTaskLink;

class TVXPrjDataChangeLink {
public:
  // Binds through the base Bind when project is not null.
  explicit TVXPrjDataChangeLink(TVXProject* project = nullptr);
  virtual ~TVXPrjDataChangeLink();
  TVXPrjDataChangeLink(const TVXPrjDataChangeLink&) = delete;
  TVXPrjDataChangeLink& operator=(const TVXPrjDataChangeLink&) = delete;

  virtual void NoBind();
  virtual void Bind();

  virtual void BeforeProjectChange() {}
  virtual void AfterProjectChange() {}
  virtual void BeforeTaskChange(TVXPrjObject*) {}
  virtual void AfterTaskChange(TVXPrjObject*) {}
  virtual void BeforeTaskDelete(TVXPrjObject*) {}
  virtual void AfterTaskDelete() {}
  virtual void AfterTaskAdd(TVXPrjObject*) {}
  virtual void BeforeTaskLinkChange(TVXTaskLink*) {}
  virtual void AfterTaskLinkChange(TVXTaskLink*) {}
  virtual void BeforeTaskLinkDelete(TVXTaskLink*) {}
  virtual void AfterTaskLinkAdd(TVXTaskLink*) {}
  // Called in matching pairs around every compound change; scopes nest.
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}
  virtual void SetSelect(TVXPrjObject* /*newNode*/, TVXPrjObject* /*oldNode*/) {}

  // NoBind, store, Bind: rebinding to the same project moves this observer
  // to the end of the list.
  void SetProject(TVXProject* project);
  TVXProject* GetProject() const { return Project; }

protected:
  TVXProject* Project;

private:
  friend class TVXProject;
  void BaseBind();
  void BaseNoBind();
  void Detach() { Project = nullptr; }  // the project is being destroyed
};

using TChangeLinks = VXFunction::PointerArray<TVXPrjDataChangeLink>;

// Calls fn on every observer in binding order. The walk goes over a snapshot
// and skips observers that unbound in the meantime, so an observer may unbind
// itself (or another) from inside a notification.
template <class Fn>
void ForEachObserver(TChangeLinks& links, Fn fn) {
  if (links.Count() == 0)
    return;
  VXFunction::StackArray<TVXPrjDataChangeLink*, 16> snapshot(links.Count());
  const int n = links.Count();
  for (int i = 0; i < n; ++i)
    snapshot[i] = links[i];
  for (int i = 0; i < n; ++i)
    if (links.IndexOf(snapshot[i]) >= 0)
      fn(snapshot[i]);
}

// BeginUpdate on every observer now, EndUpdate when the scope ends, whichever
// way it ends. Never throws from its destructor.
class TUpdateNotify {
public:
  explicit TUpdateNotify(TChangeLinks& links);
  ~TUpdateNotify();
  TUpdateNotify(const TUpdateNotify&) = delete;
  TUpdateNotify& operator=(const TUpdateNotify&) = delete;

private:
  TChangeLinks& Links;
};

// AfterTaskAdd is sent by Commit only, after the addition has succeeded.
class TTaskAddNotify {
public:
  explicit TTaskAddNotify(TChangeLinks& links) : Links(links) {}
  TTaskAddNotify(const TTaskAddNotify&) = delete;
  TTaskAddNotify& operator=(const TTaskAddNotify&) = delete;

  void SetTask(TVXPrjObject* node) { Node = node; }
  // Raises "在TTaskAddNotify中程序错误，没有设定任务" when no node was set.
  void Commit();

private:
  TChangeLinks& Links;
  TVXPrjObject* Node = nullptr;
};

// BeforeTaskDelete now, AfterTaskDelete when the scope ends (on every path).
class TTaskDeleteNotify {
public:
  TTaskDeleteNotify(TChangeLinks& links, TVXPrjObject* node);
  ~TTaskDeleteNotify();
  TTaskDeleteNotify(const TTaskDeleteNotify&) = delete;
  TTaskDeleteNotify& operator=(const TTaskDeleteNotify&) = delete;

private:
  TChangeLinks& Links;
  TVXPrjObject* Node;
};

} // namespace KWPrjStruct
