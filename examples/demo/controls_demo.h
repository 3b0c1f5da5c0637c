// The input controls in a real window: every control on one form, with the
// drop-down, date and combo-tree pop-ups opened, saved as PNG pictures.
#pragma once

#include <string>

// Needs a QApplication. Writes controls_form.png, controls_dropdown.png,
// controls_date_popup.png, controls_combo_tree.png and controls_demo.png (the
// form with the pop-ups where they opened) into outDir; 0 on success.
int RunControlsDemo(const std::string& outDir);
