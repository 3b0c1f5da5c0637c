/*
 * Connects observers to a project's ChangeLinks list and sends them notifications through scope
 * objects. TUpdateNotify pairs BeginUpdate at construction with EndUpdate at destruction, and
 * TTaskDeleteNotify pairs BeforeTaskDelete with AfterTaskDelete the same way. TTaskAddNotify sends
 * AfterTaskAdd only when Commit runs. Every walk goes through ForEachObserver in binding order,
 * and both destructor halves go through NotifyQuietly, so an observer's exception there is logged
 * and the remaining observers are still called.
 */
#include "tools/model/change_link.h"

#include <exception>
#include <string>

#include "platform/base/debug_output.h"
#include "platform/base/exception.h"
#include "tools/model/project.h"

namespace KWPrjStruct {

namespace {
// Scope objects end inside destructors: an observer's exception is written
// to the debug log instead of escaping (which would end the program), and the
// observers after it still hear the notification.
template <class Fn>
void NotifyQuietly(const char* where, TChangeLinks& links, Fn fn) noexcept {
  // The outer handler covers failures of the walk itself, outside any single observer's call.
  try {
    ForEachObserver(links, [&](TVXPrjDataChangeLink* observer) {
      try {
        fn(observer);
      } catch (const std::exception& e) {
        sys::OutputDebugString(std::string(where) + " - Exception: " + e.what());
      } catch (...) {
        sys::OutputDebugString(std::string(where) + " - Exception");
      }
    });
  } catch (...) {
    sys::OutputDebugString(std::string(where) + " - Exception");
  }
}
} // namespace

TVXPrjDataChangeLink::TVXPrjDataChangeLink(TVXProject* project) : Project(project) { BaseBind(); }

// Calls the non-virtual BaseNoBind because, while the base destructor runs, a subclass's NoBind
// override can no longer be reached.
TVXPrjDataChangeLink::~TVXPrjDataChangeLink() { BaseNoBind(); }

void TVXPrjDataChangeLink::BaseBind() {
  if (Project)
    Project->ChangeLinks.Add(this);
}

void TVXPrjDataChangeLink::BaseNoBind() {
  if (Project)
    Project->ChangeLinks.RemoveByItem(this);
}

void TVXPrjDataChangeLink::NoBind() { BaseNoBind(); }
void TVXPrjDataChangeLink::Bind() { BaseBind(); }

void TVXPrjDataChangeLink::SetProject(TVXProject* project) {
  // Unbinding has to happen before Project is overwritten, since BaseNoBind removes this from the
  // old project's list.
  NoBind();
  Project = project;
  Bind();
}

TUpdateNotify::TUpdateNotify(TChangeLinks& links) : Links(links) {
  ForEachObserver(Links, [](TVXPrjDataChangeLink* o) { o->BeginUpdate(); });
}

TUpdateNotify::~TUpdateNotify() {
  NotifyQuietly("TUpdateNotify::~TUpdateNotify()", Links,
                [](TVXPrjDataChangeLink* o) { o->EndUpdate(); });
}

void TTaskAddNotify::Commit() {
  // Fails before any observer is called, so no observer hears of an addition without a node.
  if (!Node)
    throw sys::Exception("在TTaskAddNotify中程序错误，没有设定任务");
  TVXPrjObject* node = Node;
  ForEachObserver(Links, [node](TVXPrjDataChangeLink* o) { o->AfterTaskAdd(node); });
}

TTaskDeleteNotify::TTaskDeleteNotify(TChangeLinks& links, TVXPrjObject* node)
    : Links(links), Node(node) {
  ForEachObserver(Links, [node](TVXPrjDataChangeLink* o) { o->BeforeTaskDelete(node); });
}

TTaskDeleteNotify::~TTaskDeleteNotify() {
  NotifyQuietly("TTaskDeleteNotify::~TTaskDeleteNotify()", Links,
                [](TVXPrjDataChangeLink* o) { o->AfterTaskDelete(); });
}

} // namespace KWPrjStruct
