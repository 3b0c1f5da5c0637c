#pragma once
// Window scroll bars: a windowed control whose client area is a viewport,
// with a horizontal and a vertical bar it drives itself. The bars never
// move the picture: each user action on a bar arrives as WMHScroll or
// WMVScroll with its request code, and the control answers with
// SetScrollInfo (a bar whose position is not set again springs back). The
// wheel arrives at MouseWheel and does nothing else. Positions are full
// ints throughout.

#include <cstdint>

#include "platform/vcl/controls.h"

class QScrollBar;

namespace vcl {

// Which bar.
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;

// What a TScrollInfo carries.
constexpr unsigned SIF_RANGE = 0x1;
constexpr unsigned SIF_PAGE = 0x2;
constexpr unsigned SIF_POS = 0x4;
constexpr unsigned SIF_DISABLENOSCROLL = 0x8;  // keep the bar shown, disabled, when the range is empty
constexpr unsigned SIF_TRACKPOS = 0x10;
constexpr unsigned SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

// Request codes of a bar action.
constexpr int SB_LINEUP = 0;
constexpr int SB_LINELEFT = 0;
constexpr int SB_LINEDOWN = 1;
constexpr int SB_LINERIGHT = 1;
constexpr int SB_PAGEUP = 2;
constexpr int SB_PAGELEFT = 2;
constexpr int SB_PAGEDOWN = 3;
constexpr int SB_PAGERIGHT = 3;
constexpr int SB_THUMBPOSITION = 4;
constexpr int SB_THUMBTRACK = 5;
constexpr int SB_TOP = 6;
constexpr int SB_LEFT = 6;
constexpr int SB_BOTTOM = 7;
constexpr int SB_RIGHT = 7;
constexpr int SB_ENDSCROLL = 8;

// One notch of the wheel.
constexpr int WHEEL_DELTA = 120;

using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)>;

struct TScrollInfo {
  unsigned fMask = 0;
  int nMin = 0;
  int nMax = 0;
  unsigned nPage = 0;
  int nPos = 0;
  int nTrackPos = 0;
};

class TScrollWindow : public TWinControl {
 public:
  explicit TScrollWindow(TComponent* AOwner);
  ~TScrollWindow() override;

  // Sets what fMask names and clamps the position into [nMin, nMax - nPage + 1];
  // answers the position. A bar whose range is empty (nothing to scroll) is
  // hidden, or shown disabled under SIF_DISABLENOSCROLL. Redraw is accepted
  // for the callers' sake: the bar repaints itself.
  int SetScrollInfo(int Bar, const TScrollInfo& Info, bool Redraw = true);
  // Fills what fMask names; false for an unknown bar.
  bool GetScrollInfo(int Bar, TScrollInfo& Info) const;
  int GetScrollPos(int Bar) const;
  // Counts the changes to a bar's range, position and thumb, whoever made
  // them (SetScrollInfo, the user, Qt): a control that saw the bar show what
  // it set and finds the count unchanged knows that it still does.
  std::uint64_t BarChanges(int Bar) const { return Bar == SB_HORZ || Bar == SB_VERT ? barChanges_[Bar] : 0; }

  // The client area is the viewport, inside the border and the bars.
  int ClientWidth() const override;
  int ClientHeight() const override;

  // The Qt bars (for tests driving them as a user would).
  QScrollBar* HorzBar() const;
  QScrollBar* VertBar() const;

  TMouseWheelEvent OnMouseWheel;

 protected:
  // A bar action: the request code and, for the thumb codes, where the thumb
  // is; for the other codes, the bar's position.
  virtual void WMHScroll(int ScrollCode, int Pos) { (void)ScrollCode, (void)Pos; }
  virtual void WMVScroll(int ScrollCode, int Pos) { (void)ScrollCode, (void)Pos; }
  // The wheel turned over the client area: WheelDelta is signed, positive
  // when turned away from the user, WHEEL_DELTA per notch; the position is in
  // client coordinates. Fires OnMouseWheel.
  virtual void MouseWheel(TShiftState Shift, int WheelDelta, int X, int Y);
  // Keys do not scroll by themselves.
  void DefaultKeyAction(QKeyEvent* e, const BaseHandler& base) override;
  void ViewportPaintHook(QEvent* e, const BaseHandler& base) override;
  void ApplyColor() override;

 private:
  class Area;
  struct BarState {
    TScrollInfo info;
    unsigned style = 0;  // SIF_DISABLENOSCROLL when the bar stays shown
    bool tracking = false;
  };
  void BarAction(int bar, int qtAction);
  void BarReleased(int bar);
  void ApplyBar(int bar);
  void Scroll(int bar, int code, int pos);
  friend class Area;
  Area* area_;
  // The area's viewport, set once with it: the client size is asked for
  // many times a row by grids that fill row by row.
  QWidget* viewport_;
  BarState bars_[2];
  std::uint64_t barChanges_[2] = {0, 0};
};

}  // namespace vcl
