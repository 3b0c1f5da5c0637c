#include "tools/grid/vx_title_menu.h"

#include "tools/grid/vx_grid.h"

namespace vcl {

void ShowTitleMenu(TVXGrid&, int, TPoint) {}

}  // namespace vcl
