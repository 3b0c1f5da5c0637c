#pragma once
// TfrmMoveTaskDlg: asked when a task is dropped on a summary task in the
// project grid: move it to the group's place (mrOk), make it a child of the
// group (mrAll), or leave it (mrCancel).

#include <functional>

#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace KWPrjStruct {

class TfrmMoveTaskDlg : public vcl::TForm {
 public:
  explicit TfrmMoveTaskDlg(vcl::TComponent* AOwner);
  vcl::TBitBtn* BitBtn1;  // "移到该任务组的位置", mrOk
  vcl::TBitBtn* BitBtn2;  // "作为该任务组的子任务", mrAll
  vcl::TBitBtn* BitBtn3;  // "我不想改变任务的位置", mrCancel
};

// Shows the dialog modally and answers its modal result. Replaceable, so a
// caller can answer without a window; returns the previous function. An
// empty function restores the dialog.
using TMoveTaskAsk = std::function<vcl::TModalResult()>;
TMoveTaskAsk SetMoveTaskAsk(TMoveTaskAsk ask);
vcl::TModalResult AskMoveTask();

}  // namespace KWPrjStruct
