// The windows of module libraries inside the core: opened after the login
// and right checks, one registered window a module code brought to the front
// instead of a second modeless one, shown modeless or modal (see
// modal_chain.h), and closed all at once on logout.
//
// The registry keeps, per module code, weak references to the windows opened
// for it, newest last: a window that goes without telling the core drops out,
// and a window that a modal duplicate displaced still closes on logout.
// Closing all ends the modal loops first and frees the forms only once those
// loops have unwound.
//
// Everything runs on the GUI thread except SetSysParams, which the login-reply
// handler calls on a worker thread.
#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/client/managers.h"
#include "platform/win/types.h"

class QWidget;
namespace vcl {
class TCustomForm;
}

class TvxModuleWindows final : public TvxClientFormMgr {
public:
  // application: the handle handed to the libraries as the application
  // window; activated: tells the browser control which window to bring up.
  TvxModuleWindows(win::HWND application, std::function<void(win::HWND)> activated);
  ~TvxModuleWindows() override;
  TvxModuleWindows(const TvxModuleWindows&) = delete;
  TvxModuleWindows& operator=(const TvxModuleWindows&) = delete;

  void SetSysParams(const std::string& params) override;
  std::string SysParams() const;

  // Raise "没有编号为[code]的模块信息!" / "...的窗体信息!" for an unknown code;
  // a window opened by window code is always modal.
  void OpenModuleByCode(int32_t moduleCode, const std::string& param, bool modal, bool edit) override;
  void OpenModuleByWindow(int32_t windowCode, const std::string& param) override;
  // Raises "增强工具尚未登录服务" when not logged in; every other failure is
  // shown here in a box. edit is accepted and not used.
  void OpenModule(const TvxModuleInfo& module, const std::string& param, bool modal, bool edit) override;

  // The newest live window of the module, or null.
  vcl::TCustomForm* FindForm(int32_t moduleCode);
  void RegisterForm(int32_t moduleCode, vcl::TCustomForm* form);
  // The module code the form was registered under (0 when it is not): the
  // form leaves the registry and its window gets its own procedure back; the
  // form is not freed. form is only compared, never used.
  int32_t Unregister(const void* form);
  void UnregisterForm(win::WPARAM form) override { Unregister(reinterpret_cast<const void*>(form)); }
  void CloseAll() override;

  // The longest module error text shown, in bytes.
  static constexpr std::size_t kMaxErrorText = 255;
  // text cut to at most max bytes without splitting a UTF-8 character.
  static std::string CutText(const std::string& text, std::size_t max);

private:
  struct Entry {
    vcl::TCustomForm* Form = nullptr;
    QPointer<QWidget> Alive;  // null once the form is gone
    win::HWND Handle = 0;
  };

  void Open(const TvxModuleInfo& module, const std::string& param, bool modal);
  void ShowModal(vcl::TCustomForm* form);
  void Prune(std::vector<Entry>& entries);
  void Free(const Entry& entry);

  const win::HWND application_;
  const std::function<void(win::HWND)> activated_;
  mutable std::mutex sysParamsMutex_;
  std::string sysParams_;
  std::map<int32_t, std::vector<Entry>> forms_;
  // Forms in a modal loop run from here; those closed meanwhile are freed
  // once their loop has returned.
  std::set<vcl::TCustomForm*> inModalLoop_;
  std::set<vcl::TCustomForm*> freeAfterLoop_;
  // Forms given to Release, freed at once by the destructor if the event loop
  // never came back to them.
  std::vector<Entry> released_;
};
