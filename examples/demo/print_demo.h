// Printing to PDF: the house plan's Gantt chart with its grid and a generated
// plan's network chart through the print dialog (answered unattended: all
// pages), the two legends, page 1 of each shown as a preview picture, and the
// logical chart on one task.
#pragma once

#include <string>

// Needs a QApplication. Writes plan-gantt.pdf, plan-network.pdf,
// gantt-legend.pdf, network-legend.pdf, their first pages as *-page1.png,
// logical.png (the chart's window) and logical-page1.png into outDir and
// prints the page counts; 0 on success.
int RunPrintDemo(const std::string& outDir);
