#include "platform/gdi/objects.h"
#include "tools/grid/kw_grid.h"

namespace vcl {

// The marker of a drag is a red dotted pen 5 pixels wide XORed along the
// middle of its band: drawing it twice restores the picture, and a pen that
// wide fills exactly the band the grid invalidates when the marker moves.
// Clipped to the band so that the pen's round ends never leave it.
void TKWCustomGrid::DrawMoveLine(gdi::Dc& dc, const TRect& Band) {
  const int saved = dc.SaveDC();
  dc.IntersectClipRect(Band.Left, Band.Top, Band.Right, Band.Bottom);
  dc.SetROP2(gdi::R2_XORPEN);
  dc.SelectObject(gdi::CreatePen(gdi::PS_DOT, 5, gdi::ColorToRGB(clRed)));
  if (GridState() == gsColMoving) {
    const int x = (Band.Left + Band.Right) / 2;
    dc.MoveToEx(x, Band.Top);
    dc.LineTo(x, Band.Bottom);
  } else {
    const int y = (Band.Top + Band.Bottom) / 2;
    dc.MoveToEx(Band.Left, y);
    dc.LineTo(Band.Right, y);
  }
  dc.RestoreDC(saved);
}

}  // namespace vcl
