// The project grid beside a Gantt chart in a real window: a folded group and
// a multi-selection, then a task dragged to another place by mouse events.
#pragma once

#include <string>

// Needs a QApplication. Writes gantt_grid.png and gantt_grid_dragged.png into
// outDir; 0 on success.
int RunGanttGridDemo(const std::string& outDir);
