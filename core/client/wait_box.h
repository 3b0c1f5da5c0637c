// The wait box: the small always-on-top window shown while the GUI thread
// waits for something that may take long, with a hint, a progress bar, Cancel
// and an optional Retry. ShowWaitBox prepares a wait, PollWaitBox keeps the
// messages flowing, shows the box once the wait has lasted long enough and
// reports how the wait must end, HideWaitBox ends it. GUI thread only.
#pragma once

#include <string>

#include "platform/vcl/forms.h"

namespace vcl {
class TLabel;
class TButton;
class TProgressBar;
}  // namespace vcl

class TfrmWaitBox : public vcl::TForm {
public:
  TfrmWaitBox(vcl::TComponent* owner, const std::string& hint, bool retry);

  vcl::TLabel* lblHint;
  vcl::TProgressBar* ProgressBar;
  vcl::TButton* btnRetry;
  vcl::TButton* btnCancel;
  bool Cancelled = false;       // the box was closed
  bool RetryRequested = false;  // Retry pressed and not yet reported

  void SetHint(const std::string& text);
  void SetRetryVisible(bool visible);
  // A maximum above 0 sets the bar; otherwise the bar steps on by one at most
  // every 51 ms and wraps at its maximum.
  void SetProgress(int position, int maximum);
  void Reset();
};

void ShowWaitBox(bool retry, const std::string& hint);
// 0 go on waiting, 1 cancelled, 2 the application is terminating, 3 Retry.
int PollWaitBox(int position, int maximum, unsigned delayMs);
void HideWaitBox();
// The user asked to cancel the wait in progress (the Esc key): as closing the box.
void CancelWaitBox();
// The process's one box; null before the first ShowWaitBox.
TfrmWaitBox* WaitBox();
