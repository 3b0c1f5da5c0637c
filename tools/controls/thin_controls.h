// The bound label, the picture panel, the month calendar with selection
// events, and the thin subclasses the tools library exports.
#pragma once

#include <memory>
#include <vector>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"

enum TVXLBindPos { vbpLeft = 0, vbpTop = 1, vbpRight = 2, vbpBottom = 3 };
enum TVXLBindAlign { vbaMin = 0, vbaMiddle = 1, vbaMax = 2 };

// A label that may show another font and cursor under the mouse, reports the
// mouse entering and leaving, and keeps a bound control beside itself.
class TVXLabel : public vcl::TLabel {
 public:
  explicit TVXLabel(vcl::TComponent* AOwner);
  ~TVXLabel() override;

  vcl::TNotifyEvent OnEnter;  // the mouse entered
  vcl::TNotifyEvent OnExit;   // the mouse left
  vcl::TFont* HoverFont() const { return hoverFont_.get(); }
  void SetHoverFont(const vcl::TFont& f) { hoverFont_->Assign(f); }
  vcl::TCursor HoverCursor = vcl::crDefault;
  bool Super = false;

  vcl::TControl* BindControl() const { return bindControl_; }
  void SetBindControl(vcl::TControl* c);
  TVXLBindPos BindPos() const { return bindPos_; }
  void SetBindPos(TVXLBindPos v);
  TVXLBindAlign BindAlign() const { return bindAlign_; }
  void SetBindAlign(TVXLBindAlign v);
  int BindAlternation() const { return bindAlternation_; }
  void SetBindAlternation(int v);
  // The base's auto-size, then the bound control placed beside the label.
  void AdjustBind();

  static const vcl::TPropTable& ClassPublished();
  const vcl::TPropTable& Published() const override { return ClassPublished(); }

 protected:
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

 private:
  std::unique_ptr<vcl::TFont> hoverFont_;
  std::unique_ptr<vcl::TFont> savedFont_;
  vcl::TCursor savedCursor_ = vcl::crDefault;
  vcl::TControl* bindControl_ = nullptr;  // cleared when it is destroyed
  TVXLBindPos bindPos_ = vbpLeft;
  TVXLBindAlign bindAlign_ = vbaMiddle;
  int bindAlternation_ = 3;
};

enum TVXPanelStyle { vxpsNone = 0, vxpsTile = 1, vxpsStretch = 2 };

// A panel with a background picture that can clip itself to its children.
class TVXPanel : public vcl::TPanel {
 public:
  explicit TVXPanel(vcl::TComponent* AOwner);
  vcl::TBitmap* Picture() const { return picture_.get(); }
  void SetPicture(const vcl::TBitmap& b);
  TVXPanelStyle Style() const { return style_; }
  void SetStyle(TVXPanelStyle v);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  // The window region: the union of the visible children's rectangles.
  void SetWndRgn();
  void AdjustSize() override;
  virtual void DrawPanel();

  // Where each copy of a w x h picture goes on a width x height panel.
  static std::vector<vcl::TRect> PictureCopies(TVXPanelStyle style, int w, int h, int width, int height);

 protected:
  void Paint() override;

 private:
  std::unique_ptr<vcl::TBitmap> picture_;
  TVXPanelStyle style_ = vxpsNone;
  bool transparent_ = false;
};

// The month calendar with the two selection events after its own handling.
class TVXMonthCalendar : public vcl::TMonthCalendar {
 public:
  using vcl::TMonthCalendar::TMonthCalendar;
  vcl::TNotifyEvent OnSelect;
  vcl::TNotifyEvent OnSelChange;

 protected:
  void SelChange() override {
    if (OnSelChange) OnSelChange(this);
  }
  void Select() override {
    if (OnSelect) OnSelect(this);
  }
};

class TVXSpeedButton : public vcl::TSpeedButton {
 public:
  using vcl::TSpeedButton::TSpeedButton;
};

class TVXTreeView : public vcl::TTreeView {
 public:
  explicit TVXTreeView(vcl::TComponent* AOwner);
  void MyDataDeletion(vcl::TObject* Sender, vcl::TTreeNode* Node) {
    (void)Sender;
    (void)Node;
  }
};

class TVXRichEdit : public vcl::TRichEdit {
 public:
  using vcl::TRichEdit::TRichEdit;
};

class TVXStatusBar : public vcl::TStatusBar {
 public:
  using vcl::TStatusBar::TStatusBar;
};

class TVXToolBar : public vcl::TToolBar {
 public:
  using vcl::TToolBar::TToolBar;
};
