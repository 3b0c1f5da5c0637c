// The instant-message pop-up: a small stay-on-top window that slides up at
// the bottom right of the screen's work area and shows one held entry at a
// time (an unread message of the user, or a memo due today), with buttons to
// mark it read, fetch the next, reply, open the approval window, hide the
// pop-up for a while, or switch the reminders off ([MsgHint] Show in
// Param.ini). The messages live in the application's database; the pop-up
// reads and writes them with its own remote query.
//
// GUI thread only. A query waits with the thread's messages flowing, so a
// refresh can arrive while one of the pop-up's own handlers waits: it is kept
// and run once that handler is done, never on the query in use.
#pragma once

#include <memory>
#include <string>

#include "core/runtime/cs_data_set.h"
#include "platform/vcl/forms.h"

class TvxClientQuery;
class TfrmMsgReSend;
namespace sys {
class TIniFile;
}
namespace vcl {
class TLabel;
class TEdit;
class TMemo;
class TImage;
class TCheckBox;
class TSpeedButton;
class TPopupMenu;
class TMenuItem;
class TTimer;
}  // namespace vcl

class TfrmMsgHint : public vcl::TForm {
public:
  static constexpr const char* kMsgType = "12";
  static constexpr const char* kMemoType = "13";
  static constexpr int kApprovalModule = 1240302;
  static constexpr int kQueryTimeout = 180;  // seconds

  // The statements, every text in them a literal of SqlLiteral. held and
  // memoIds are lists of literals separated by commas ("" for none).
  static std::string FetchStatement(const std::string& userId, const std::string& held);
  static std::string MarkReadStatement(const std::string& deliveryId);
  static std::string ReplyStatement(const std::string& userId, const std::string& receiverId,
                                    const std::string& subject, const std::string& content);
  static std::string MemoStatement(const std::string& userId, const std::string& memoIds);

  // Reads [MsgHint] Show of paramIni (the user root's Param.ini when empty).
  explicit TfrmMsgHint(vcl::TComponent* owner, const std::string& paramIni = "");
  ~TfrmMsgHint() override;

  // Fetches the next unread message; slides the pop-up in when it found one
  // or when forced (forced with nothing held: "没有即时通信息"). Unforced,
  // nothing happens while the reminders are off.
  void Refresh(bool forced);
  // A user is logged in: the memo check runs each minute, unless the
  // reminders are off.
  void LoggedIn();
  // The user has left: timers stopped, pop-up hidden, the entries and the
  // memos taken dropped. A statement still waiting ends with the logout
  // without a box, as one does when the core ends.
  void LoggedOut();

  vcl::TLabel* Label1;
  vcl::TLabel* lbSendUser;
  vcl::TLabel* Label3;
  vcl::TEdit* edSubject;
  vcl::TLabel* Label2;
  vcl::TMemo* memoMsg;
  vcl::TImage* ImageAccessory;
  vcl::TLabel* lbAccessory;
  vcl::TCheckBox* ckDisable;
  vcl::TSpeedButton* sbNext;
  vcl::TSpeedButton* sbOk;
  vcl::TSpeedButton* sbReSend;
  vcl::TSpeedButton* sbClose;
  vcl::TSpeedButton* sbDocCheck;
  vcl::TPopupMenu* PopupMenu;
  vcl::TMenuItem* N1;
  vcl::TMenuItem* N2;
  vcl::TMenuItem* N21;
  vcl::TMenuItem* N51;
  vcl::TMenuItem* N101;
  vcl::TMenuItem* N201;
  vcl::TTimer* DelayTimer;
  vcl::TTimer* ShowTimer;
  vcl::TTimer* MemoTimer;

  // The handlers, as the controls and timers call them.
  void sbOkClick();
  void sbNextClick();
  void sbCloseClick();
  void sbReSendClick();
  void sbDocCheckClick();
  void ckDisableClick();
  void DelayMenuClick(unsigned intervalMs);
  void DelayTimerTimer();
  void ShowTimerTimer();
  void MemoTimerTimer();

  const TCsDataSet& Entries() const { return *entries_; }
  bool HasNew() const { return hasNew_; }
  bool DoNotRemind() const { return doNotRemind_; }
  const std::string& MemoIds() const { return memoIds_; }
  // The reply dialog while it is shown, else null.
  TfrmMsgReSend* ReSendDialog() const { return reSend_; }

private:
  class Busy;
  void FetchMessages();
  void ShowCurrent();
  void MarkRead();
  void MemoCheck();
  void ShowAtRest();
  void PostEntry(const char* type, const std::string& sendId, const std::string& msgId, const std::string& sendUserId,
                 const std::string& sendUser, const std::string& subject, const std::string& content,
                 const std::string& accessory);
  std::string Field(const char* name) const;
  void OpenStatement(const std::string& statement);
  void ExecStatement(const std::string& statement);
  void RunStatement(const std::string& statement, bool open);
  bool AtEnd() const { return entries_->Eof() || entries_->RecordCount() == 0; }
  void RunPendingRefresh();

  std::unique_ptr<TvxClientQuery> query_;
  std::unique_ptr<sys::TIniFile> paramIni_;
  std::unique_ptr<TCsDataSet> entries_;
  TfrmMsgReSend* reSend_ = nullptr;
  bool hasNew_ = false;
  bool doNotRemind_ = false;
  std::string memoIds_;
  bool placed_ = false;
  int busy_ = 0;
  bool refreshPending_ = false;
  bool refreshPendingForced_ = false;
  unsigned logouts_ = 0;  // counts LoggedOut, so a wait can tell the user left meanwhile
};
