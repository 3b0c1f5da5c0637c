/*
 * Provides the shared calendar, time picker and drop-grid pop-ups that grid editors open; each
 * getter creates its form on first request, owned by the application. A ShowFor call adopts the
 * editor through Serve, seeds its control from the editor's text, places the form by the editor
 * and takes focus. A choice goes back through the editor's CommitChoice, and only when that
 * succeeds does the form link the editor's grid as its commit grid. Each reference to the editor,
 * the grids or a former parent is linked through FreeNotification, so Notification clears the
 * field when that component goes.
 */
#include "tools/grid/vx_grid_popups.h"

#include "platform/base/date_time.h"
#include "platform/base/text.h"
#include "tools/controls/date_edit.h"
#include "tools/controls/flat_controls.h"
#include "tools/controls/thin_controls.h"
#include "tools/grid/vx_grid.h"
#include "tools/grid/vx_inplace_edit.h"

namespace vcl {

namespace {

// The horizontal shift passed to PopupPlace for every placement by the editor.
constexpr int kPopupRightShift = 5;

// Keeps a weak reference: Holder is told when Value goes. A link between
// two components is never removed, for it may serve another reference
// between the same two (the grid records its current pop-up too); a link
// left over only costs a comparison in Notification.
template <class T>
void Link(TComponent* Holder, T*& Field, T* Value) {
  // The field is set before FreeNotification; with a null Value only the field is cleared.
  Field = Value;
  if (Value) Value->FreeNotification(Holder);
}

// Each destructor clears its own pointer, so the getter builds a fresh form after the old one is
// freed.
TDateSelectForm* g_dateForm = nullptr;
TTimeSelectForm* g_timeForm = nullptr;
TDropGridForm* g_dropGridForm = nullptr;

}  // namespace

// ---------------------------------------------------------------- the shared part

TGridPopupForm::TGridPopupForm(TComponent* AOwner) : TClosingPopupForm(AOwner) {}

TGridPopupForm::~TGridPopupForm() {
  // Done first so Notification's Destroying() check skips EditorGone while the form is torn down.
  BeginDestroy();
  // The template argument is explicit because nullptr cannot deduce T from the Value parameter.
  Link<TVXInplaceEdit>(this, editor_, nullptr);
}

void TGridPopupForm::Serve(TVXInplaceEdit* Editor) { Link(this, editor_, Editor); }

void TGridPopupForm::Notification(TComponent* AComponent, TOperation Operation) {
  TClosingPopupForm::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == editor_) {
    // Cleared before EditorGone, so an override already sees no editor.
    editor_ = nullptr;
    if (!Destroying()) EditorGone();
  }
}

void TGridPopupForm::EditorGone() { Hide(); }

// Callers reach this after Serve with a non-null editor, as editor_ is dereferenced; the form
// keeps its size and only moves to the returned point.
void TGridPopupForm::PlaceByEditor(int Width, int Height) {
  const TPoint at = PopupPlace(*editor_, Width, Height, kPopupRightShift);
  SetBounds(at.x, at.y, this->Width(), this->Height());
}

void TGridPopupForm::Commit(const std::string& Text) {
  // With the editor gone, nothing is written.
  if (editor_) editor_->CommitChoice(this, Text);
}

// ---------------------------------------------------------------- the calendar

TDateSelectForm::TDateSelectForm(TComponent* AOwner) : TGridPopupForm(AOwner) {
  calendar_ = new TVXMonthCalendar(this);
  calendar_->SetParent(this);
  // Matches the form's own 267 by 153 size set below.
  calendar_->SetBounds(0, 0, 267, 153);
  calendar_->OnSelect = [this](TObject*) { Choose(); };
  calendar_->OnKeyDown = [this](TObject*, WORD& Key, TShiftState) { CalendarKey(Key); };
  calendar_->OnExit = [this](TObject*) { Close(); };
  // The form shares the calendar's key handler, so Enter and Escape work wherever focus sits.
  OnKeyDown = calendar_->OnKeyDown;
  AutoSize = true;
  SetBounds(Left(), Top(), 267, 153);
}

TDateSelectForm::~TDateSelectForm() {
  BeginDestroy();
  Link<TVXGrid>(this, grid_, nullptr);
  if (g_dateForm == this) g_dateForm = nullptr;
}

void TDateSelectForm::Notification(TComponent* AComponent, TOperation Operation) {
  TGridPopupForm::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == grid_) grid_ = nullptr;
}

void TDateSelectForm::ShowFor(TVXInplaceEdit* Editor) {
  // Sized before the null check, so even a call without an editor fits the form.
  AdjustSize();
  if (!Editor) return;
  Serve(Editor);
  calendar_->SetParent(this);
  sys::TDateTime date = sys::Date();
  const std::string text = sys::Trim(Editor->Text());
  // Blank text, or text that StrToDateEx rejects, leaves the calendar on today.
  if (!text.empty()) {
    try {
      date = StrToDateEx(text);
    } catch (const sys::Exception&) {
      // Not a date: the calendar opens on today.
    }
  }
  calendar_->SetDate(date);
  PlaceByEditor(Width(), Height());
  Font()->Assign(*Editor->Font());
  calendar_->Font()->Assign(*Editor->Font());
  Show();
  calendar_->SetFocus();
}

void TDateSelectForm::Choose() {
  // Closed before committing; Editor() is read again afterwards because the commit may free the
  // editor, and Notification then clears editor_.
  Close();
  if (!Editor()) return;
  TVXInplaceEdit* editor = Editor();
  if (editor->CommitChoice(this, sys::FormatDateTime("yyyy-mm-dd", calendar_->Date())))
    Link(this, grid_, editor->VXGrid());
  if (Editor()) Editor()->SetFocus();
}

void TDateSelectForm::CalendarKey(WORD& Key) {
  if (Key == VK_RETURN) {
    // Zeroed so the key is consumed and handled nowhere else.
    Key = 0;
    Choose();
  } else if (Key == VK_ESCAPE) {
    Key = 0;
    Close();
    if (Editor()) Editor()->SetFocus();
  }
}

// ---------------------------------------------------------------- the time picker

TTimeSelectForm::TTimeSelectForm(TComponent* AOwner) : TGridPopupForm(AOwner) {
  SetColor(clWindow);
  // Layout: an 80 by 20 picker on top, OK and Cancel 40 by 20 each below it, the form 80 by 40.
  picker_ = new TDateTimePicker(this);
  picker_->SetParent(this);
  picker_->SetKind(dtkTime);
  picker_->SetBounds(0, 0, 80, 20);
  ok_ = new TVXButton(this);
  ok_->SetParent(this);
  ok_->SetCaption("确定");
  ok_->SetBounds(0, 20, 40, 20);
  ok_->OnClick = [this](TObject*) { Ok(); };
  cancel_ = new TVXButton(this);
  cancel_->SetParent(this);
  cancel_->SetCaption("取消");
  cancel_->SetBounds(40, 20, 40, 20);
  cancel_->OnClick = [this](TObject*) { Close(); };
  SetBounds(Left(), Top(), 80, 40);
}

TTimeSelectForm::~TTimeSelectForm() {
  BeginDestroy();
  Link<TVXGrid>(this, grid_, nullptr);
  if (g_timeForm == this) g_timeForm = nullptr;
}

void TTimeSelectForm::Notification(TComponent* AComponent, TOperation Operation) {
  TGridPopupForm::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == grid_) grid_ = nullptr;
}

void TTimeSelectForm::ShowFor(TVXInplaceEdit* Editor) {
  if (!Editor) return;
  Serve(Editor);
  sys::TDateTime time = sys::Time();
  const std::string text = sys::Trim(Editor->Text());
  // Unparsable text falls back to the current time.
  if (!text.empty() && !sys::TryStrToTime(text, time)) time = sys::Time();
  picker_->SetTime(time);
  PlaceByEditor(Width(), Height());
  const int w = Editor->Width();
  // Example: a 120-wide editor gives a 120-wide form and picker with OK at (120 - 80) / 2 = 20 and
  // Cancel at 60; a 60-wide editor gives 80 wide, OK at 0, Cancel at 40.
  if (w <= 80) {
    SetBounds(Left(), Top(), 80, Height());
    picker_->SetBounds(0, 0, 80, picker_->Height());
    ok_->SetBounds(0, ok_->Top(), ok_->Width(), ok_->Height());
  } else {
    SetBounds(Left(), Top(), w, Height());
    picker_->SetBounds(0, 0, w, picker_->Height());
    ok_->SetBounds((w - 80) / 2, ok_->Top(), ok_->Width(), ok_->Height());
  }
  cancel_->SetBounds(ok_->Left() + ok_->Width(), cancel_->Top(), cancel_->Width(), cancel_->Height());
  Font()->Assign(*Editor->Font());
  picker_->Font()->Assign(*Editor->Font());
  Show();
  picker_->SetFocus();
}

void TTimeSelectForm::Ok() {
  Close();
  if (!Editor()) return;
  TVXInplaceEdit* editor = Editor();
  if (editor->CommitChoice(this, sys::FormatDateTime("HH:MM:SS", picker_->Time())))
    Link(this, grid_, editor->VXGrid());
  if (Editor()) Editor()->SetFocus();
}

// ---------------------------------------------------------------- the drop grid

TDropGridForm::TDropGridForm(TComponent* AOwner) : TGridPopupForm(AOwner) {
  // Because ReturnGrid runs on every hide, closing, losing the editor or losing the hosted grid
  // all give the grid back.
  AutoSize = true;
  OnKeyDown = [this](TObject*, WORD& K, TShiftState) { Key(K); };
  OnHide = [this](TObject*) { ReturnGrid(); };
}

TDropGridForm::~TDropGridForm() {
  BeginDestroy();
  // The hosted grid is the program's: it goes back before this form's
  // children go with it.
  ReturnGrid();
  if (g_dropGridForm == this) g_dropGridForm = nullptr;
}

void TDropGridForm::Notification(TComponent* AComponent, TOperation Operation) {
  TGridPopupForm::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == hosted_) {
    hosted_ = nullptr;
    // Hides, which returns nothing since hosted_ is already null, unless the form is being
    // destroyed.
    if (!Destroying()) Hide();
  }
  if (AComponent == formerParent_) formerParent_ = nullptr;
}

void TDropGridForm::ShowFor(TVXInplaceEdit* Editor, TVXGrid* Grid) {
  AdjustSize();
  if (!Editor) return;
  Serve(Editor);
  // A different grid replaces the old one only after the old one has gone back; its parent and
  // visibility are remembered for its return. A null Grid leaves nothing hosted, and the form is
  // not shown.
  if (Grid != hosted_) {
    ReturnGrid();
    if (Grid) {
      Link(this, hosted_, Grid);
      Link(this, formerParent_, Grid->Parent());
      formerVisible_ = Grid->Visible();
    }
  }
  if (!hosted_) return;
  // The form takes the hosted grid's size before being placed.
  SetBounds(Left(), Top(), hosted_->Width(), hosted_->Height());
  PlaceByEditor(Width(), Height());
  Font()->Assign(*Editor->Font());
  hosted_->SetParent(this);
  hosted_->SetBounds(0, 0, hosted_->Width(), hosted_->Height());
  hosted_->SetVisible(true);
  Show();
  hosted_->SetFocus();
}

void TDropGridForm::ReturnGrid() {
  if (!hosted_) return;
  TVXGrid* grid = hosted_;
  // Unlinked before reparenting, so a hide triggered on the way through finds nothing and returns
  // early.
  Link<TVXGrid>(this, hosted_, nullptr);
  // A grid the program has already moved elsewhere is left where it is.
  if (grid->Parent() == this) {
    // Without its former parent it stays hidden rather than become a window.
    grid->SetVisible(false);
    grid->SetParent(formerParent_);
    grid->SetVisible(formerParent_ && formerVisible_);
  }
  Link<TWinControl>(this, formerParent_, nullptr);
}

void TDropGridForm::Key(WORD& K) {
  // Enter and Escape only close the form; nothing is committed from here.
  if (K != VK_RETURN && K != VK_ESCAPE) return;
  K = 0;
  Close();
}

void TDropGridForm::Closing() {
  TGridPopupForm::Closing();
  // Focus goes back to the editor once the form has closed.
  if (Editor()) Editor()->SetFocus();
}

// ---------------------------------------------------------------- the instances

TDateSelectForm* GetDateSelectForm() {
  if (!g_dateForm) g_dateForm = new TDateSelectForm(EnsureApplication());
  return g_dateForm;
}

TTimeSelectForm* GetTimeSelectForm() {
  if (!g_timeForm) g_timeForm = new TTimeSelectForm(EnsureApplication());
  return g_timeForm;
}

TDropGridForm* GetDropGridForm() {
  if (!g_dropGridForm) g_dropGridForm = new TDropGridForm(EnsureApplication());
  return g_dropGridForm;
}

}  // namespace vcl
