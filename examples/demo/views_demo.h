// The calendar views in a real window: the house plan on a month calendar
// and a building's rooms in the sales-control table, saved as PNG pictures.
#pragma once

#include <string>

// Needs a QApplication. Writes month_view.png (the scheduled house plan on a
// six-week page with a task selected), month_view_overflow.png (the same
// page with shorter cells, days with more bars than fit flagged),
// task_calendar.png (the longest task's daily plan: completed days, a Shift
// selection, the editor open), house_grid.png (18 floors of 4 units in sale
// mode, rooms of every status, some marked) and house_grid_settings.png (its
// settings dialog) into outDir; 0 on success.
int RunViewsDemo(const std::string& outDir);
