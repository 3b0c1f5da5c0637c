// The control's side of the core: keeps the texts a page has handed over,
// sends them to the core it keeps running (again to each new core, when it
// announces itself), and passes the page's requests on as window messages.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client_control/app_handler.h"
#include "platform/win/messages.h"
#include "platform/win/types.h"

struct TvxWebClientOptions {
  // Where the core program is looked for, in order (see FindCoreFile).
  std::vector<std::filesystem::path> coreFolders;
  TvxKeeperSettings keeper;

  // The control library's folder, then the folder the build records; the
  // keeper's settings from the environment.
  static TvxWebClientOptions Defaults();
};

class TvxWebClientMgr {
public:
  // Makes the message window, looks for the core and starts it; without a
  // core file shows the box "BS核心文件不存在!" and stays usable, doing nothing.
  explicit TvxWebClientMgr(TvxWebClientOptions options = TvxWebClientOptions::Defaults());
  // Stops the core.
  ~TvxWebClientMgr();
  TvxWebClientMgr(const TvxWebClientMgr&) = delete;
  TvxWebClientMgr& operator=(const TvxWebClientMgr&) = delete;

  // The page's calls. Texts are UTF-8; a text that breaks the core's line
  // structure or that GBK cannot hold raises EKwBSArgument before anything
  // is stored or sent.
  void Init(const std::string& webHost, unsigned sameHost, unsigned port, unsigned ftpPort,
            const std::string& urlPostfix);
  void AddHost(const std::string& host, unsigned port, const std::string& ftpHost, unsigned ftpPort,
               const std::string& url);
  void Login(const std::string& loginCode, const std::string& password, const std::string& accountId);
  void ShowForm(int moduleCode, const std::string& param, int modal, int edit);
  void Logout();
  void ShowIM();
  void OnEscape();

  win::HWND MsgWnd() const { return msgWnd_; }
  win::HWND CoreWnd() const { return coreWnd_; }
  TvxAppHandler* AppHandler() const { return appHandler_.get(); }

  // The first folder that holds the core as a regular executable that
  // neither group nor others may write; "" when none does. The working
  // folder is never looked at.
  static std::string FindCoreFile(const std::vector<std::filesystem::path>& folders);

private:
  // A request that came while no core could take it.
  struct Held {
    bool showIM = false;
    std::string text;  // cdShowForm
  };

  enum class Delivery { Taken, NoCore, TimedOut };

  void WndProc(win::TMessage& message);
  void OnCoreReady(win::WPARAM wparam);
  void ActivateWindow(win::WPARAM wparam);
  bool FromOwnCore(win::HWND claimed, const char* what);
  Delivery SendText(win::CopyDataKind kind, const std::string& text);
  Delivery PostToCore(win::UINT msg, win::WPARAM wparam);

  win::HWND msgWnd_ = 0;
  win::HWND coreWnd_ = 0;
  std::unique_ptr<TvxAppHandler> appHandler_;
  std::string initText_;
  std::string loginText_;
  std::vector<std::string> hosts_;
  std::vector<Held> held_;
  std::string formText_;  // room used again by each ShowForm
};

// The folder of the library that holds this code, ending with '/'.
std::string GetModuleDir();
