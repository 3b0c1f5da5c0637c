/*
 * Builds the move-task dialog and offers AskMoveTask as its single entry point. A replaceable
 * function, held in one static, answers in place of the dialog whenever it is non-empty; otherwise
 * a fresh dialog is shown modally and destroyed afterwards. Each button's kind supplies the modal
 * result that comes back.
 */
#include "tools/charts/move_task_dlg.h"

#include <memory>

namespace KWPrjStruct {

namespace {

// Every button has the same left, width and height, stacked at tops 12, 50 and 88, 38 px apart.
vcl::TBitBtn* Button(vcl::TForm* form, const char* name, int top, const char* caption, vcl::TBitBtnKind kind) {
  auto* b = new vcl::TBitBtn(form);
  b->SetName(name);
  b->SetParent(form);
  b->SetBounds(36, top, 253, 35);
  b->Font()->SetName("宋体");
  b->Font()->SetHeight(-13);
  b->Font()->SetCharset(gdi::GB2312_CHARSET);
  b->SetCaption(caption);
  b->SetKind(kind);
  return b;
}

// A function-local static, so the hook exists before its first use from any caller.
TMoveTaskAsk& Ask() {
  static TMoveTaskAsk ask;
  return ask;
}

}  // namespace

TfrmMoveTaskDlg::TfrmMoveTaskDlg(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  SetCaption("您想把任务移动吗？");
  SetBounds(275, 213, 323, 165);
  SetColor(vcl::clBtnFace);
  Font()->SetName("MS Sans Serif");
  Font()->SetHeight(-11);
  BitBtn1 = Button(this, "BitBtn1", 12, "移到该任务组的位置", vcl::bkOK);
  BitBtn2 = Button(this, "BitBtn2", 50, "作为该任务组的子任务", vcl::bkAll);
  BitBtn3 = Button(this, "BitBtn3", 88, "我不想改变任务的位置", vcl::bkCancel);
}

TMoveTaskAsk SetMoveTaskAsk(TMoveTaskAsk ask) {
  // The old function is moved out and handed back, so a caller can restore it later.
  TMoveTaskAsk previous = std::move(Ask());
  Ask() = std::move(ask);
  return previous;
}

vcl::TModalResult AskMoveTask() {
  if (Ask()) return Ask()();
  // Owned by the application; destroyed after use.
  auto dialog = std::make_unique<TfrmMoveTaskDlg>(vcl::EnsureApplication());
  return dialog->ShowModal();
}

}  // namespace KWPrjStruct
