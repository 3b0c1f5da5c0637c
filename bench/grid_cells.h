// The cell texts of the data-entry grid's benchmarks: 8 bytes each, with
// numbers in columns 1-3 for the footers.
#pragma once

#include <cstdio>
#include <string>

namespace kwbench {

inline std::string GridCellText(int col, int row) {
  char buf[16];
  if (col >= 1 && col <= 3)
    std::snprintf(buf, sizeof buf, "%d.%02d", row % 100000, col);
  else
    std::snprintf(buf, sizeof buf, "%02d%06d", col, row % 1000000);
  return buf;
}

}  // namespace kwbench
