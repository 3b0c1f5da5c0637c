// The reply dialog of the instant-message pop-up: the receiver, a subject of
// at most 60 bytes and a content of at most 5000 bytes (GBK, as the server
// stores them), "确定" and "取消".
#pragma once

#include <string>

#include "platform/vcl/forms.h"

namespace vcl {
class TLabel;
class TEdit;
class TMemo;
class TSpeedButton;
}  // namespace vcl

class TfrmMsgReSend : public vcl::TForm {
public:
  static constexpr std::size_t kMaxSubjectBytes = 60;
  static constexpr std::size_t kMaxContentBytes = 5000;

  explicit TfrmMsgReSend(vcl::TComponent* owner);

  vcl::TLabel* Label1;
  vcl::TLabel* lbSendUser;
  vcl::TLabel* Label3;
  vcl::TEdit* edSubject;
  vcl::TLabel* Label2;
  vcl::TMemo* memoMsg;
  vcl::TSpeedButton* sbReSend;
  vcl::TSpeedButton* sbClose;

  // "回复：" + text into the subject, and into the content.
  void SetSubject(const std::string& text);
  void SetContent(const std::string& text);
  void SetReceiver(const std::string& name);
  std::string GetSubject() const;
  // The content's lines joined by CR LF.
  std::string GetContent() const;

  // "确定": both texts trimmed and written back; a text over its limit
  // focuses its control and raises its message (the dialog stays open);
  // otherwise the dialog ends with OK.
  void sbReSendClick();
  void sbCloseClick();
};
