/*
 * Shows a stay-on-top pop-up that slides up from the bottom of the work area and presents the
 * logged-in user's unread instant messages and due memos, one entry at a time. FetchMessages and
 * MemoCheck run their statements through query_ and append the rows to the in-memory entries_
 * list. Later queries leave out deliveries already held and memo ids already posted. ShowCurrent
 * fills the controls from the list's current row. Handlers that may wait on a query hold a Busy
 * guard, and a refresh asked for meanwhile is kept and replayed once the outermost handler has
 * ended. LoggedIn and LoggedOut start and stop the memo timer, and the "不再提醒" box is stored in the
 * parameter ini file.
 */
#include "core/client/msg_hint.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>

#include "core/client/client_mgr.h"
#include "core/client/log_info.h"
#include "core/client/managers.h"
#include "core/client/msg_resend.h"
#include "core/client/sql_literal.h"
#include "core/runtime/client_query.h"
#include "platform/base/debug_output.h"
#include "platform/base/exception.h"
#include "platform/base/ini_file.h"
#include "platform/base/paths.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"

namespace {

// Section and key in the parameter ini file for the "不再提醒" setting; true there means no reminders,
// and it is read once in the constructor.
constexpr const char* kSection = "MsgHint";
constexpr const char* kShowKey = "Show";
// With ShowTimer's 10 ms interval the pop-up rises 5 pixels per tick, so a 200-pixel rise takes 40
// ticks.
constexpr int kSlideStep = 5;    // pixels a tick
constexpr int kBottomGap = 25;   // between the pop-up at rest and the work area's bottom
constexpr int kRightGap = 2;

// Field names of the entries_ list, in the order PostEntry fills them; PostEntry always writes
// FormID and FormParam empty.
const char* const kFields[] = {"MsgType", "MsgSendID", "MsgID",    "SendUserID", "SendUser",
                               "Subject", "Content",   "FormID",   "FormParam",  "Accessory"};

vcl::TLabel* NewLabel(vcl::TCustomForm* form, const std::string& caption, int left, int top) {
  auto* label = new vcl::TLabel(form);
  label->SetParent(form);
  label->SetLeft(left);
  label->SetTop(top);
  label->SetCaption(caption);
  return label;
}

// Every button shares the 22-pixel height and the flat look; only position, width and caption
// differ.
vcl::TSpeedButton* NewButton(vcl::TCustomForm* form, const std::string& caption, int left, int top, int width) {
  auto* button = new vcl::TSpeedButton(form);
  button->SetParent(form);
  button->SetBounds(left, top, width, 22);
  button->SetCaption(caption);
  button->SetFlat(true);
  return button;
}

vcl::TMenuItem* NewItem(vcl::TPopupMenu* menu, const std::string& caption, std::function<void()> click) {
  auto* item = new vcl::TMenuItem(menu);
  item->Caption = caption;
  item->OnClick = [click = std::move(click)](vcl::TObject*) { click(); };
  menu->Items()->Add(item);
  return item;
}

// The attachment mark: a paper clip.
QImage PaperClip() {
  // Drawn at run time in the 18 by 19 size of ImageAccessory, on a transparent background so the
  // form colour shows through.
  QImage image(18, 19, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(70, 70, 70), 1.5));
  painter.drawRoundedRect(QRectF(5.5, 1.5, 7, 16), 3.5, 3.5);
  painter.drawLine(QPointF(9, 5), QPointF(9, 13));
  return image;
}

}  // namespace

// While a handler of the pop-up runs (its query may wait with the messages
// flowing), refreshes are kept; the outermost handler's end runs the kept one
// once, from the event loop.
class TfrmMsgHint::Busy {
public:
  // Counts nested handlers in busy_. The destructor that brings the count to zero posts the kept
  // refresh, and with the widget as the timer's context a pending post is dropped if the widget is
  // destroyed first.
  explicit Busy(TfrmMsgHint& hint) : hint_(hint) { ++hint_.busy_; }
  ~Busy() {
    if (--hint_.busy_ == 0 && hint_.refreshPending_ && hint_.Widget())
      QTimer::singleShot(0, hint_.Widget(), [hint = &hint_] { hint->RunPendingRefresh(); });
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

private:
  TfrmMsgHint& hint_;
};

// Fetches at most one row (top 1): the oldest by po00705 among this user's rows with po00708 and
// po00710 both 0. held is a comma list of already quoted ids, so a delivery that is already listed
// is not fetched again.
std::string TfrmMsgHint::FetchStatement(const std::string& userId, const std::string& held) {
  std::string statement =
      " select top 1 po00701,po00702,po00703,po00604,po00605,pj00402,po00802=isnull(po00802,'')     from vxpo006 "
      "left join vxpo008 on po00801=po00601,    vxpo007 left join vxpj004 on po00703=pj00401     where "
      "po00702=po00601 and po00708=0 and po00710=0 and po00704=" +
      SqlLiteral(userId) + " ";
  if (!held.empty())
    statement += " and po00701 not in (" + held + ")";
  return statement + " order by po00705";
}

// The po00708=0 condition makes a second mark of the same delivery change nothing, and MarkRead's
// rows then no longer match FetchStatement.
std::string TfrmMsgHint::MarkReadStatement(const std::string& deliveryId) {
  return " update vxpo007 set po00708=1,po00707=convert(varchar(19),getdate(),120) where po00708=0 and po00701=" +
         SqlLiteral(deliveryId);
}

std::string TfrmMsgHint::ReplyStatement(const std::string& userId, const std::string& receiverId,
                                        const std::string& subject, const std::string& content) {
  return "exec vxpo006_SendInsert " + SqlLiteral(userId) + ", " + SqlLiteral(receiverId) + "," + SqlLiteral(subject) +
         "," + SqlLiteral(content);
}

// Matches memos whose start time, moved back by po01508 minutes, has passed and falls on today.
// memoIds is already quoted and leaves out the memos posted since the login.
std::string TfrmMsgHint::MemoStatement(const std::string& userId, const std::string& memoIds) {
  const std::string user = SqlLiteral(userId);
  std::string statement =
      "Select distinct po01501,subject=po01502,content=po01503,po01504,      po01505,po01506,po01512,"
      "pj00402=isnull(pj00402,'') from vxpo015       left join vxpo016 on po01501=po01601       left join vxpj004 "
      "on po01512=pj00401       where (po01509=0 or po01509=1) and (dateadd(minute,(-1)*po01508,po01504+' '+"
      "po01505)<=GetDate())       and (po01602=" +
      user + " or po01512=" + user +
      ")       and convert(varchar(10),(dateadd(minute,(-1)*po01508,po01504+' '+po01505)),21)=convert(varchar(10),"
      "getDate(),21)";
  if (!memoIds.empty())
    statement += " and po01501 not in (" + memoIds + ")";
  return statement + " order by po01505 desc";
}

TfrmMsgHint::TfrmMsgHint(vcl::TComponent* owner, const std::string& paramIni) : vcl::TForm(owner) {
  SetCaption("即时通提醒您！");
  SetBorderStyle(vcl::bsSingle);
  SetFormStyle(vcl::fsStayOnTop);
  SetColor(vcl::clWindow);
  Font()->SetName("宋体");
  Font()->SetCharset(134);  // GB2312
  Font()->SetHeight(-12);
  SetClientWidth(405);
  SetClientHeight(175);

  Label1 = NewLabel(this, "发送者：", 10, 10);
  lbSendUser = NewLabel(this, "", 56, 8);
  lbSendUser->Font()->SetStyle(vcl::fsUnderline);
  Label3 = NewLabel(this, "主题：", 22, 32);
  edSubject = new vcl::TEdit(this);
  edSubject->SetParent(this);
  edSubject->SetBounds(56, 29, 337, 18);
  Label2 = NewLabel(this, "内容：", 22, 88);
  memoMsg = new vcl::TMemo(this);
  memoMsg->SetParent(this);
  memoMsg->SetBounds(56, 52, 337, 89);
  memoMsg->Memo()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ImageAccessory = new vcl::TImage(this);
  ImageAccessory->SetParent(this);
  ImageAccessory->SetBounds(362, 4, 18, 19);
  ImageAccessory->Transparent = true;
  ImageAccessory->Picture()->LoadFromImage(PaperClip());
  lbAccessory = NewLabel(this, "附件", 384, 3);
  lbAccessory->SetAutoSize(false);
  lbAccessory->SetBounds(384, 3, 14, 27);
  lbAccessory->WordWrap = true;
  lbAccessory->Font()->SetColor(vcl::clBlue);
  ckDisable = new vcl::TCheckBox(this);
  ckDisable->SetParent(this);
  ckDisable->SetBounds(24, 150, 73, 17);
  ckDisable->SetCaption("不再提醒");
  sbNext = NewButton(this, "下一条", 100, 146, 67);
  // Every button handler goes through the member functions, so the Busy guards in them cover
  // clicks too.
  sbNext->OnClick = [this](vcl::TObject*) { sbNextClick(); };
  sbOk = NewButton(this, "已阅", 164, 146, 57);
  sbOk->SetEnabled(false);
  sbOk->OnClick = [this](vcl::TObject*) { sbOkClick(); };
  sbReSend = NewButton(this, "回复", 224, 146, 57);
  sbReSend->OnClick = [this](vcl::TObject*) { sbReSendClick(); };
  sbClose = NewButton(this, "关闭", 284, 146, 57);
  sbClose->OnClick = [this](vcl::TObject*) { sbCloseClick(); };
  sbDocCheck = NewButton(this, "审批", 349, 145, 49);
  sbDocCheck->OnClick = [this](vcl::TObject*) { sbDocCheckClick(); };

  // The menu is popped up by "关闭". Its delay items hide the pop-up, and DelayTimer then brings it
  // back through an unforced Refresh.
  PopupMenu = new vcl::TPopupMenu(this);
  N1 = NewItem(PopupMenu, "关闭", [this] { Close(); });
  N2 = NewItem(PopupMenu, "隐藏", [this] { Hide(); });
  // "3分钟后提示" waits three minutes, as it says.
  N21 = NewItem(PopupMenu, "3分钟后提示", [this] { DelayMenuClick(180000); });
  // Intervals are in milliseconds: 300000 is 5 minutes, 600000 is 10 and 1200000 is 20.
  N51 = NewItem(PopupMenu, "5分钟后提示", [this] { DelayMenuClick(300000); });
  N101 = NewItem(PopupMenu, "10分钟后提示", [this] { DelayMenuClick(600000); });
  N201 = NewItem(PopupMenu, "20分钟后提示", [this] { DelayMenuClick(1200000); });

  DelayTimer = new vcl::TTimer(this);
  DelayTimer->SetEnabled(false);
  DelayTimer->SetOnTimer([this](vcl::TObject*) { DelayTimerTimer(); });
  ShowTimer = new vcl::TTimer(this);
  ShowTimer->SetEnabled(false);
  // One 10 ms step of the slide. ShowTimerTimer re-enables the timer until the pop-up reaches its
  // rest position.
  ShowTimer->SetInterval(10);
  ShowTimer->SetOnTimer([this](vcl::TObject*) { ShowTimerTimer(); });
  MemoTimer = new vcl::TTimer(this);
  MemoTimer->SetEnabled(false);
  // Memos are checked once a minute while someone is logged in; LoggedIn starts the timer.
  MemoTimer->SetInterval(60000);
  MemoTimer->SetOnTimer([this](vcl::TObject*) { MemoTimerTimer(); });

  // Each showing refreshes the controls from the current entry, which may have changed while the
  // pop-up was hidden.
  OnShow = [this](vcl::TObject*) { ShowCurrent(); };
  // Closing only hides the form. The list is emptied only when it is empty or sits on its last
  // entry, so entries still ahead of the current one survive to the next showing.
  OnClose = [this](vcl::TObject*, vcl::TCloseAction& action) {
    action = vcl::caHide;
    hasNew_ = false;
    if (entries_->RecordCount() == 0 || entries_->RecNo() == entries_->RecordCount() - 1)
      entries_->EmptyDataSet();
  };

  // Without a client manager the query is built with handle 0.
  query_ = std::make_unique<TvxClientQuery>(ClientMgr ? ClientMgr->CommWnd() : 0);
  // An empty paramIni falls back to Param.ini under the user root.
  paramIni_ = std::make_unique<sys::TIniFile>(paramIni.empty() ? sys::UserRoot() / "Param.ini"
                                                               : std::filesystem::path(paramIni));
  doNotRemind_ = paramIni_->ReadBool(kSection, kShowKey, false);
  ckDisable->SetChecked(doNotRemind_);  // before the handler: the setting read writes nothing
  ckDisable->OnClick = [this](vcl::TObject*) { ckDisableClick(); };
  entries_ = std::make_unique<TCsDataSet>();
  for (const char* field : kFields)
    entries_->AddField(field);
}

// BeginDestroy runs before the members go; the list, the ini file and the query are then released
// in that order.
TfrmMsgHint::~TfrmMsgHint() {
  BeginDestroy();
  entries_.reset();
  paramIni_.reset();
  query_.reset();
}

// A forced refresh ignores the "不再提醒" setting and reports an empty list in a box. An unforced one
// shows the pop-up only when the fetch found a new delivery. While busy, the request is kept, and
// a forced request stays forced even if an unforced one follows.
void TfrmMsgHint::Refresh(bool forced) {
  if (doNotRemind_ && !forced)
    return;
  if (busy_ > 0) {
    refreshPending_ = true;
    refreshPendingForced_ = refreshPendingForced_ || forced;
    return;
  }
  Busy busy(*this);
  FetchMessages();
  if (forced && entries_->RecordCount() == 0) {
    vcl::MessageBox("没有即时通信息", "提示信息", vcl::MB_OK | vcl::MB_ICONWARNING);
  } else if (hasNew_ || forced) {
    const vcl::TRect area = vcl::Screen->MonitorWorkArea(this);
    // Places the top at the work area's bottom edge, just out of view, so ShowTimer can slide the
    // pop-up up into place.
    SetBounds(area.Right - Width() - kRightGap, area.Bottom, Width(), Height());
    placed_ = true;
    ShowTimer->SetEnabled(true);
    Show();
  }
}

// Runs from the event loop after the last Busy has ended. busy_ is checked again because another
// handler may have started meanwhile. The flags are cleared before Refresh, so a request made
// during it is kept anew.
void TfrmMsgHint::RunPendingRefresh() {
  if (busy_ > 0 || !refreshPending_)
    return;
  const bool forced = refreshPendingForced_;
  refreshPending_ = refreshPendingForced_ = false;
  vcl::Protect(this, [&] { Refresh(forced); });
}

// Starts memo checks only when reminders are on.
void TfrmMsgHint::LoggedIn() {
  if (!doNotRemind_ && !MemoTimer->Enabled())
    MemoTimer->SetEnabled(true);
}

// logouts_ is bumped first, so a statement still waiting inside another handler sees the logout
// when it returns. The timers then stop, and the list, the memo ids and any kept refresh are
// dropped, so the next login starts empty.
void TfrmMsgHint::LoggedOut() {
  ++logouts_;
  DelayTimer->SetEnabled(false);
  MemoTimer->SetEnabled(false);
  ShowTimer->SetEnabled(false);
  Hide();
  hasNew_ = false;
  refreshPending_ = refreshPendingForced_ = false;
  entries_->EmptyDataSet();
  memoIds_.clear();
  sbOk->SetEnabled(false);
}

// The window's own rectangle: a shown window's Top() counts its frame too.
void TfrmMsgHint::ShowTimerTimer() {
  // Disabled first and re-enabled only while the pop-up is still below its rest position, so the
  // slide stops by itself.
  ShowTimer->SetEnabled(false);
  const vcl::TRect area = vcl::Screen->MonitorWorkArea(this);
  const QRect place = Widget()->geometry();
  // Example: a work-area bottom of 1040 and a height of 200 put the rest top at 1040 - 200 - 25 =
  // 815; starting from 1040 that is 45 steps of 5 pixels.
  if (area.Bottom - Height() - kBottomGap < place.y()) {
    SetBounds(place.x(), place.y() - kSlideStep, Width(), Height());
    ShowTimer->SetEnabled(true);
  } else {
    sys::OutputDebugString("TfrmMsgHint: in place");
  }
}

// An unknown field name gives an empty string instead of an error.
std::string TfrmMsgHint::Field(const char* name) const {
  data::Field* field = query_->FieldByName(name);
  return field ? field->AsString() : std::string();
}

void TfrmMsgHint::OpenStatement(const std::string& statement) { RunStatement(statement, true); }

void TfrmMsgHint::ExecStatement(const std::string& statement) { RunStatement(statement, false); }

// A failure is the user's to see, unless the user logged out or the core
// began to end while the statement waited: that failure only unwinds the
// handler, silently.
void TfrmMsgHint::RunStatement(const std::string& statement, bool open) {
  // Closing first lets the one query object be reused for each new statement.
  query_->Close();
  query_->SQL().SetText(statement);
  // Logout count before the wait; a different count afterwards means the user logged out while the
  // statement ran.
  const unsigned logouts = logouts_;
  try {
    if (open)
      query_->Open(false, kQueryTimeout);
    else
      query_->ExecSQL(false, kQueryTimeout);
  } catch (const sys::Exception& e) {
    if (logouts_ == logouts && !(QueryUi().Terminated && QueryUi().Terminated()))
      throw;
    sys::OutputDebugString(std::string("TfrmMsgHint: a statement ended by the logout or the core's end - ") +
                           e.what());
    throw sys::EAbort(e.what());
  }
}

// Appends one row and posts it. The caller passes the type, so kMsgType and kMemoType entries
// share one list and one position.
void TfrmMsgHint::PostEntry(const char* type, const std::string& sendId, const std::string& msgId,
                            const std::string& sendUserId, const std::string& sendUser, const std::string& subject,
                            const std::string& content, const std::string& accessory) {
  entries_->Append();
  entries_->SetFieldValue("MsgType", type);
  entries_->SetFieldValue("MsgSendID", sendId);
  entries_->SetFieldValue("MsgID", msgId);
  entries_->SetFieldValue("SendUserID", sendUserId);
  entries_->SetFieldValue("SendUser", sendUser);
  entries_->SetFieldValue("Subject", subject);
  entries_->SetFieldValue("Content", content);
  entries_->SetFieldValue("FormID", "");
  entries_->SetFieldValue("FormParam", "");
  entries_->SetFieldValue("Accessory", accessory);
  entries_->Post();
}

// The deliveries held already are left out; memos are not deliveries, and a
// memo's id must not hide the delivery that happens to have the same number.
void TfrmMsgHint::FetchMessages() {
  Busy busy(*this);
  std::string held;
  // Collects the MsgSendID of delivery entries only, each quoted by SqlLiteral and joined by
  // commas; two held deliveries give two literals and one comma.
  for (entries_->First(); !entries_->Eof(); entries_->Next())
    if (entries_->GetFieldValue("MsgType") == kMsgType)
      held += (held.empty() ? "" : ",") + SqlLiteral(entries_->GetFieldValue("MsgSendID"));
  // Without LogInfo the user id is empty.
  const std::string userId = LogInfo ? LogInfo->Snapshot().UserID : std::string();
  OpenStatement(FetchStatement(userId, held));
  // FetchStatement returns at most one row, so hasNew_ says whether one new delivery was found.
  hasNew_ = query_->RecordCount() > 0;
  for (; !query_->Eof(); query_->Next())
    PostEntry(kMsgType, Field("po00701"), Field("po00702"), Field("po00703"), Field("pj00402"), Field("po00604"),
              Field("po00605"), Field("po00802"));
  query_->Close();
  if (hasNew_) {
    // The new delivery, now the list's last entry, becomes the current one and can be marked read.
    entries_->SetRecNo(entries_->RecordCount() - 1);
    sbOk->SetEnabled(true);
  }
  ShowCurrent();
}

// Leaves the controls as they are when there is no current entry.
void TfrmMsgHint::ShowCurrent() {
  if (AtEnd())
    return;
  lbSendUser->SetCaption(entries_->GetFieldValue("SendUser"));
  edSubject->SetTextProp(entries_->GetFieldValue("Subject"));
  memoMsg->Lines().SetText(entries_->GetFieldValue("Content"));
  const bool accessory = !entries_->GetFieldValue("Accessory").empty();
  lbAccessory->SetVisible(accessory);
  ImageAccessory->SetVisible(accessory);
}

void TfrmMsgHint::MarkRead() {
  // Only a delivery entry with sbOk enabled is marked; a memo or an entry already marked sends
  // nothing.
  if (!sbOk->Enabled() || AtEnd() || entries_->GetFieldValue("MsgType") != kMsgType)
    return;
  ExecStatement(MarkReadStatement(entries_->GetFieldValue("MsgSendID")));
  sbOk->SetEnabled(false);
}

void TfrmMsgHint::sbOkClick() {
  Busy busy(*this);
  MarkRead();
  // sbOk is disabled even when MarkRead returned early, so "已阅" stays off for a memo entry.
  sbOk->SetEnabled(false);
}

// Marks the shown delivery read, then fetches the next one, which becomes current as the list's
// last entry. The Busy guard spans both steps, so a refresh waits until both have ended.
void TfrmMsgHint::sbNextClick() {
  Busy busy(*this);
  sbOkClick();
  FetchMessages();
}

void TfrmMsgHint::sbCloseClick() {
  // Pops the menu up at the button's top-right corner, converted to screen coordinates.
  const vcl::TPoint corner = sbClose->ClientToScreen({sbClose->Width(), 0});
  PopupMenu->Popup(corner.x, corner.y);
}

// Hides the pop-up; DelayTimer then runs one unforced Refresh after the chosen interval.
void TfrmMsgHint::DelayMenuClick(unsigned intervalMs) {
  DelayTimer->SetInterval(intervalMs);
  DelayTimer->SetEnabled(true);
  Hide();
}

void TfrmMsgHint::DelayTimerTimer() {
  // One-shot: the timer is disabled before the refresh, so the delay fires once.
  DelayTimer->SetEnabled(false);
  Refresh(false);
}

// Saves the box at once. Turning it on stops all three timers and closes the pop-up; turning it
// off restarts memo checks only while someone is logged in.
void TfrmMsgHint::ckDisableClick() {
  doNotRemind_ = ckDisable->Checked();
  paramIni_->WriteBool(kSection, kShowKey, doNotRemind_);
  if (doNotRemind_) {
    DelayTimer->SetEnabled(false);
    MemoTimer->SetEnabled(false);
    ShowTimer->SetEnabled(false);
    Close();
  } else if (ClientMgr && ClientMgr->IsLoggedIn()) {
    LoggedIn();
  }
}

// The reply goes to the sender of the entry shown when "回复" was pressed,
// whatever arrives while the dialog is open (a refresh then waits for the
// reply to end). Then, sent or not, that entry is marked read and the next
// message fetched, once: a fetch between the two would move the list off the
// entry, leaving it unread, or marking read a message never shown.
void TfrmMsgHint::sbReSendClick() {
  // There is nothing to reply to without a client manager or without a current entry.
  if (!ClientMgr || AtEnd())
    return;
  Busy busy(*this);
  const std::string receiverId = entries_->GetFieldValue("SendUserID");
  {
    auto dialog = std::make_unique<TfrmMsgReSend>(this);
    dialog->SetSubject(entries_->GetFieldValue("Subject"));
    dialog->SetContent(entries_->GetFieldValue("Content"));
    dialog->SetReceiver(entries_->GetFieldValue("SendUser"));
    // reSend_ points at the dialog only while the dialog exists; Forget clears it on every way out
    // of the block, including an exception.
    reSend_ = dialog.get();
    struct Forget {
      TfrmMsgHint& hint;
      ~Forget() { hint.reSend_ = nullptr; }
    } forget{*this};
    // Only an OK answer sends the reply and notifies through the client manager; a cancel goes
    // straight on to the next message.
    if (dialog->ShowModal() == vcl::mrOk) {
      const std::string userId = LogInfo ? LogInfo->Snapshot().UserID : std::string();
      ExecStatement(ReplyStatement(userId, receiverId, dialog->GetSubject(), dialog->GetContent()));
      if (ClientMgr)
        ClientMgr->SendIM(12, "");
    }
  }
  sbNextClick();
}

void TfrmMsgHint::sbDocCheckClick() {
  // Only delivery entries open the approval module, modally, with the delivery id as its
  // parameter; memo entries do nothing.
  if (!ClientFormMgr || AtEnd() || entries_->GetFieldValue("MsgType") != kMsgType)
    return;
  ClientFormMgr->OpenModuleByCode(kApprovalModule, entries_->GetFieldValue("MsgSendID"), true, false);
}

void TfrmMsgHint::MemoTimerTimer() {
  // The timer stays enabled on this early return, so a later tick tries again once no handler is
  // running and someone is logged in.
  if (busy_ > 0 || !LogInfo || !ClientMgr || !ClientMgr->IsLoggedIn())
    return;  // the next tick checks
  // Off during the check, so no tick can start a second check while the query waits. Again turns
  // the timer back on when the check ends or throws, unless reminders were turned off or the user
  // logged out meanwhile.
  MemoTimer->SetEnabled(false);
  struct Again {
    TfrmMsgHint& hint;
    ~Again() {
      if (!hint.doNotRemind_ && ClientMgr && ClientMgr->IsLoggedIn())
        hint.MemoTimer->SetEnabled(true);
    }
  } again{*this};
  MemoCheck();
}

void TfrmMsgHint::MemoCheck() {
  Busy busy(*this);
  // Remembers the current position because posting the new memos moves it.
  const int remembered = entries_->RecNo();
  OpenStatement(MemoStatement(LogInfo->Snapshot().UserID, memoIds_));
  hasNew_ = query_->RecordCount() > 0;
  for (; !query_->Eof(); query_->Next()) {
    const std::string id = Field("po01501");
    PostEntry(kMemoType, id, "", Field("po01512"), "即时通-备忘录（创建人：" + Field("pj00402") + "）", Field("subject"),
              "[备忘录：" + Field("po01504") + " " + Field("po01505") + " 到 " + Field("po01506") + "]\r\n\u3000\u3000" +
                  Field("content"),
              "");
    // Each posted memo id joins memoIds_, so later checks in the same login leave that memo out.
    memoIds_ += (memoIds_.empty() ? "" : ",") + SqlLiteral(id);
  }
  query_->Close();
  if (!hasNew_)
    return;
  // A still-unread current entry stays current; a read one gives way to the entry after it.
  // Example: three entries at index 2 with sbOk off, plus one new memo: index = min(3, 3) = 3, so
  // the memo is shown and sbOk is enabled.
  int index = std::min(remembered + (sbOk->Enabled() ? 0 : 1), entries_->RecordCount() - 1);
  if (index != remembered)
    sbOk->SetEnabled(true);
  entries_->First();
  // A negative index leaves the list on its first entry.
  if (index >= 0)
    entries_->MoveBy(index);
  ShowCurrent();
  // A hidden pop-up is shown in its rest position, without the slide.
  if (!Visible())
    ShowAtRest();
}

// Shown where the slide ends, without sliding.
void TfrmMsgHint::ShowAtRest() {
  // placed_ keeps a pop-up that was positioned before where it is.
  if (!placed_) {
    const vcl::TRect area = vcl::Screen->MonitorWorkArea(this);
    SetBounds(area.Right - Width() - kRightGap, area.Bottom - Height() - kBottomGap, Width(), Height());
    placed_ = true;
  }
  Show();
}
