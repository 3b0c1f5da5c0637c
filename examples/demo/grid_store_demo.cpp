/*
 * Shows a grid's column widths outliving its form. A first order form sets widths, saves them with
 * SaveProperty, prints the grid's stored text and is destroyed. A second form built the same way
 * reads them back with ReadProperty. Both grids get the same form and grid names from OrderForm,
 * and the settings folder under outDir is emptied first, so the only widths there to read are
 * those just saved. The demo fails when the restored widths differ from the saved ones.
 */
#include "examples/demo/grid_store_demo.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/registry.h"
#include "platform/vcl/filer.h"
#include "platform/vcl/forms.h"
#include "tools/grid/vx_grid.h"

namespace {

// An order form holding one grid, as a module program opens it.
struct OrderForm {
  OrderForm() : form(std::make_unique<vcl::TForm>(nullptr)) {
    form->SetName("frmOrder");
    form->SetBounds(40, 40, 640, 320);
    grid = new vcl::TVXGrid(form.get());
    grid->SetName("gridLines");
    grid->SetParent(form.get());
    grid->SetBounds(8, 8, 620, 300);
    const char* titles[] = {"序号", "订单号", "物料", "数量", "金额"};
    for (int c = 0; c < 5; ++c) grid->Columns()->GetColumn(c)->SetTitle(titles[c]);
    grid->SetReadSaveWidth(true);
  }
  std::unique_ptr<vcl::TForm> form;
  vcl::TVXGrid* grid;
};

std::string WidthsOf(const vcl::TVXGrid& g) {
  std::string out;
  // Widths joined by spaces, e.g. "48 110 140 64 96" for five columns.
  for (int c = 0; c < g.ColCount(); ++c) out += (c ? " " : "") + std::to_string(g.ColWidths(c));
  return out;
}

}  // namespace

int RunGridStoreDemo(const std::string& outDir) {
  std::puts("== The data-entry grid's widths, saved and restored");
  const std::filesystem::path settings = std::filesystem::absolute(outDir) / "settings";
  std::filesystem::remove_all(settings);
  sys::ScopedRegistryFolder store(settings);
  std::string saved;
  {
    OrderForm closing;
    vcl::TVXGrid& g = *closing.grid;
    const int widths[] = {48, 110, 140, 64, 96};
    for (int c = 0; c < 5; ++c) g.SetColWidths(c, widths[c]);
    g.SetColWidths(3, -1);  // hidden through the title menu
    saved = WidthsOf(g);
    g.SaveProperty();
    std::printf("saved by %s: %s\n", g.GridSelfID().c_str(), saved.c_str());
    const std::string text = vcl::ComponentToText(g);
    std::printf("its stored form: %zu bytes, ending in\n", text.size());
    const std::size_t data = text.find("VXGridData");
    // The printed slice runs from VXGridData up to the second "  item" after it, so it shows the
    // data's head and its first item.
    const std::size_t secondItem = text.find("  item", text.find("  item", data) + 1);
    std::printf("%s  ...\n", text.substr(data, secondItem - data).c_str());
  }
  OrderForm opening;
  std::printf("a new form's widths: %s\n", WidthsOf(*opening.grid).c_str());
  opening.grid->ReadProperty();
  const std::string restored = WidthsOf(*opening.grid);
  std::printf("restored: %s\n", restored.c_str());
  std::printf("kept in %s, key HKEY_CURRENT_USER%s%s, value ColWidths\n",
              (settings / "HKEY_CURRENT_USER.reg").c_str(), vcl::TVXGrid::kSavedWidthsKey,
              opening.grid->GridSelfID().c_str());
  std::ifstream file(settings / "HKEY_CURRENT_USER.reg");
  for (std::string line; std::getline(file, line);)
    if (line.find("ColWidths") != std::string::npos) std::printf("  %s\n", line.c_str());
  if (restored != saved) {
    std::fprintf(stderr, "the widths did not come back\n");
    return 1;
  }
  return 0;
}
