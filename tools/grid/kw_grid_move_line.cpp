#include "tools/grid/kw_grid.h"

namespace vcl {

void TKWCustomGrid::DrawMoveLine(gdi::Dc& dc, const TRect& Band) { TCustomGrid::DrawMoveLine(dc, Band); }

}  // namespace vcl
