// A saved "ColWidths" value as any bytes, in the real settings store of a
// temporary folder. The first byte gives the column count (1..8), the second
// which columns are hidden, the third how the value is stored (binary, or a
// string the reader must refuse). Restoring gives each shown column -1,
// 3..32767 or 60, exactly by the rule; hidden columns, and columns past the
// widths stored, keep their width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <QApplication>
#include <QtGlobal>
#include <unistd.h>

#include "platform/base/registry.h"
#include "platform/vcl/forms.h"
#include "tools/grid/vx_grid.h"

namespace {

constexpr int kUntouched = 17;

struct Fixture {
  vcl::TForm* form;
  vcl::TVXGrid* grid;
  std::string key;
};

Fixture& Get() {
  static Fixture fixture = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char program[] = "fuzz_grid_settings";
    static char* argv[] = {program, nullptr};
    new QApplication(argc, argv);  // the grid is a widget
    vcl::EnsureApplication();
    // The store syncs each change to disk; a memory file system keeps that
    // cheap where there is one.
    std::string folder = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    folder += "/fuzz_grid_settings_XXXXXX";
    if (!::mkdtemp(folder.data())) std::abort();
    sys::SetRegistryFolder(folder);
    static std::string made = folder;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    auto* form = new vcl::TForm(nullptr);
    form->SetName("frmFuzz");
    auto* grid = new vcl::TVXGrid(form);
    grid->SetName("Grid1");
    grid->SetParent(form);
    return Fixture{form, grid, std::string(vcl::TVXGrid::kSavedWidthsKey) + grid->GridSelfID()};
  }();
  return fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  Fixture& f = Get();
  // What the last input posted (repaints) goes before this one starts.
  QApplication::processEvents();
  vcl::TVXGrid& g = *f.grid;
  const int n = 1 + data[0] % 8;
  const unsigned hidden = data[1];
  const bool asText = data[2] % 8 == 0;
  const std::string_view value(reinterpret_cast<const char*>(data) + 3, size - 3);

  g.SetColCount(n);
  for (int i = 0; i < n; ++i) {
    g.Columns()->GetColumn(i)->SetColumnVisible(true);
    g.SetColWidths(i, kUntouched);
    if (hidden & (1u << i)) g.Columns()->GetColumn(i)->SetColumnVisible(false);
  }
  int before[8];
  for (int i = 0; i < n; ++i) before[i] = g.ColWidths(i);
  {
    sys::TRegistry registry;
    if (!registry.OpenKey(f.key, true)) std::abort();
    if (asText)
      registry.WriteString("ColWidths", value);
    else
      registry.WriteBinaryData("ColWidths", value.data(), static_cast<int>(value.size()));
  }
  g.SetReadSaveWidth(true);
  g.ReadProperty();

  if (g.ColCount() != n || g.Columns()->Count() != n) std::abort();
  const int stored = asText || value.size() > 400000 ? 0 : static_cast<int>(value.size() / 4);
  for (int i = 0; i < n; ++i) {
    const int w = g.ColWidths(i);
    if (i >= stored || !g.Columns()->GetColumn(i)->ColumnVisible()) {
      if (w != before[i]) std::abort();
      continue;
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(value.data()) + 4 * i;
    const auto raw = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                               static_cast<std::uint32_t>(p[2]) << 16 |
                                               static_cast<std::uint32_t>(p[3]) << 24);
    const int expected = raw == -1 || (raw >= 3 && raw <= 32767) ? raw : 60;
    if (w != expected) std::abort();
  }
  return 0;
}
