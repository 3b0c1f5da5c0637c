// The client manager: the login state towards the application server, the
// login and re-login requests, the ready check, the synchronous requests of
// module libraries, and the hidden communication window through which module
// libraries (loaded into this process) call the core.
//
// Login states: 0 idle (logged out), 1 initialising, 2 initialised, 3
// initialisation failed, 4 login sent, 5 logged in, 6 login failed. Each change
// is one line of debug output.
//
// Synchronous requests carry the client id "<communication window>,n"; a reply
// counts only for the request that waits on it (operation + 1, and the same
// client id when the reply carries one), so a late reply of an abandoned wait
// never completes a newer one. A wait ends when its reply comes, when the user
// cancels, or with the disconnect text when the main connection drops. A
// logout ends every wait: module requests with the disconnect text (written
// or still queued, nothing of the user goes out any more), synchronous ones
// without a box; a request made after it fails at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/client/request_book.h"
#include "core/runtime/string_map.h"
#include "core/runtime/xml_stream.h"
#include "platform/win/types.h"

class TvxClientSocket;
struct TLogInfo;
class TvxLogicThreadPool;
class TvxNetPacketAllocator;

class TvxClientMgr {
public:
  enum : uint8_t {
    stIdle = 0,
    stInitialising = 1,
    stInitialised = 2,
    stInitFailed = 3,
    stLoginSent = 4,
    stLoggedIn = 5,
    stLoginFailed = 6,
  };

  static constexpr const char* kDisconnectedText = "与服务器连接被断开,程序正在自动建立连接";
  static constexpr const char* kCancelledText = "用户已取消该操作";
  static constexpr const char* kWaitText = "Vessa系统正在处理，请您稍候...";

  // Makes the communication window (its handle goes to ClientCommHandle) and
  // the main connection (published as ClientSocket). mainWindow receives the
  // messages posted after a successful login.
  TvxClientMgr(TvxLogicThreadPool* pool, TvxNetPacketAllocator* packets, win::HWND mainWindow);
  virtual ~TvxClientMgr();
  TvxClientMgr(const TvxClientMgr&) = delete;
  TvxClientMgr& operator=(const TvxClientMgr&) = delete;

  void Login(bool relogin);
  // Looks up the computer's name, address and network card that every login
  // request carries (once a process; the resolver may take a millisecond or
  // more): called while the first connection is made, the first login does
  // not wait for it.
  static void LookUpMachine();
  void InitResult(bool ok, const std::string& error);
  void LoginResult(bool ok, const std::string& error);
  bool CheckReady();
  bool IsLoggedIn() const { return State() == stLoggedIn; }
  bool IsConnected() const { return Connected.load(); }
  void Disconnect();
  void SendIM(int32_t type, const std::string& text);

  // From the dispatcher: the main connection is up (sendInit writes the
  // file-list request on it) or has closed.
  template <class SendInit> void ConnectionEstablished(SendInit&& sendInit);
  void ConnectionClosed();
  // Replies of synchronous requests.
  void SetSyncResult(int32_t replyOp, const std::string& clientId, bool ok, const std::string& error,
                     const std::string& text);
  void AccBooksResult(int32_t replyOp, const std::string& clientId, bool ok, const std::string& error,
                      sys::TMemoryStream& stream);

  // A synchronous request: sends operate (with accid for 300419) and waits.
  // True on success; text receives the result text.
  bool SyncRequest(const std::string& operate, std::string* text);

  win::LRESULT CommWndProc(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);

  uint8_t State() const { return state_.load(); }
  win::HWND CommWnd() const { return commWnd_; }
  win::HWND MainWindow() const { return mainWindow_; }
  TvxRequestBook& Requests() { return requests_; }
  std::string InitError() const;
  std::string LoginError() const;
  // The account books of the last 300420 in their stream form.
  std::vector<char> AccBooksBytes();

  std::atomic<bool> Connected{false};
  std::atomic<bool> HadConnection{false};  // the main connection was established once
  std::atomic<bool> Cancel{false};

private:
  struct SyncSlot {
    int32_t ReplyOp = 0;
    std::string ClientId;
    int Result = 0;  // 0 pending, 1 success, 2 failure
    std::string Text;
    std::string Error;
  };
  enum class LoginCause {
    Asked,          // the credentials, the file-list reply, the ready check
    NewConnection,  // the connection came back before the login was answered
    Relogin,        // the connection came back after it (300417)
  };
  void StartLogin(LoginCause cause);
  void WriteLogin(bool relogin, const TLogInfo& info);
  void SetState(uint8_t state);
  // Moves to state when the current one is allowed, in one step, so that a
  // reply handled on a worker never undoes a logout made meanwhile on the
  // GUI thread. False when it was not allowed.
  bool ChangeStateIf(bool (*allowed)(uint8_t from), uint8_t state);
  void Wake();
  void EndWaits();
  bool WaitReply(const std::shared_ptr<SyncSlot>& slot);
  std::shared_ptr<SyncSlot> FindSlot(int32_t replyOp, const std::string& clientId);  // under mutex_
  void Relay(const win::COPYDATASTRUCT* data);
  void ProcessInitConnect();
  win::LRESULT HandleCommMessage(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);

  win::HWND commWnd_ = 0;
  win::HWND mainWindow_ = 0;
  mutable std::mutex mutex_;  // Request, the sync slots, the texts, AccBooks
  TXmlStream request_;
  TvxStringMatrix accBooks_;
  std::vector<std::shared_ptr<SyncSlot>> slots_;
  uint32_t syncNumber_ = 0;
  std::string initError_;
  std::string loginError_;
  std::atomic<uint8_t> state_{stInitialising};
  TvxRequestBook requests_;
  std::unique_ptr<TvxClientSocket> socket_;
};

template <class SendInit> void TvxClientMgr::ConnectionEstablished(SendInit&& sendInit) {
  Connected = true;
  HadConnection = true;
  switch (State()) {
  case stIdle:
  case stInitialising:
  case stInitFailed:
    SetState(stInitialising);
    sendInit();
    Login(false);
    break;
  case stLoggedIn:
    Login(true);
    break;
  default:
    // A login written on the lost connection is written again on this one.
    StartLogin(LoginCause::NewConnection);
    break;
  }
}
