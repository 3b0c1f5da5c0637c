// The control object: every page's Main hands its calls to the one
// process-wide manager of the core.
#pragma once

#include "client_control/kwbs_client.h"
#include "platform/com/object.h"
#include "platform/com/server.h"

class TvxWebClientMgr;

class TMainImpl final : public com::DispatchObject<IMain, com::ObjectSafety> {
public:
  // Stops the manager there is (and its core) and makes a new one.
  TMainImpl();
  // Leaves the manager: the core outlives the page's object.
  ~TMainImpl() override = default;

  com::HRESULT Login(com::BSTR sLoginCode, com::BSTR sPassword, com::BSTR sAccID) override;
  com::HRESULT Logout() override;
  com::HRESULT Init(com::BSTR sWebHost, unsigned int iSameHost, unsigned int iDefaultPort,
                    unsigned int iDefaultFtpPort, com::BSTR sBsUrlPostfix) override;
  com::HRESULT ShowIM() override;
  com::HRESULT AddHost(com::BSTR sHost, unsigned int iPort, com::BSTR sFtp, unsigned int iFtpPort,
                       com::BSTR sBsUrl) override;
  com::HRESULT ShowForm(int iModuleCode, com::BSTR sParam, int bModal, int bEdit) override;
  com::HRESULT Unload() override;
  com::HRESULT OnEscape() override;

private:
  template <class Call>
  com::HRESULT Forward(Call&& call);
};

// The library's classes and type library.
com::ServerModule& KwBSClientModule();
