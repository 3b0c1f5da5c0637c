// The calendar views in a real window: the house plan on a month calendar
// and a building's rooms in the sales-control table, saved as PNG pictures.
#pragma once

#include <string>

// Needs a QApplication. Writes month_view.png (the scheduled house plan on a
// six-week page with a task selected), month_view_overflow.png (the same
// page with shorter cells, days with more bars than fit flagged) and
// house_grid.png (18 floors of 4 units in sale mode, rooms of every status,
// some marked) into outDir; 0 on success.
int RunViewsDemo(const std::string& outDir);
