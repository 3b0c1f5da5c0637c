// A data-entry grid's stored form as any bytes. The first byte chooses:
//   even: the rest is a whole stored form, which the grid refuses with
//         EReadError or loads; a loaded grid keeps one column per grid
//         column, and the text it writes reads back to the same text;
//   odd:  the rest is the bytes of "VXGridData", read directly (never past
//         its own bytes) and inside a form, where the properties after it
//         are still read.
// Any other exception, or an allocation beyond what the input can justify
// (libFuzzer's -malloc_limit_mb), is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <QApplication>
#include <QtGlobal>

#include "platform/base/exception.h"
#include "platform/base/memory_stream.h"
#include "platform/vcl/filer.h"
#include "platform/vcl/forms.h"
#include "tools/grid/vx_grid.h"

namespace {

class Grid : public vcl::TVXGrid {
 public:
  Grid() : TVXGrid(nullptr) {}
  using TVXGrid::ReadItems;
};

// Grids are widgets and costly to make: two live for the whole run, each
// brought back to a new grid's stored state before it reads an input.
Grid& Shared(int which) {
  static Grid* grids[2] = {};
  if (!grids[0]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char program[] = "fuzz_grid_stream";
    static char* argv[] = {program, nullptr};
    new QApplication(argc, argv);
    vcl::EnsureApplication();
    grids[0] = new Grid;
    grids[1] = new Grid;
  }
  return *grids[which];
}

// Every published value of a new grid, defaults included, then its stored
// data and collections.
std::string FreshText() {
  Grid g;
  std::string text;
  for (const vcl::TPropInfo* p : g.Published().All())
    if (p->Get && p->Set) text += p->Name + " = \"" + p->Get(g) + "\"\n";
  const std::string stored = vcl::ComponentToText(g);
  return text + stored.substr(stored.find("VXGridData"));
}

Grid& Fresh(int which) {
  static const std::string fresh = (Shared(0), FreshText());
  Grid& g = Shared(which);
  vcl::ReadComponentText(g, fresh);
  return g;
}

void CheckColumns(const vcl::TVXGrid& g) {
  if (g.Columns()->Count() != g.ColCount() || g.ColCount() < 1) std::abort();
}

std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

void WholeForm(std::string_view text) {
  Grid* g = &Fresh(0);
  try {
    vcl::ReadComponentText(*g, text);
  } catch (const sys::EReadError&) {
    if (g->ComponentState().Contains(vcl::csLoading)) std::abort();
    CheckColumns(*g);
    return;
  }
  CheckColumns(*g);
  const std::string stored = vcl::ComponentToText(*g);
  Grid* again = &Fresh(1);
  vcl::ReadComponentText(*again, stored);
  CheckColumns(*again);
  if (vcl::ComponentToText(*again) != stored) std::abort();
}

void GridData(std::string_view bytes) {
  Grid& g = Fresh(0);
  sys::TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  stream.SetPosition(0);
  g.ReadItems(stream);
  if (stream.Position() > stream.Size()) std::abort();

  const std::string text = "VXGridData = hex " + Hex(bytes) +
                           "\nColumns = items\n item\n TitleString = \"after\"\n end\nend\nCurrRowColor = \"4660\"\n";
  Grid& loaded = Fresh(1);
  vcl::ReadComponentText(loaded, text);
  if (loaded.CurrRowColor() != 4660 || loaded.ColCount() != 1 ||
      loaded.Columns()->GetColumn(0)->TitleString() != "after")
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Shared(0);
  // What the last input posted (repaints) goes before this one starts.
  QApplication::processEvents();
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0)
    WholeForm(rest);
  else
    GridData(rest);
  return 0;
}
