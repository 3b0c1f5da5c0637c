/*
 * The control's COM class and type library. Each IMain call converts its BSTR arguments to UTF-8
 * and passes them to one TvxWebClientMgr shared by the whole process. Any exception comes back as
 * COM error information under the control's ProgID. Creating a Main replaces the manager, so the
 * previous one is destroyed first. Unload and the module's finalizer both drop the manager. After
 * that, every forwarded call answers S_OK and does nothing until the next Main is created.
 */
#include "client_control/main_impl.h"

#include <memory>

#include "client_control/core_texts.h"
#include "client_control/web_client_mgr.h"
#include "platform/com/bstr.h"
#include "platform/com/error_info.h"

namespace {

// Shared by every Main of the process; null before the first and after Unload.
std::unique_ptr<TvxWebClientMgr> webClientMgr;

std::string Text(com::BSTR text) { return com::BstrToUtf8(text); }

// Called by Unload and, through SetFinalizer, when the module finalizes.
void EndManager() { webClientMgr.reset(); }

} // namespace

const com::InterfaceDescription& Describe(const IMain*) {
  // The dispids follow this table, not the declaration order: for example, ShowForm is 1 and Init
  // is 8. Name lookups in the tests expect these numbers.
  static const com::InterfaceDescription description("IMain", IID_IMain, kMainProgId,
                                                     {
                                                         com::Method("Login", 2, &IMain::Login),
                                                         com::Method("Logout", 5, &IMain::Logout),
                                                         com::Method("Init", 8, &IMain::Init),
                                                         com::Method("ShowIM", 7, &IMain::ShowIM),
                                                         com::Method("AddHost", 4, &IMain::AddHost),
                                                         com::Method("ShowForm", 1, &IMain::ShowForm),
                                                         com::Method("Unload", 3, &IMain::Unload),
                                                         com::Method("OnEscape", 6, &IMain::OnEscape),
                                                     });
  return description;
}

com::ServerModule& KwBSClientModule() {
  // Registration of the module writes the class, ProgID, type library (LCID 0x409) and the
  // Apartment threading model. The create entry builds each Main as a TMainImpl.
  static com::ServerModule module(
      com::TypeLibraryDescription{.name = "KwBSClient",
                                  .help_string = kKwBSClientDescription,
                                  .libid = LIBID_KwBSClient,
                                  .major = 1,
                                  .minor = 0,
                                  .lcid = 0x409,
                                  .interfaces = {&Describe(static_cast<const IMain*>(nullptr))}},
      {{.clsid = CLSID_Main,
        .prog_id = kMainProgId,
        .description = kKwBSClientDescription,
        .threading_model = "Apartment",
        .categories = {},
        .subkeys = {},
        .create = &com::CreateObject<TMainImpl>}});
  return module;
}

KW_COM_SERVER(KwBSClientModule)

TMainImpl::TMainImpl() {
  // A new page (or a reload) gets a new core.
  webClientMgr.reset();
  // The reset above destroys the old manager and its core first. make_unique alone would build the
  // new manager, and start a second core, while the old one still lived.
  webClientMgr = std::make_unique<TvxWebClientMgr>();
  // When the host's last apartment ends, the core goes with it.
  KwBSClientModule().SetFinalizer(&EndManager);
}

template <class Call>
com::HRESULT TMainImpl::Forward(Call&& call) {
  // No manager exists after Unload or finalization. Calls then succeed silently instead of failing
  // the page's script.
  if (!webClientMgr)
    return com::S_OK;
  try {
    call(*webClientMgr);
    return com::S_OK;
  } catch (...) {
    // Turns the exception into error info with the ProgID as source and the exception's message as
    // description. Through IDispatch, callers see this as DISP_E_EXCEPTION.
    return com::ReportException(kMainProgId, IID_IMain);
  }
}

com::HRESULT TMainImpl::Login(com::BSTR sLoginCode, com::BSTR sPassword, com::BSTR sAccID) {
  return Forward([&](TvxWebClientMgr& mgr) {
    // The destructor wipes the converted password on every exit, including when Login throws.
    struct Secret {
      std::string text;
      ~Secret() { WipeText(text); }
    } password{Text(sPassword)};
    mgr.Login(Text(sLoginCode), password.text, Text(sAccID));
  });
}

com::HRESULT TMainImpl::Logout() {
  return Forward([](TvxWebClientMgr& mgr) { mgr.Logout(); });
}

com::HRESULT TMainImpl::Init(com::BSTR sWebHost, unsigned int iSameHost, unsigned int iDefaultPort,
                             unsigned int iDefaultFtpPort, com::BSTR sBsUrlPostfix) {
  return Forward([&](TvxWebClientMgr& mgr) {
    mgr.Init(Text(sWebHost), iSameHost, iDefaultPort, iDefaultFtpPort, Text(sBsUrlPostfix));
  });
}

com::HRESULT TMainImpl::ShowIM() {
  return Forward([](TvxWebClientMgr& mgr) { mgr.ShowIM(); });
}

com::HRESULT TMainImpl::AddHost(com::BSTR sHost, unsigned int iPort, com::BSTR sFtp, unsigned int iFtpPort,
                                com::BSTR sBsUrl) {
  return Forward(
      [&](TvxWebClientMgr& mgr) { mgr.AddHost(Text(sHost), iPort, Text(sFtp), iFtpPort, Text(sBsUrl)); });
}

com::HRESULT TMainImpl::ShowForm(int iModuleCode, com::BSTR sParam, int bModal, int bEdit) {
  return Forward([&](TvxWebClientMgr& mgr) { mgr.ShowForm(iModuleCode, Text(sParam), bModal, bEdit); });
}

com::HRESULT TMainImpl::Unload() {
  // Unload bypasses Forward, so it also succeeds when there is no manager. Only a throwing manager
  // destructor is reported.
  try {
    EndManager();
  } catch (...) {
    return com::ReportException(kMainProgId, IID_IMain);
  }
  return com::S_OK;
}

com::HRESULT TMainImpl::OnEscape() {
  return Forward([](TvxWebClientMgr& mgr) { mgr.OnEscape(); });
}
