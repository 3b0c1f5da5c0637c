// The planning charts in a real window: a scheduled house plan in the Gantt
// chart and the network chart, a generated 2,000-task plan in the network
// chart, and a small flow chart, saved as PNG pictures.
#pragma once

#include <string>

// Needs a QApplication. Writes gantt.png (the chart's window with progress
// and state-date lines and a selected task), gantt_picture.png (the whole
// chart drawn through Draw, as a printer gets it), flow_chart.png,
// network_chart.png (the house plan's network with a selected task),
// network_picture.png (the whole network without selection marks) and
// network_2000.png into outDir, and prints the layout times; 0 on success.
int RunChartsDemo(const std::string& outDir);
