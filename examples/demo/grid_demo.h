// The data-entry grid in a real window: 100 000 order lines under merged
// two-row titles with a sort mark, three footer sums, a folded tree, a
// warning row and the pager on page 3 of 10.
#pragma once

#include <string>

// Needs a QApplication. Writes grid.png into outDir and prints the load time
// and the bytes per cell; 0 on success.
int RunGridDemo(const std::string& outDir);
