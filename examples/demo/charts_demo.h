// The planning charts in a real window: a scheduled house plan in the Gantt
// chart and in the double-code chart with its overview, and a small flow
// chart, saved as PNG pictures.
#pragma once

#include <string>

// Needs a QApplication. Writes gantt.png (the chart's window with progress
// and state-date lines and a selected task), gantt_picture.png (the whole
// chart drawn through Draw, as a printer gets it), flow_chart.png,
// double_code.png (the house plan as a double-code chart) and
// double_code_overview.png (its navigation image) into outDir; 0 on success.
int RunChartsDemo(const std::string& outDir);
