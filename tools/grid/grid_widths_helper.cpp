// Saves or restores the column widths of a data-entry grid on a form, in the
// user's settings store, as a module program does when its form closes and
// opens again.
//   grid_widths_helper save W0 W1 ...   sets the widths and saves them
//   grid_widths_helper read             restores them and prints them
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "tools/grid/vx_grid.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "save" && mode != "read") {
    std::fprintf(stderr, "usage: %s save W0 W1 ... | read\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  try {
    vcl::EnsureApplication();
    vcl::TForm form(nullptr);
    form.SetName("frmOrder");
    auto* panel = new vcl::TPanel(&form);
    panel->SetName("Panel1");
    panel->SetParent(&form);
    auto* grid = new vcl::TVXGrid(&form);
    grid->SetName("Grid1");
    grid->SetParent(panel);
    grid->SetReadSaveWidth(true);
    if (mode == "save") {
      for (int i = 2; i < argc && i - 2 < grid->ColCount(); ++i) grid->SetColWidths(i - 2, std::atoi(argv[i]));
      grid->SaveProperty();
      return 0;
    }
    grid->ReadProperty();
    for (int i = 0; i < grid->ColCount(); ++i) std::printf(i ? " %d" : "%d", grid->ColWidths(i));
    std::printf("\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
