// TvxPagerPanel: the strip along the bottom of a data-entry grid whose data
// come in pages: buttons for the first, previous, next and last page and,
// between them, the current page as a label ("3页/10页") that turns into a
// drop-down list of the page numbers when the mouse comes near.
#pragma once

#include <functional>
#include <string>

#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"

namespace vcl {

class TvxPagerPanel : public TPanel {
 public:
  // Makes the strip; owner and parent are the grid.
  explicit TvxPagerPanel(TWinControl* AOwner);
  ~TvxPagerPanel() override;

  // The number of pages; setting it keeps the page where it can and
  // reports no page change.
  int PageCount() const { return list_->Items().Count(); }
  void SetPageCount(int Value);
  // The current page from 0, -1 when none.
  int PageIndex() const { return list_->ItemIndex(); }
  TAlign ButtonAlign() const { return buttonAlign_; }
  void SetButtonAlign(TAlign Value);
  void SetStripWidth(int Value);
  void SetStripHeight(int Value);
  // Hidden, the strip stays a child but lies far left of the grid.
  bool Shown() const { return shown_; }
  void SetShown(bool Value);
  // Hides the list and shows the page label.
  void ShowLabel();
  // Hides the label and shows the list.
  void ShowList();
  std::string LabelText() const { return label_->Caption(); }
  bool LabelShowing() const { return label_->Visible(); }

  // The page buttons' clicks.
  void FirstPage();
  void PriorPage();
  void NextPage();
  void LastPage();

  TSpeedButton* Button(int i) const { return buttons_[i]; }
  TComboBox* List() const { return list_; }
  TLabel* Label() const { return label_; }

  // The page changed (by a button or the list): the page from 0.
  std::function<void(int PageNo)> OnPageChange;

 private:
  void LayoutButtons();
  void PageChanged();
  void GoTo(int Index);
  void RefreshLabel();

  TSpeedButton* buttons_[4] = {};  // first, previous, next, last
  TComboBox* list_ = nullptr;
  TLabel* label_ = nullptr;
  TAlign buttonAlign_ = alClient;
  bool shown_ = true;
};

// Registers the page buttons' pictures ("PAGERFIRST", "PAGERPREV",
// "PAGERNEXT", "PAGERLAST", 16 x 16); the strip does it on first use.
void RegisterPagerPictures();

}  // namespace vcl
