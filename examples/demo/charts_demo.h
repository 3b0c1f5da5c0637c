// The planning charts in a real window: a scheduled house plan in the Gantt
// chart and a small flow chart, saved as PNG pictures.
#pragma once

#include <string>

// Needs a QApplication. Writes gantt.png (the chart's window with progress
// and state-date lines and a selected task), gantt_picture.png (the whole
// chart drawn through Draw, as a printer gets it) and flow_chart.png into
// outDir; 0 on success.
int RunChartsDemo(const std::string& outDir);
