/*
 * Scroll bars for a windowed control whose picture the bars never move: the control keeps each
 * bar's TScrollInfo in bars_, and ApplyBar copies it onto the Qt bar, showing, hiding or disabling
 * that bar. User actions on a bar come back through the nested Area as BarAction or BarReleased.
 * These turn them into request codes for WMHScroll or WMVScroll and then put the bar back to
 * whatever position the control stored. Wheel turns over the viewport or a bar are diverted to
 * MouseWheel. barChanges_ counts every visible change of either bar, from code or from Qt.
 */
#include "platform/vcl/scroll_window.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

namespace vcl {

namespace {

// The largest position of a bar: nMax - nPage + 1 for a page, nMax without.
int MaxPos(const TScrollInfo& i) {
  // Example: nMin 0, nMax 99, nPage 10 gives 99 - 9 = 90. With nPage 0 the page term is 0 and the
  // result is 99. The result never drops below nMin. The sums are done in long long so extreme
  // ints cannot overflow.
  const long long page = std::max<long long>(static_cast<long long>(i.nPage) - 1, 0);
  return static_cast<int>(std::max<long long>(i.nMin, static_cast<long long>(i.nMax) - page));
}

bool RangeEmpty(const TScrollInfo& i) {
  // Empty when nothing is left to scroll. With nMin 0 and nMax 99, a page of 100 is empty, while a
  // page of 99 still leaves positions 0 and 1.
  return i.nMax <= i.nMin || static_cast<long long>(i.nPage) > static_cast<long long>(i.nMax) - i.nMin;
}

// Only Shift, Ctrl and Alt are carried over; any other modifier is dropped.
TShiftState ShiftOfWheel(const QWheelEvent* w) {
  TShiftState s;
  const auto m = w->modifiers();
  if (m & Qt::ShiftModifier) s << ssShift;
  if (m & Qt::ControlModifier) s << ssCtrl;
  if (m & Qt::AltModifier) s << ssAlt;
  return s;
}

}  // namespace

// The Qt side: the bars report their actions to the control and keep only
// the positions it sets; the wheel, over the viewport or a bar, goes to
// MouseWheel.
class TScrollWindow::Area : public ScrollBridge<QAbstractScrollArea> {
 public:
  explicit Area(TScrollWindow* owner) : ScrollBridge<QAbstractScrollArea>(owner), owner_(owner) {
    setFrameShape(QFrame::NoFrame);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
    viewport()->setMouseTracking(true);
    for (int bar : {SB_HORZ, SB_VERT}) {
      QScrollBar* b = Bar(bar);
      // The bars never take keyboard focus, so clicking one leaves the focus where it was.
      b->setFocusPolicy(Qt::NoFocus);
      b->setTracking(true);
      // The filter catches wheel events over the bars themselves; eventFilter below routes them.
      b->installEventFilter(this);
      // The bar is the connection's context, so the connection ends with the bar. Actions reach
      // the control only while control_ is set.
      QObject::connect(b, &QAbstractSlider::actionTriggered, b, [this, bar](int action) {
        if (control_) owner_->BarAction(bar, action);
      });
      QObject::connect(b, &QAbstractSlider::sliderReleased, b, [this, bar] {
        if (control_) owner_->BarReleased(bar);
      });
      // Every change of what the bar shows is counted (BarChanges).
      auto changed = [this, bar] { ++owner_->barChanges_[bar]; };
      QObject::connect(b, &QAbstractSlider::valueChanged, b, changed);
      QObject::connect(b, &QAbstractSlider::rangeChanged, b, changed);
      QObject::connect(b, &QAbstractSlider::sliderPressed, b, changed);
      QObject::connect(b, &QAbstractSlider::sliderReleased, b, changed);
    }
    // Both bars start hidden; the first ApplyBar decides whether each one is shown.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }

  QScrollBar* Bar(int bar) const { return bar == SB_HORZ ? horizontalScrollBar() : verticalScrollBar(); }

  // The border lies outside the bars, as a window frame does: Qt lays the
  // bars out inside a frame of that width, which the control paints over.
  void SetClientMargins(int inset) override {
    // An inset of 0 removes the frame. Any positive inset draws a plain box of that line width,
    // and Qt lays the bars out inside it.
    setFrameStyle(inset > 0 ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
    setLineWidth(inset);
  }

 protected:
  // Empty on purpose: a change in bar value must not shift the viewport's contents, because only
  // the control moves the picture.
  void scrollContentsBy(int, int) override {}

  bool viewportEvent(QEvent* e) override {
    // Wheel events over the viewport are consumed here and never reach the base class, so Qt does
    // not scroll by itself.
    if (e->type() == QEvent::Wheel && control_) {
      Wheel(static_cast<QWheelEvent*>(e), viewport());
      return true;
    }
    const bool result = ScrollBridge<QAbstractScrollArea>::viewportEvent(e);
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
        // Handled here: an ignored event would reach the control a second
        // time through the area, the viewport's parent.
        e->accept();
        return true;
      default: return result;
    }
  }

  bool eventFilter(QObject* watched, QEvent* e) override {
    // Only wheel events over the two bars are taken; every other event goes through the base
    // filter.
    if (e->type() == QEvent::Wheel && control_ && (watched == horizontalScrollBar() || watched == verticalScrollBar())) {
      Wheel(static_cast<QWheelEvent*>(e), static_cast<QWidget*>(watched));
      return true;
    }
    return ScrollBridge<QAbstractScrollArea>::eventFilter(watched, e);
  }

 private:
  void Wheel(QWheelEvent* w, QWidget* from) {
    w->accept();
    // The event's position is relative to the widget it hit, a bar or the viewport. Passing it
    // through global coordinates puts it in viewport coordinates, so a turn over a bar can give a
    // point outside the client area.
    const QPoint inViewport = viewport()->mapFromGlobal(from->mapToGlobal(w->position().toPoint()));
    // The vertical delta wins. A purely horizontal turn with angleDelta (120, 0) still arrives as
    // 120.
    const int delta = w->angleDelta().y() != 0 ? w->angleDelta().y() : w->angleDelta().x();
    Protect(owner_, [&] { owner_->MouseWheel(ShiftOfWheel(w), delta, inViewport.x(), inViewport.y()); });
  }

  TScrollWindow* owner_;
};

TScrollWindow::TScrollWindow(TComponent* AOwner)
    : TWinControl(AOwner), area_(new Area(this)), viewport_(area_->viewport()) {
  area_->setFocusPolicy(Qt::ClickFocus);
  area_->setAttribute(Qt::WA_OpaquePaintEvent);
  SetWidget(area_);
}

TScrollWindow::~TScrollWindow() = default;

QScrollBar* TScrollWindow::HorzBar() const { return area_->Bar(SB_HORZ); }
QScrollBar* TScrollWindow::VertBar() const { return area_->Bar(SB_VERT); }

// The client size is the viewport's size, so it already excludes any shown bar and the frame.
int TScrollWindow::ClientWidth() const { return viewport_->width(); }
int TScrollWindow::ClientHeight() const { return viewport_->height(); }

int TScrollWindow::SetScrollInfo(int Bar, const TScrollInfo& Info, bool) {
  // An unknown bar changes nothing and answers 0.
  if (Bar != SB_HORZ && Bar != SB_VERT) return 0;
  // Counted on every call, even one that leaves the bar as it was.
  ++barChanges_[Bar];
  BarState& s = bars_[Bar];
  if (Info.fMask & SIF_RANGE) {
    s.info.nMin = Info.nMin;
    s.info.nMax = Info.nMax;
  }
  if (Info.fMask & SIF_PAGE) s.info.nPage = Info.nPage;
  if (Info.fMask & SIF_POS) s.info.nPos = Info.nPos;
  // The style comes from each call's mask, so a call without SIF_DISABLENOSCROLL clears an earlier
  // one.
  s.style = Info.fMask & SIF_DISABLENOSCROLL;
  // The page never exceeds the range, the position stays where a page fits.
  const long long span = static_cast<long long>(s.info.nMax) - s.info.nMin + 1;
  if (span > 0 && static_cast<long long>(s.info.nPage) > span) s.info.nPage = static_cast<unsigned>(span);
  s.info.nPos = std::clamp(s.info.nPos, s.info.nMin, MaxPos(s.info));
  ApplyBar(Bar);
  return s.info.nPos;
}

bool TScrollWindow::GetScrollInfo(int Bar, TScrollInfo& Info) const {
  if (Bar != SB_HORZ && Bar != SB_VERT) return false;
  const TScrollInfo& i = bars_[Bar].info;
  if (Info.fMask & SIF_RANGE) {
    Info.nMin = i.nMin;
    Info.nMax = i.nMax;
  }
  if (Info.fMask & SIF_PAGE) Info.nPage = i.nPage;
  if (Info.fMask & SIF_POS) Info.nPos = i.nPos;
  // nTrackPos is the last thumb position taken from the user by BarAction or BarReleased;
  // SetScrollInfo never writes it.
  if (Info.fMask & SIF_TRACKPOS) Info.nTrackPos = i.nTrackPos;
  return true;
}

int TScrollWindow::GetScrollPos(int Bar) const {
  return Bar == SB_HORZ || Bar == SB_VERT ? bars_[Bar].info.nPos : 0;
}

void TScrollWindow::ApplyBar(int bar) {
  const BarState& s = bars_[bar];
  QScrollBar* b = area_->Bar(bar);
  const bool empty = RangeEmpty(s.info);
  const Qt::ScrollBarPolicy policy =
      !empty || (s.style & SIF_DISABLENOSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  if (bar == SB_HORZ)
    area_->setHorizontalScrollBarPolicy(policy);
  else
    area_->setVerticalScrollBarPolicy(policy);
  b->setEnabled(!empty);
  // Qt's maximum excludes the page, so it is MaxPos rather than nMax.
  b->setRange(s.info.nMin, MaxPos(s.info));
  // The unsigned page is capped at INT_MAX before it becomes Qt's int page step.
  b->setPageStep(static_cast<int>(std::min<unsigned>(s.info.nPage, std::numeric_limits<int>::max())));
  // While the user drags the thumb it stays under the mouse unless the
  // control moves it.
  if (!s.tracking || b->value() != s.info.nPos) b->setValue(s.info.nPos);
}

void TScrollWindow::Scroll(int bar, int code, int pos) {
  if (bar == SB_HORZ)
    WMHScroll(code, pos);
  else
    WMVScroll(code, pos);
}

void TScrollWindow::BarAction(int bar, int qtAction) {
  QScrollBar* b = area_->Bar(bar);
  BarState& s = bars_[bar];
  int code = -1;
  switch (qtAction) {
    case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
    case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
    case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
    case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
    case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
    default: break;
  }
  // Any other Qt action, such as SliderNoAction, is ignored.
  if (code < 0) return;
  if (code == SB_THUMBTRACK) {
    // isSliderDown separates a drag from keyboard moves on the bar. tracking stays set through the
    // drag, which keeps ApplyBar from pulling the thumb back while it still matches nPos.
    s.tracking = b->isSliderDown();
    s.info.nTrackPos = b->sliderPosition();
    const int before = s.info.nPos;
    Protect(this, [&] { Scroll(bar, SB_THUMBTRACK, s.info.nTrackPos); });
    // Not being dragged (keyboard on the bar): the thumb goes back unless moved.
    if (!s.tracking || s.info.nPos != before) b->setValue(s.info.nPos);
    return;
  }
  // Each step action is followed by SB_ENDSCROLL, both carrying the position as it stands after
  // the control's handler ran.
  Protect(this, [&] {
    Scroll(bar, code, s.info.nPos);
    Scroll(bar, SB_ENDSCROLL, s.info.nPos);
  });
  // Qt has already moved the slider; it shows what the control decided.
  b->setValue(s.info.nPos);
}

void TScrollWindow::BarReleased(int bar) {
  BarState& s = bars_[bar];
  QScrollBar* b = area_->Bar(bar);
  // SB_THUMBPOSITION carries where the thumb was let go. SB_ENDSCROLL then carries nPos, which the
  // handler may just have set through SetScrollInfo.
  s.info.nTrackPos = b->sliderPosition();
  s.tracking = false;
  Protect(this, [&] {
    Scroll(bar, SB_THUMBPOSITION, s.info.nTrackPos);
    Scroll(bar, SB_ENDSCROLL, s.info.nPos);
  });
  // If the handler did not set a new position, the thumb springs back to the old one.
  b->setValue(s.info.nPos);
}

void TScrollWindow::MouseWheel(TShiftState Shift, int WheelDelta, int X, int Y) {
  if (!OnMouseWheel) return;
  bool handled = false;
  // handled is never read afterwards, so setting it has no effect here.
  OnMouseWheel(this, Shift, WheelDelta, TPoint{X, Y}, handled);
}

// Ignoring the event lets Qt pass it on to the parent widget.
void TScrollWindow::DefaultKeyAction(QKeyEvent* e, const BaseHandler&) { e->ignore(); }

void TScrollWindow::ViewportPaintHook(QEvent* e, const BaseHandler& base) {
  // The canvas takes the control's font and colour before the base paint handler runs, so painting
  // code starts from the control's settings.
  canvas_->Font->Assign(*Font());
  canvas_->Brush->Color = Color();
  TWinControl::ViewportPaintHook(e, base);
}

void TScrollWindow::ApplyColor() {
  TWinControl::ApplyColor();
  // The viewport paints its own Window-role background, so it takes the area's palette once the
  // base has applied the colour; this is skipped while area_ is null.
  if (area_) area_->viewport()->setPalette(area_->palette());
}

}  // namespace vcl
