// The data-entry grid's title menu opened over a grid, and a four-week week
// grid of attendance.
#pragma once

#include <string>

// Needs a QApplication. Writes grid-title-menu.png and grid-week.png into
// outDir and prints what the menu offers and the week grid's titles; 0 on
// success.
int RunGridMenuDemo(const std::string& outDir);
