/*
 * Builds self-closing pop-ups: a borderless, stay-on-top form without scroll bars that posts its
 * own close when deactivated. Its close is turned into a hide before Closing runs, so the form is
 * reused. PopupPlace chooses where one opens.
 */
#include "tools/controls/popup_form.h"

using namespace vcl;

TClosingPopupForm::TClosingPopupForm(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsNone);
  HorzScrollBarVisible = false;
  VertScrollBarVisible = false;
  SetFormStyle(fsStayOnTop);
}

void TClosingPopupForm::WMActivate(bool Active) {
  if (!Active) PostMessage(this, WM_CLOSE, 0, 0);
}

void TClosingPopupForm::DoClose(TCloseAction& Action) {
  TForm::DoClose(Action);
  Action = caHide;
  Closing();
}

TPoint PopupPlace(const TControl& anchor, int width, int height, int rightShift) {
  const TPoint o = anchor.ClientOrigin();
  const TRect area = Screen->MonitorWorkArea(&anchor);
  TPoint p;
  // Worked example: origin y 300, height 100, work-area bottom 420. Since 450 > 420, the pop-up
  // opens above at 195.
  p.y = o.y + height + 50 > area.Bottom ? o.y - height - 5 : o.y + anchor.Height();
  p.x = o.x + width + 50 > area.Right ? o.x + anchor.Width() - width - rightShift : o.x;
  return p;
}
