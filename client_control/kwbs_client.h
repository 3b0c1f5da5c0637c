// The control's component-object identity and its automation interface, as
// callers (page scripts, the script host, tests) see them.
#pragma once

#include "platform/com/type_info.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

inline constexpr com::GUID LIBID_KwBSClient = com::MakeGuid("{3CBF639D-11A4-4559-AC4B-C86D732A21B4}");
inline constexpr com::IID IID_IMain = com::MakeGuid("{0B5FB554-D7F6-46BE-8D9C-80B763983149}");
inline constexpr com::CLSID CLSID_Main = com::MakeGuid("{3E148EDA-2B7C-407C-A081-6E5A8BB9F0EF}");
inline constexpr const char* kMainProgId = "KwBSClient.Main";
inline constexpr const char* kKwBSClientDescription = "Vessa项目管理系统BS版增强工具";

// Dual; its own members from slot 7 on. Texts are BSTR, uint VT_UINT, int VT_INT.
struct IMain : com::IDispatch {
  static constexpr const com::IID& kIid = IID_IMain;
  virtual com::HRESULT Login(com::BSTR sLoginCode, com::BSTR sPassword, com::BSTR sAccID) = 0;
  virtual com::HRESULT Logout() = 0;
  virtual com::HRESULT Init(com::BSTR sWebHost, unsigned int iSameHost, unsigned int iDefaultPort,
                            unsigned int iDefaultFtpPort, com::BSTR sBsUrlPostfix) = 0;
  virtual com::HRESULT ShowIM() = 0;
  virtual com::HRESULT AddHost(com::BSTR sHost, unsigned int iPort, com::BSTR sFtp, unsigned int iFtpPort,
                               com::BSTR sBsUrl) = 0;
  virtual com::HRESULT ShowForm(int iModuleCode, com::BSTR sParam, int bModal, int bEdit) = 0;
  virtual com::HRESULT Unload() = 0;
  virtual com::HRESULT OnEscape() = 0;

protected:
  ~IMain() = default;
};

const com::InterfaceDescription& Describe(const IMain*);
