/*
 * A picker control paints its current fill pattern and, when clicked, opens a modal pop-up that
 * lists every pattern as a row of equal height. The pop-up tracks the row under the mouse in
 * HotIndex and outlines it with a thick red pen. A click or Enter stores a row in SelectedIndex
 * and closes the pop-up; Escape or a non-left button closes it without storing one. After
 * ShowModal returns, the picker reads SelectedIndex, applies it through SetPattern, and raises
 * OnSelect only when the pattern actually changed.
 */
#include "tools/charts/pattern_select.h"

#include <memory>

#include "tools/charts/bar_draw.h"

namespace KWPrjStruct {

namespace {
constexpr int kRowHeight = 20;
constexpr int kEnter = 13, kEscape = 27;
}  // namespace

// ---------------------------------------------------------------- the pop-up

TfrmPatternSelect::TfrmPatternSelect(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  SetBorderStyle(vcl::bsToolWindow);
  DoubleBuffered = true;
  SetCaption("图样选择");
  SetClientWidth(100);
  SetClientHeight(TPattern::Count() * kRowHeight);
  SetTabStop(true);
}

int TfrmPatternSelect::RowAt(int y) const {
  // Row height comes from the current client height, so for example 200 pixels and 10 patterns
  // give h = 20, and y = 45 maps to row 2. The result is -1 above the top, past the last row, or
  // when there is less than a pixel per pattern.
  const int h = ClientHeight() / TPattern::Count();
  if (h <= 0 || y < 0) return -1;
  const int i = y / h;
  return i < TPattern::Count() ? i : -1;
}

void TfrmPatternSelect::WMPaint(vcl::TCanvas& Canvas) {
  gdi::Dc* dc = Canvas.Handle();
  if (!dc) return;
  const int h = ClientHeight() / TPattern::Count();
  // The old text colour is kept so it can be restored after the rows are drawn.
  const gdi::COLORREF text = dc->SetTextColor(0x000000);
  for (int i = 0; i < TPattern::Count(); ++i) {
    gdi::SelectGuard brush(*dc, gdi::CreatePatternBrush(TPattern::Pattern(i)));
    gdi::SelectGuard pen(*dc, i == HotIndex ? gdi::CreatePen(gdi::PS_SOLID, 4, 0xFF0000)
                                            : gdi::CreatePen(gdi::PS_SOLID, 1, 0x000000));
    dc->Rectangle(0, h * i, ClientWidth(), h * (i + 1));
  }
  dc->SetTextColor(text);
}

void TfrmPatternSelect::MouseMove(vcl::TShiftState Shift, int X, int Y) {
  vcl::TForm::MouseMove(Shift, X, Y);
  const int i = RowAt(Y);
  if (i >= 0 && i != HotIndex) {
    HotIndex = i;
    Invalidate();
  }
}

void TfrmPatternSelect::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TForm::MouseDown(Button, Shift, X, Y);
  if (Button != vcl::mbLeft) Close();
}

void TfrmPatternSelect::Click() {
  vcl::TForm::Click();
  // Where the cursor is now, as the click's own point.
  const int y = vcl::Mouse->CursorPos().y - ClientOrigin().y;
  const int i = RowAt(y);
  if (i < 0) return;
  SelectedIndex = i;
  Close();
}

void TfrmPatternSelect::KeyDown(vcl::WORD& Key, vcl::TShiftState Shift) {
  vcl::TForm::KeyDown(Key, Shift);
  if (Key == kEnter) {
    SelectedIndex = HotIndex;
    Close();
  } else if (Key == kEscape) {
    Close();
  }
}

// ---------------------------------------------------------------- the picker

void TPatternSelect::SetPattern(int index) {
  if (index < 0 || index >= TPattern::Count()) return;
  pattern_ = index;
  Invalidate();
}

void TPatternSelect::Paint() {
  gdi::Dc* dc = Canvas()->Handle();
  if (!dc) return;
  gdi::SelectGuard brush(*dc, gdi::CreatePatternBrush(TPattern::Pattern(pattern_)));
  gdi::SelectGuard pen(*dc, gdi::CreatePen(gdi::PS_SOLID, 1, 0x000000));
  dc->Rectangle(0, 0, ClientWidth(), ClientHeight());
}

void TPatternSelect::Click() {
  vcl::TGraphicControl::Click();
  auto form = std::make_unique<TfrmPatternSelect>(this);
  const vcl::TPoint cursor = vcl::Mouse->CursorPos();
  int top = cursor.y;
  if (cursor.y + form->Height() > vcl::Screen->Height() - 50) top = cursor.y - form->Height();
  form->SetBounds(cursor.x, top, form->Width(), form->Height());
  // With this preset, closing without a choice hands back the current pattern, and the check below
  // returns early.
  form->SelectedIndex = pattern_;
  form->ShowModal();
  const int chosen = form->SelectedIndex;
  // The pop-up is destroyed before SetPattern and the handler run.
  form.reset();
  if (chosen == pattern_) return;
  SetPattern(chosen);
  // SetPattern ignores an out-of-range index, so this test fires the event only when the chosen
  // value was really stored.
  if (pattern_ == chosen && OnSelect) OnSelect(this, chosen);
}

const vcl::TPropTable& TPatternSelect::ClassPublished() {
  static const vcl::TPropTable table = [] {
    vcl::TPropTable t("TPatternSelect", &vcl::TControl::ClassPublished());
    // A streamed Pattern value also passes through SetPattern and its range check.
    t.Add(vcl::IntProp<TPatternSelect>("Pattern", "int", "0", &TPatternSelect::Pattern, &TPatternSelect::SetPattern));
    return t;
  }();
  return table;
}

}  // namespace KWPrjStruct
