/*
 * Opens windows from module libraries after checking login and rights, keeps a registry from
 * module code to the live windows opened for it, and closes them all on logout. OpenModuleByCode
 * and OpenModuleByWindow look up the module, then go through OpenModule, which turns exceptions
 * into message boxes. OpenModule calls Open, which reuses a modeless window or loads the library,
 * calls its entry and then registers the form and shows it. Entries hold a QPointer, so Prune,
 * FindForm and Unregister pass over forms destroyed behind the core's back. CloseAll, ShowModal
 * and Free share inModalLoop_, freeAfterLoop_ and released_, so a form inside a running modal loop
 * is released only after ShowModalEx returns.
 */
#include "core/client/module_windows.h"

#include <QWidget>

#include <algorithm>
#include <utility>

#include "core/client/client_mgr.h"
#include "core/client/modal_chain.h"
#include "core/runtime/module_side.h"
#include "platform/base/environment.h"
#include "platform/base/exception.h"
#include "platform/vcl/forms.h"
#include "platform/win/activation.h"

namespace {

constexpr const char* kCaption = "系统提示";

void Box(const std::string& text) { vcl::MessageBox(text, kCaption, vcl::MB_OK | vcl::MB_ICONERROR); }

// The library entry reports failure with either a null pointer or the all-ones pointer value; both
// mean no form was made.
bool Failed(const vcl::TCustomForm* form) {
  return form == nullptr || form == reinterpret_cast<const vcl::TCustomForm*>(static_cast<intptr_t>(-1));
}

} // namespace

TvxModuleWindows::TvxModuleWindows(win::HWND application, std::function<void(win::HWND)> activated)
    : application_(application), activated_(std::move(activated)) {}

// CloseAll runs first, so forms in the registry are also handed to released_ before this loop
// deletes those still alive.
TvxModuleWindows::~TvxModuleWindows() {
  CloseAll();
  // The event loop will not come back for these: free them now.
  for (Entry& entry : released_)
    if (entry.Alive)
      delete entry.Form;
}

void TvxModuleWindows::SetSysParams(const std::string& params) {
  // SysParams takes the same lock, so a reader on the GUI thread never sees a half-assigned
  // string.
  std::lock_guard lock(sysParamsMutex_);
  sysParams_ = params;
}

std::string TvxModuleWindows::SysParams() const {
  std::lock_guard lock(sysParamsMutex_);
  return sysParams_;
}

// For example, with "aé" (bytes 61 C3 A9) and max 2, text[2] is the continuation byte A9, so end
// goes back to 1 and the result is "a".
std::string TvxModuleWindows::CutText(const std::string& text, std::size_t max) {
  if (text.size() <= max)
    return text;
  std::size_t end = max;
  // Back over continuation bytes to the start of the character cut through.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

void TvxModuleWindows::OpenModuleByCode(int32_t moduleCode, const std::string& param, bool modal, bool edit) {
  // A missing ModuleMgr is treated like an unknown code and throws.
  const auto module = ModuleMgr ? ModuleMgr->GetModule(moduleCode) : nullptr;
  if (!module)
    throw sys::Exception("没有编号为[" + std::to_string(moduleCode) + "]的模块信息!");
  OpenModule(*module, param, modal, edit);
}

void TvxModuleWindows::OpenModuleByWindow(int32_t windowCode, const std::string& param) {
  const auto module = ModuleMgr ? ModuleMgr->GetModuleByWindow(windowCode) : nullptr;
  if (!module)
    throw sys::Exception("没有编号为[" + std::to_string(windowCode) + "]的窗体信息!");
  OpenModule(*module, param, true, false);
}

void TvxModuleWindows::OpenModule(const TvxModuleInfo& module, const std::string& param, bool modal, bool) {
  // The login check sits outside the try, so its exception reaches the caller and is not shown in
  // a box.
  if (!ClientMgr || !ModuleMgr)
    return;
  if (!ClientMgr->IsLoggedIn())
    throw sys::Exception("增强工具尚未登录服务");
  try {
    // Copies: the library's wait and the modal loop run nested message
    // loops, during which the caller's request may go.
    Open(TvxModuleInfo(module), std::string(param), modal);
  } catch (const sys::Exception& e) {
    Box(e.message());
  } catch (...) {
    Box("未知错误");
  }
}

void TvxModuleWindows::Open(const TvxModuleInfo& module, const std::string& param, bool modal) {
  if (module.ModuleRight.empty()) {
    Box("没有模块[" + module.ModuleCaption + "]操作权限");
    return;
  }
  // Only modeless opens reuse a window; a modal open always makes a new form, so a module code can
  // hold several entries.
  if (!modal) {
    if (vcl::TCustomForm* open = FindForm(module.ModuleCode)) {
      const win::HWND handle = open->Handle();
      win::BringWindowToTop(handle);
      if (open->WindowState() == vcl::wsMinimized)
        open->SetWindowState(vcl::wsNormal);
      if (activated_)
        activated_(handle);
      return;
    }
  }
  TNewClientForm entry = nullptr;
  if (!ModuleMgr->LoadModuleLib(module.LibFile, entry) || !entry)
    return;
  // A logout while the library was awaited closed every window: open none.
  if (!ClientMgr || !ClientMgr->IsLoggedIn())
    return;
  // A failure of this call is told only by what it leaves here.
  sys::DeleteEnvText("MOVO_ERROR_CODE");
  sys::DeleteEnvText("MOVO_ERROR_MSG");
  // The module code reaches the library as decimal text.
  const std::string code = std::to_string(module.ModuleCode);
  const std::string sysParams = SysParams();
  vcl::TCustomForm* form =
      entry(application_, module.WindowCode, ClientMgr->CommWnd(), code.c_str(), param.c_str(), sysParams.c_str());
  if (Failed(form)) {
    std::string text;
    GetModuleError(text);
    // Error text from the module is cut to kMaxErrorText bytes at a character boundary before it
    // is shown.
    text = CutText(text, kMaxErrorText);
    Box(text.empty() ? "调用动态库发生未知错误" : text);
    return;
  }
  form->SetAppWindow(true);
  // The form is registered before a modal loop starts, so a CloseAll during that loop can still
  // find it and end it.
  RegisterForm(module.ModuleCode, form);
  if (modal) {
    ShowModal(form);
    return;
  }
  const win::HWND handle = form->Handle();
  SubclassWindow(handle);
  form->Show();
  if (activated_)
    activated_(handle);
}

void TvxModuleWindows::ShowModal(vcl::TCustomForm* form) {
  // This guard is taken before the loop because the form can be destroyed while ShowModalEx runs.
  const QPointer<QWidget> alive = form->Widget();
  inModalLoop_.insert(form);
  struct Unwound {
    TvxModuleWindows& self;
    vcl::TCustomForm* form;
    const QPointer<QWidget>& alive;
    // Runs whether ShowModalEx returns or throws. A form that CloseAll deferred is freed here only
    // if it still exists; its window was already unsubclassed, so the handle is left 0.
    ~Unwound() {
      self.inModalLoop_.erase(form);
      if (self.freeAfterLoop_.erase(form) && alive)
        self.Free({form, alive, 0});
    }
  } unwound{*this, form, alive};
  ShowModalEx(form);
}

// Drops entries whose form is gone and gives their windows their own procedure back.
void TvxModuleWindows::Prune(std::vector<Entry>& entries) {
  std::erase_if(entries, [](const Entry& entry) {
    if (entry.Alive)
      return false;
    UnsubclassWindow(entry.Handle);
    return true;
  });
}

vcl::TCustomForm* TvxModuleWindows::FindForm(int32_t moduleCode) {
  const auto found = forms_.find(moduleCode);
  if (found == forms_.end())
    return nullptr;
  Prune(found->second);
  if (found->second.empty()) {
    forms_.erase(found);
    return nullptr;
  }
  return found->second.back().Form;
}

void TvxModuleWindows::RegisterForm(int32_t moduleCode, vcl::TCustomForm* form) {
  if (Failed(form))
    return;
  std::vector<Entry>& entries = forms_[moduleCode];
  Prune(entries);
  // The new form is appended at the back, which is the entry FindForm returns.
  entries.push_back({form, form->Widget(), form->Handle()});
}

// Searches every module code for the first live entry with this pointer; dead entries that share
// the address are ignored.
int32_t TvxModuleWindows::Unregister(const void* form) {
  if (form == nullptr)
    return 0;
  for (auto it = forms_.begin(); it != forms_.end(); ++it) {
    std::vector<Entry>& entries = it->second;
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [form](const Entry& entry) { return entry.Form == form && entry.Alive; });
    if (found == entries.end())
      continue;
    const int32_t code = it->first;
    UnsubclassWindow(found->Handle);
    entries.erase(found);
    if (entries.empty())
      forms_.erase(it);
    return code;
  }
  return 0;
}

void TvxModuleWindows::Free(const Entry& entry) {
  // Entries of forms already gone are dropped first, so released_ holds only forms that may still
  // need deleting.
  std::erase_if(released_, [](const Entry& e) { return !e.Alive; });
  released_.push_back(entry);
  entry.Form->Release();
}

void TvxModuleWindows::CloseAll() {
  std::vector<Entry> all;
  for (auto& [code, entries] : forms_)
    for (Entry& entry : entries)
      if (entry.Alive)
        all.push_back(entry);
  // Out of the registry first: a module reporting its close while it goes
  // finds nothing.
  forms_.clear();
  // The modal loops end before anything is freed.
  for (const Entry& entry : all)
    if (entry.Alive && entry.Form->Modal())
      entry.Form->Hide();
  // Alive is checked again after the hiding, since a form may be gone by now; its window is
  // unsubclassed either way.
  for (const Entry& entry : all) {
    UnsubclassWindow(entry.Handle);
    if (!entry.Alive)
      continue;
    if (inModalLoop_.count(entry.Form))
      freeAfterLoop_.insert(entry.Form);
    else
      Free(entry);
  }
}
