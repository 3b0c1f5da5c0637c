/*
 * Creates the drop-down edit's pop-up form on first use and places, shows and focuses it on each
 * button click. The constructor loads this class's button glyph and routes OnButtonClick to
 * DropDownOnButtonClick. That handler calls InitData, which creates the form only once (guarded by
 * popupCreated_) and then runs OnInitData. It then runs OnDropDown before placing the form.
 * TMYPopupForm's Closing resets the owner's right margin.
 */
#include "tools/controls/drop_down.h"

#include "tools/controls/control_pictures.h"

using namespace vcl;

TMYPopupForm::TMYPopupForm(TWinControl* owner) : TClosingPopupForm(owner), owner_(owner) {}

TMYPopupForm::TMYPopupForm(TWinControl* owner, const sys::TStringList& items) : TMYPopupForm(owner) {
  listBox_ = new TListBox(this);
  listBox_->SetParent(this);
  listBox_->SetAlign(alClient);
  listBox_->Items().Assign(items);
}

// EM_SETMARGINS with EC_RIGHTMARGIN reads the right margin from the high word, so 18 << 16 sets an
// 18-pixel right margin.
void TMYPopupForm::Closing() {
  // The button sits in the owner's right margin.
  if (owner_) owner_->Perform(EM_SETMARGINS, EC_RIGHTMARGIN, 18 << 16);
}

TVXDropDown::TVXDropDown(TComponent* AOwner) : TVXEdit(AOwner) {
  // The base constructor loaded its own picture; this class's comes now.
  TBitmap glyph;
  LoadButtonBitmap(&glyph);
  Button()->SetGlyph(glyph);
  // The lambda captures this, so the click always acts on this control's own popup_.
  OnButtonClick = [this](TObject* Sender) { DropDownOnButtonClick(Sender); };
}

void TVXDropDown::LoadButtonBitmap(TBitmap* Bitmap) {
  EnsureControlPictures();
  Bitmap->LoadFromResourceName("DROPDOWNBTNMAP");
  // The handler runs after the resource load, so it can alter or replace the loaded bitmap.
  if (OnLoadPicture) OnLoadPicture(this, Bitmap);
}

void TVXDropDown::InitData() {
  if (popupCreated_) return;
  popupCreated_ = true;
  popup_ = new TMYPopupForm(this);
  // The form starts at the edit's width and 100 pixels high; OnInitData can change the size.
  popup_->SetBounds(popup_->Left(), popup_->Top(), Width(), 100);
  popup_->SetColor(clWhite);
  if (OnInitData) OnInitData(this, popup_);
}

void TVXDropDown::DropDownOnButtonClick(TObject*) {
  InitData();
  if (OnDropDown) OnDropDown(this, popup_);
  // The position is computed from the size left after OnDropDown, so a handler that resizes the
  // form is placed correctly.
  const TPoint at = PopupPlace(*this, popup_->Width(), popup_->Height(), 0);
  popup_->SetBounds(at.x, at.y, popup_->Width(), popup_->Height());
  popup_->Show();
  popup_->SetFocus();
}
