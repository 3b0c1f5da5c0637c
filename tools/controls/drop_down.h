// TVXDropDown: the filtered edit whose button opens an empty pop-up form,
// filled by the owner in OnInitData (once) and OnDropDown (every opening).
#pragma once

#include <functional>

#include "platform/vcl/stdctrls.h"
#include "tools/controls/popup_form.h"
#include "tools/controls/vx_edit.h"

// The drop-down's pop-up: a borderless stay-on-top form that hides itself
// when it loses activation. The grid's cell editor builds one with a list.
class TMYPopupForm : public TClosingPopupForm {
 public:
  explicit TMYPopupForm(vcl::TWinControl* owner);
  // With a list box filling the form (the grid's editor).
  TMYPopupForm(vcl::TWinControl* owner, const sys::TStringList& items);
  vcl::TWinControl* OwnerControl() const { return owner_; }
  vcl::TListBox* ListBox() const { return listBox_; }

 protected:
  void Closing() override;

 private:
  vcl::TWinControl* owner_;
  vcl::TListBox* listBox_ = nullptr;
};

class TVXDropDown : public TVXEdit {
 public:
  using TPopupEvent = std::function<void(TVXDropDown* Sender, TMYPopupForm* Popup)>;
  using TLoadPictureEvent = std::function<void(TVXDropDown* Sender, vcl::TBitmap* Bitmap)>;

  explicit TVXDropDown(vcl::TComponent* AOwner);

  TPopupEvent OnInitData;
  TPopupEvent OnDropDown;
  TLoadPictureEvent OnLoadPicture;

  void InitData();
  void DropDownOnButtonClick(vcl::TObject* Sender);
  TMYPopupForm* Popup() const { return popup_; }
  bool PopupCreated() const { return popupCreated_; }
  void LoadButtonBitmap(vcl::TBitmap* Bitmap) override;

 private:
  TMYPopupForm* popup_ = nullptr;  // owned through the component tree
  bool popupCreated_ = false;
};
