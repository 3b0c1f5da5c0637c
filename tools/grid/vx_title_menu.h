// TTitleMenu: the pop-up menu a right click on a data-entry grid's title
// opens; one instance serves every grid of the process.
#pragma once

#include "platform/vcl/system.h"

namespace vcl {

class TVXGrid;

// Opens the title menu of Grid for column ACol (-1: right of the last
// column) at the screen point At.
void ShowTitleMenu(TVXGrid& Grid, int ACol, TPoint At);

}  // namespace vcl
