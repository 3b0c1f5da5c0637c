// The stored display record of a house grid, as any bytes: a value of the
// record's size is applied through the grid's setters, a shorter one is
// deleted, a longer one is left alone; the grid's values stay in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QtGlobal>

#include "platform/base/registry.h"
#include "platform/vcl/forms.h"
#include "tools/views/house_grid.h"

namespace {

KWPrjStruct::THouseGrid& Grid() {
  static KWPrjStruct::THouseGrid* grid = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const auto folder = std::filesystem::temp_directory_path() / "kw_fuzz_views_hgsetting";
    std::filesystem::create_directories(folder);
    sys::SetRegistryFolder(folder);
    static int argc = 1;
    static char program[] = "fuzz_views_hgsetting";
    static char* argv[] = {program, nullptr};
    new QApplication(argc, argv);  // the grid is a widget
    vcl::EnsureApplication();
    auto* g = new KWPrjStruct::THouseGrid(nullptr);
    g->SetUnitCount(2);
    g->SetFloorCount(3);
    return g;
  }();
  return *grid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KWPrjStruct::THouseGrid& grid = Grid();
  const std::string name = grid.SettingValueName(KWPrjStruct::kHGSetting);
  sys::TRegistry reg;
  if (!reg.OpenKey("\\SOFTWARE\\Vessaest", true)) std::abort();
  reg.WriteBinaryData(name, data, static_cast<int>(size));
  const KWPrjStruct::THouseGridSetting before = grid.PackSetting();
  grid.ReadSetting(KWPrjStruct::kHGSetting);
  const bool exists = reg.ValueExists(name);
  if (size < KWPrjStruct::kHouseGridSettingSize && exists) std::abort();
  if (size != KWPrjStruct::kHouseGridSettingSize && grid.PackSetting() != before) std::abort();
  if (size >= KWPrjStruct::kHouseGridSettingSize && !exists) std::abort();
  if (grid.PrintAlign() < 0 || grid.PrintAlign() > 2) std::abort();
  if (grid.GetColWidth() < 1 || grid.GetColWidth() > KWPrjStruct::THouseGrid::kMaxCellSize) std::abort();
  if (grid.GetRowHeight() < 1 || grid.GetRowHeight() > KWPrjStruct::THouseGrid::kMaxCellSize) std::abort();
  reg.DeleteValue(name);
  return 0;
}
