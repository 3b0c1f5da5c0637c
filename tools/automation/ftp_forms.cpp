/*
 * Builds two forms in code and the progress sink that FtpClient calls. KwFtpProgress opens a
 * TfrmWait only when a transfer is larger than kWindowThreshold. For such transfers Work moves the
 * bar, writes the speed into the status bar and answers false once the window reports a cancel.
 * Idle processes Qt events during Perform's polling, which is what lets a Cancel click arrive at
 * all. TfrmAttachName closes with OK only after ftpnames accepts the trimmed name.
 */
#include "tools/automation/ftp_forms.h"

#include <QCoreApplication>
#include <QFont>
#include <QWidget>

#include <cstdio>

#include "platform/base/numbers.h"
#include "platform/base/text.h"
#include "tools/automation/ftp_names.h"
#include "tools/controls/thin_controls.h"
#include "tools/controls/vx_edit.h"
#include "tools/controls/xp_button.h"

namespace {

void SetFormFont(vcl::TForm& form, const char* face, int pixels) {
  QFont font{QString::fromUtf8(face)};
  font.setPixelSize(pixels);
  form.Widget()->setFont(font);
}

template <class T>
T* Place(vcl::TForm* form, int left, int top, int width, int height) {
  // The form is both owner and parent of every control placed here.
  auto* c = new T(form);
  c->SetParent(form);
  c->SetBounds(left, top, width, height);
  return c;
}

}  // namespace

// ---------------------------------------------------------------- TfrmWait

TfrmWait::TfrmWait(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  SetCaption("文件传输中...");
  SetBounds(0, 0, 427, 117);
  SetBorderStyle(vcl::bsDialog);
  SetFormStyle(vcl::fsStayOnTop);
  SetColor(vcl::clWhite);
  Position = vcl::poOwnerFormCenter;
  SetFormFont(*this, "宋体", 12);
  Label1 = Place<vcl::TLabel>(this, 8, 8, 200, 12);
  Label1->SetCaption("正在传输中，请耐心等候...");
  lbUpGetDesc = Place<vcl::TLabel>(this, 8, 32, 200, 12);
  lbUpGetDesc->SetCaption("进度：");
  ProgressBar = Place<vcl::TProgressBar>(this, 8, 53, 409, 16);
  btnCancel = Place<TVXXPButton>(this, 344, 71, 65, 22);
  btnCancel->SetCaption("取消");
  // btnCancelClick is what records the cancel that Cancelled() later reports.
  btnCancel->OnClick = [this](vcl::TObject* sender) { btnCancelClick(sender); };
  StatusBar = new vcl::TStatusBar(this);
  StatusBar->SetParent(this);
  StatusBar->SetAlign(vcl::alBottom);
  vcl::TStatusPanel* hint = StatusBar->AddPanel();
  hint->Text = "提示信息：";
  hint->Width = 80;
  hint->Alignment = vcl::taRightJustify;
  // Panel 1 is the one Work fills with the speed text.
  StatusBar->AddPanel()->Width = 50;
  StatusBar->UpdatePanels();
}

// ---------------------------------------------------------------- KwFtpProgress

KwFtpProgress::~KwFtpProgress() { FreeWindow(); }

void KwFtpProgress::FreeWindow() {
  delete window_;
  window_ = nullptr;
}

void KwFtpProgress::WorkBegin(ftp::FtpWork mode, std::int64_t size) {
  start_ = std::chrono::steady_clock::now();
  // Small transfers show no window, and any old one is freed, so Work and WorkEnd return at once.
  if (size <= kWindowThreshold) {
    FreeWindow();
    return;
  }
  // An existing window is reused and only its caption, range and position are reset.
  if (!window_) window_ = new TfrmWait(nullptr);
  window_->lbUpGetDesc->SetCaption(mode == ftp::FtpWork::Read ? "下载进度：" : "上传进度：");
  window_->ProgressBar->SetRange(0, size);
  window_->ProgressBar->SetPosition(0);
  window_->Show();
  ++shown_;
}

std::string KwFtpProgress::SpeedText(std::int64_t count, std::int64_t max, int elapsed_seconds) {
  // Integer KB per second. For example, 3145728 bytes after 2 s gives 1536. With a maximum of
  // 6291456, the remaining 3072 KB at 1536 gives 2 s, shown as " 0: 0: 2" because %2lld pads with
  // spaces.
  const std::int64_t speed = elapsed_seconds > 0 ? (count / 1024) / elapsed_seconds : 0;
  std::string rest;
  // Below 1 KB/s, and always within the first second when elapsed is 0, no remaining time is
  // shown, so there is no division by zero.
  if (speed >= 1) {
    const std::int64_t remaining = ((max - count) / 1024) / speed;
    char text[64];
    std::snprintf(text, sizeof text, "%2lld:%2lld:%2lld", static_cast<long long>(remaining / 3600),
                  static_cast<long long>((remaining / 60) % 60), static_cast<long long>(remaining % 60));
    rest = std::string("剩余时间：") + text;
  }
  return "速度：" + sys::FormatFloat("0.00 KB/s", static_cast<double>(speed)) + "; " + rest;
}

bool KwFtpProgress::Work(std::int64_t count) {
  if (!window_) return true;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_);
  // The maximum comes from the range set in WorkBegin.
  window_->StatusBar->Panel(1)->Text = SpeedText(count, window_->ProgressBar->Max(), static_cast<int>(elapsed.count()));
  window_->StatusBar->UpdatePanels();
  window_->ProgressBar->SetPosition(count);
  return !window_->Cancelled();
}

void KwFtpProgress::WorkEnd() {
  if (!window_) return;
  window_->ProgressBar->SetPosition(0);
  window_->Hide();
  // Freed after each transfer, so the next large one builds a new window.
  FreeWindow();
}

void KwFtpProgress::Idle() { QCoreApplication::processEvents(); }

// ---------------------------------------------------------------- TfrmAttachName

TfrmAttachName::TfrmAttachName(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  SetCaption("输入对话框");
  SetBounds(0, 0, 320, 166);
  SetColor(static_cast<vcl::TColor>(16120058));
  Position = vcl::poScreenCenter;
  SetFormFont(*this, "宋体", 14);
  VXLabel1 = Place<TVXLabel>(this, 16, 23, 200, 14);
  VXLabel1->SetCaption("请输入附件名称：");
  seAttachName = Place<TVXEdit>(this, 16, 50, 281, 20);
  seAttachName->SetCaption("新附件");
  VXXPButton1 = Place<TVXXPButton>(this, 56, 104, 65, 22);
  VXXPButton1->SetCaption("确定");
  VXXPButton1->OnClick = [this](vcl::TObject* sender) { VXXPButton1Click(sender); };
  VXXPButton2 = Place<TVXXPButton>(this, 192, 104, 65, 22);
  VXXPButton2->SetCaption("取消");
  VXXPButton2->OnClick = [this](vcl::TObject* sender) { VXXPButton2Click(sender); };
}

// Checking and the caller both see the name with surrounding blanks removed.
std::string TfrmAttachName::AttachName() const { return sys::Trim(seAttachName->Caption()); }

void TfrmAttachName::VXXPButton1Click(vcl::TObject*) {
  // A refused name shows its reason and the dialog stays open for another try.
  if (auto refusal = ftpnames::CheckTypedAttachName(AttachName())) {
    vcl::MessageBox(*refusal, "系统错误", vcl::MB_ICONERROR);
    return;
  }
  SetModalResult(vcl::mrOk);
}

void TfrmAttachName::VXXPButton2Click(vcl::TObject*) { SetModalResult(vcl::mrCancel); }
