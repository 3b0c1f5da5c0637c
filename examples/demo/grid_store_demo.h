// The data-entry grid's remembered column widths: saved when a form closes,
// restored when it opens again, from the settings store in the demo's
// output folder; and the grid's stored form.
#pragma once

#include <string>

// Needs a QApplication. Prints the widths and the stored form; 0 on success.
int RunGridStoreDemo(const std::string& outDir);
