/*
 * Implements the editor a grid shows over its current cell. The grid links itself through SetGrid,
 * and with no grid set each handler falls back to TMaskEdit. KeyDown, KeyPress and KeyUp pass keys
 * that move between cells to the grid's KeyDown and then clear them. They test characters against
 * the grid's CanEditAcceptKey and CanEditModify before the mask edit sees them. UpdateContents
 * loads text through SetTextSilently, whose counter silent_ makes Change skip the grid's
 * UpdateText, so only the user's own edits are written back.
 */
#include "tools/grid/inplace_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/vcl/forms.h"
#include "tools/grid/custom_grid.h"

namespace vcl {

TInplaceEdit::TInplaceEdit(TComponent* AOwner) : TMaskEdit(AOwner) {
  SetBorderStyle(bsNone);
  SetCtl3D(false);
  SetTabStop(false);
  SetVisible(false);
  // With AutoSelect off, entering the editor does not select its text.
  AutoSelect = false;
}

void TInplaceEdit::SetTextSilently(const std::string& s) {
  // silent_ is a counter rather than a flag, so nested silent sets stay silent until the outermost
  // one ends. The catch restores it if SetText throws; otherwise Change would ignore the user's
  // edits from then on.
  ++silent_;
  try {
    SetText(s);
  } catch (...) {
    --silent_;
    throw;
  }
  --silent_;
}

void TInplaceEdit::UpdateContents() {
  if (!grid_) return;
  // The mask, the text and the limit all come from the grid's current Col/Row.
  EditMask = grid_->GetEditMask(grid_->Col(), grid_->Row());
  SetTextSilently(grid_->GetEditText(grid_->Col(), grid_->Row()));
  SetMaxLength(grid_->GetEditLimit());
}

void TInplaceEdit::BoundsChanged() {
  // The text sits 2 pixels in from the cell's left edge.
  SetMargins(2, 2);
}

void TInplaceEdit::Move(const TRect& Loc) {
  // A rectangle with no width or height, such as Left 50 and Right 50, means the cell is out of
  // view, so the editor hides instead of showing empty.
  if (Loc.Right <= Loc.Left || Loc.Bottom <= Loc.Top) {
    Hide();
    return;
  }
  SetBounds(Loc.Left, Loc.Top, Loc.Right - Loc.Left, Loc.Bottom - Loc.Top);
  BoundsChanged();
  Show();
  if (Widget()) Widget()->raise();
  // Focus follows only when the grid has it, so a move made while focus is elsewhere does not take
  // it.
  if (grid_ && grid_->Focused()) SetFocus();
}

void TInplaceEdit::Deselect() {
  // The caret to the end, nothing selected.
  if (QLineEdit* e = Edit()) e->setCursorPosition(static_cast<int>(e->text().size()));
}

void TInplaceEdit::SendToParent(WORD& Key, TShiftState Shift) {
  if (grid_) grid_->KeyDown(Key, Shift);
  Key = 0;
}

void TInplaceEdit::KeyDown(WORD& Key, TShiftState Shift) {
  if (!grid_) {
    TMaskEdit::KeyDown(Key, Shift);
    return;
  }
  auto parentEvent = [&] {
    if (grid_->OnKeyDown) grid_->OnKeyDown(grid_, Key, Shift);
  };
  // With goAlwaysShowEditor the editor stays up, so Left, Right, Home and End at the text's edge
  // move between cells instead of moving the caret.
  const bool forward = grid_->Options().Contains(goAlwaysShowEditor);
  const bool ctrl = Shift.Contains(ssCtrl);
  const int len = static_cast<int>(Edit()->text().size());
  const int selStart = SelStart(), selEnd = SelStart() + SelLength();
  // For the text "abc" (len 3), a selection from 0 to 3 makes both sides true, while a caret at 3
  // makes only rightSide true.
  const bool leftSide = selStart == 0 && (selEnd == 0 || selEnd == len);
  const bool rightSide = (selStart == 0 || selEnd == selStart) && selEnd == len;
  switch (Key) {
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_ESCAPE: SendToParent(Key, Shift); break;
    case VK_INSERT:
      if (Shift == TShiftState())
        SendToParent(Key, Shift);
      else if (Shift == TShiftState(ssShift) && !grid_->CanEditModify())
        Key = 0;
      break;
    case VK_LEFT:
    case VK_HOME:
      if (forward && (ctrl || leftSide)) SendToParent(Key, Shift);
      break;
    case VK_RIGHT:
    case VK_END:
      if (forward && (ctrl || rightSide)) SendToParent(Key, Shift);
      break;
    case kVkF2:
      // F2 goes to the grid's OnKeyDown first. If the handler leaves it as F2, the caret goes to
      // the end and the mask edit never sees the key.
      parentEvent();
      if (Key == kVkF2) {
        Deselect();
        return;
      }
      break;
    case VK_TAB:
      if (!Shift.Contains(ssAlt)) SendToParent(Key, Shift);
      break;
    case VK_DELETE:
      // Ctrl+Delete goes to the grid. A plain Delete is dropped where the cell may not change.
      if (ctrl)
        SendToParent(Key, Shift);
      else if (!grid_->CanEditModify())
        Key = 0;
      break;
    default: break;
  }
  if (Key != 0) {
    parentEvent();
    TMaskEdit::KeyDown(Key, Shift);
  }
}

void TInplaceEdit::KeyPress(WideChar& Key) {
  if (!grid_) {
    TMaskEdit::KeyPress(Key);
    return;
  }
  grid_->KeyPress(Key);
  // The grid sees each character first and may change it. A refused character of code 32 or higher
  // is dropped with a beep.
  if (Key >= 32 && !grid_->CanEditAcceptKey(Key)) {
    Key = 0;
    QApplication::beep();
  }
  switch (Key) {
    // Codes 9 and 27 never enter the text. Enter switches between all text selected and the caret
    // at the end.
    case 9:
    case 27: Key = 0; break;
    case 13:
      if (SelStart() == 0 && SelLength() == static_cast<int>(Edit()->text().size()))
        Deselect();
      else
        SelectAll();
      Key = 0;
      break;
    default:
      if ((Key == 8 || Key == 22 || Key == 24 || Key >= 32) && !grid_->CanEditModify()) Key = 0;
      break;
  }
  if (Key != 0) TMaskEdit::KeyPress(Key);
}

void TInplaceEdit::KeyUp(WORD& Key, TShiftState Shift) {
  // If the grid clears the released key, the mask edit does not see it.
  if (grid_) grid_->KeyUp(Key, Shift);
  if (Key != 0) TMaskEdit::KeyUp(Key, Shift);
}

void TInplaceEdit::Change() {
  // Text the grid loads or clears is not an edit.
  if (silent_ > 0) return;
  // The text is written back only while the editor is bound to a cell.
  if (grid_ && grid_->InplaceCol() >= 0) grid_->UpdateText();
  TMaskEdit::Change();
}

void TInplaceEdit::DoExit() {
  TMaskEdit::DoExit();
  if (!grid_) return;
  // The form names the grid its active control before this runs; the
  // application's focus widget follows only once the grid's window is active.
  const TCustomForm* form = GetParentForm(grid_);
  const bool toGrid = (form && form->ActiveControl() == grid_) ||
                      (grid_->Widget() && QApplication::focusWidget() == grid_->Widget());
  // Focus moving anywhere but the grid hides the editor, unless goAlwaysShowEditor keeps it up.
  if (!toGrid && !grid_->Options().Contains(goAlwaysShowEditor)) grid_->HideEditor();
}

bool TInplaceEdit::HandleEvent(QEvent* e, const BaseHandler& base) {
  // Tab moves between the grid's cells when the grid takes Tab.
  if (e->type() == QEvent::KeyPress && grid_) {
    auto* k = static_cast<QKeyEvent*>(e);
    if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && !(k->modifiers() & Qt::AltModifier) &&
        grid_->WantSpecialKey(VK_TAB, TShiftState())) {
      WORD key = VK_TAB;
      TShiftState shift;
      // Shift+Tab can arrive as Backtab, so either form sets ssShift.
      if (k->modifiers() & Qt::ShiftModifier || k->key() == Qt::Key_Backtab) shift << ssShift;
      // Returning true keeps the Tab from TMaskEdit's own handling.
      Protect(this, [&] { KeyDown(key, shift); });
      return true;
    }
  }
  return TMaskEdit::HandleEvent(e, base);
}

void TInplaceEdit::Paste() {
  if (!grid_ || grid_->CanEditModify()) TMaskEdit::Paste();
}
void TInplaceEdit::Cut() {
  if (!grid_ || grid_->CanEditModify()) TMaskEdit::Cut();
}
void TInplaceEdit::DeleteSelection() {
  if (!grid_ || grid_->CanEditModify()) TMaskEdit::DeleteSelection();
}
void TInplaceEdit::UndoEdit() {
  if (!grid_ || grid_->CanEditModify()) TMaskEdit::UndoEdit();
}

}  // namespace vcl
