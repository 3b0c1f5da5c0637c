// The planning charts in a real window: a scheduled house plan in the Gantt
// chart, the network chart and the double-code chart with its overview, a
// generated 2,000-task plan in the network chart, and a small flow chart,
// saved as PNG pictures.
#pragma once

#include <string>

// Needs a QApplication. Writes gantt.png (the chart's window with progress
// and state-date lines and a selected task), gantt_picture.png (the whole
// chart drawn through Draw, as a printer gets it), flow_chart.png,
// network_chart.png (the house plan's network with a selected task),
// network_picture.png (the whole network without selection marks),
// network_2000.png, double_code.png (the house plan as a double-code chart)
// and double_code_overview.png (its navigation image) into outDir, and prints
// the layout times; 0 on success.
int RunChartsDemo(const std::string& outDir);
