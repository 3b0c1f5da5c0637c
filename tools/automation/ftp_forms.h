// The FTP object's windows: the progress window of a transfer (TfrmWait) and
// the dialog that asks for an attachment's name (TfrmAttachName).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "tools/automation/ftp_client.h"

class TVXXPButton;
class TVXEdit;
class TVXLabel;

class TfrmWait : public vcl::TForm {
 public:
  explicit TfrmWait(vcl::TComponent* AOwner);
  vcl::TLabel* Label1;
  vcl::TLabel* lbUpGetDesc;
  vcl::TProgressBar* ProgressBar;
  TVXXPButton* btnCancel;
  vcl::TStatusBar* StatusBar;
  bool Cancelled() const { return cancel_; }
  void btnCancelClick(vcl::TObject* Sender) { (void)Sender; cancel_ = true; }

 private:
  bool cancel_ = false;
};

// The progress of the client's transfers: a window for transfers above
// 10240 bytes, speed and time left in its status bar, Cancel as the answer.
class KwFtpProgress : public ftp::FtpProgress {
 public:
  static constexpr std::int64_t kWindowThreshold = 10240;
  ~KwFtpProgress();
  void WorkBegin(ftp::FtpWork mode, std::int64_t size) override;
  bool Work(std::int64_t count) override;
  void WorkEnd() override;
  void Idle() override;
  TfrmWait* Window() const { return window_; }
  int WindowsShown() const { return shown_; }
  // The status text for count bytes after elapsed seconds of a transfer of
  // max bytes: "速度：" speed "; " and the time left.
  static std::string SpeedText(std::int64_t count, std::int64_t max, int elapsed_seconds);

 private:
  void FreeWindow();
  TfrmWait* window_ = nullptr;
  std::chrono::steady_clock::time_point start_;
  int shown_ = 0;
};

class TfrmAttachName : public vcl::TForm {
 public:
  explicit TfrmAttachName(vcl::TComponent* AOwner);
  TVXLabel* VXLabel1;
  TVXEdit* seAttachName;
  TVXXPButton* VXXPButton1;
  TVXXPButton* VXXPButton2;
  void VXXPButton1Click(vcl::TObject* Sender);
  void VXXPButton2Click(vcl::TObject* Sender);
  // The name typed, blanks at the ends removed.
  std::string AttachName() const;
};
