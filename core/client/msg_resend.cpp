/*
 * Builds the reply dialog entirely in code with a fixed layout, and wraps a received message into
 * a reply. The Set methods prefix the received subject and content. sbReSendClick trims both texts
 * and writes them back, then checks their GBK byte length. A text over its limit raises a message
 * and leaves the dialog open; otherwise the dialog ends with OK, and the caller reads the texts
 * with GetSubject and GetContent.
 */
#include "core/client/msg_resend.h"

#include "platform/base/exception.h"
#include "platform/base/string_list.h"
#include "platform/base/text.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"

namespace {

// Each label is owned by the form, so the form frees it.
vcl::TLabel* NewLabel(vcl::TCustomForm* form, const std::string& caption, int left, int top) {
  auto* label = new vcl::TLabel(form);
  label->SetParent(form);
  label->SetLeft(left);
  label->SetTop(top);
  label->SetCaption(caption);
  return label;
}

// Every button is flat and 57 by 22 pixels; only its place and caption vary.
vcl::TSpeedButton* NewButton(vcl::TCustomForm* form, const std::string& caption, int left, int top) {
  auto* button = new vcl::TSpeedButton(form);
  button->SetParent(form);
  button->SetBounds(left, top, 57, 22);
  button->SetCaption(caption);
  button->SetFlat(true);
  return button;
}

}  // namespace

TfrmMsgReSend::TfrmMsgReSend(vcl::TComponent* owner) : vcl::TForm(owner) {
  SetCaption("即时通回复：");
  SetBorderStyle(vcl::bsSingle);
  SetFormStyle(vcl::fsStayOnTop);
  Position = vcl::poScreenCenter;
  Font()->SetName("宋体");
  Font()->SetCharset(134);  // GB2312
  Font()->SetHeight(-12);
  SetClientWidth(330);
  SetClientHeight(175);

  Label1 = NewLabel(this, "接收人：", 10, 10);
  lbSendUser = NewLabel(this, "", 58, 10);
  lbSendUser->Font()->SetStyle(vcl::fsUnderline);
  Label3 = NewLabel(this, "主题：", 22, 34);
  edSubject = new vcl::TEdit(this);
  edSubject->SetParent(this);
  edSubject->SetBounds(58, 31, 262, 18);
  // This limits the number of characters typed, not bytes, so 31 Chinese characters (62 GBK bytes)
  // fit here and are refused only by the click check.
  edSubject->SetMaxLength(static_cast<int>(kMaxSubjectBytes));
  Label2 = NewLabel(this, "内容：", 22, 58);
  memoMsg = new vcl::TMemo(this);
  memoMsg->SetParent(this);
  memoMsg->SetBounds(58, 55, 262, 86);
  sbReSend = NewButton(this, "确定", 198, 148);
  sbReSend->OnClick = [this](vcl::TObject*) { sbReSendClick(); };
  sbClose = NewButton(this, "取消", 262, 148);
  sbClose->OnClick = [this](vcl::TObject*) { sbCloseClick(); };
}

void TfrmMsgReSend::SetSubject(const std::string& text) { edSubject->SetTextProp("回复：" + text); }

void TfrmMsgReSend::SetContent(const std::string& text) { memoMsg->Lines().SetText("回复：" + text); }

void TfrmMsgReSend::SetReceiver(const std::string& name) { lbSendUser->SetCaption(name); }

std::string TfrmMsgReSend::GetSubject() const { return edSubject->Text(); }

// Each bare LF in the memo text becomes CR LF. For example, "a\nb" comes back as "a\r\nb".
std::string TfrmMsgReSend::GetContent() const {
  std::string text;
  for (const char c : memoMsg->Text())
    text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return text;
}

void TfrmMsgReSend::sbReSendClick() {
  // Trimming comes before the length check, so surrounding spaces never count towards the 60
  // bytes. Writing the trimmed text back makes GetSubject return it after OK.
  edSubject->SetTextProp(sys::Trim(edSubject->Text()));
  // The content is trimmed in its CR LF form, so leading and trailing blank lines go as well.
  memoMsg->Lines().SetText(sys::Trim(GetContent()));
  // The limits count GBK bytes, so a Chinese character takes two of the 60, as the server stores
  // them.
  if (sys::GbkLength(GetSubject()) > kMaxSubjectBytes) {
    edSubject->SetFocus();
    throw sys::Exception("主题不能超过60个字");
  }
  if (sys::GbkLength(GetContent()) > kMaxContentBytes) {
    memoMsg->SetFocus();
    throw sys::Exception("内容不能超过5000个字");
  }
  SetModalResult(vcl::mrOk);
}

void TfrmMsgReSend::sbCloseClick() { Close(); }
