// Row texts of a data-entry grid as any bytes: each operation takes an
// opcode, an index and a text from the input. Refusals are the grid's own
// exceptions; a row's text reads back as it was written, and the kept
// footer sums equal a plain row-order loop bit for bit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QApplication>
#include <QtGlobal>

#include "platform/base/exception.h"
#include "platform/vcl/forms.h"
#include "tools/grid/vx_footer.h"
#include "tools/grid/vx_grid.h"

namespace {

struct Input {
  const std::uint8_t* p;
  std::size_t n;
  bool Empty() const { return n == 0; }
  std::uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  // A text of up to 24 bytes; the TABs in it split fields.
  std::string Text() {
    const std::size_t len = std::min<std::size_t>(Byte() % 25, n);
    std::string s(reinterpret_cast<const char*>(p), len);
    p += len;
    n -= len;
    return s;
  }
};

vcl::TVXGrid& Grid() {
  static vcl::TVXGrid* grid = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char program[] = "fuzz_grid_rowtext";
    static char* argv[] = {program, nullptr};
    new QApplication(argc, argv);  // the grid is a widget
    vcl::EnsureApplication();
    return new vcl::TVXGrid(nullptr);
  }();
  return *grid;
}

double PlainSum(vcl::TVXGrid& g, int col) {
  double sum = 0;
  for (int r = g.FixedRows(); r < g.RowCount(); ++r) sum += vcl::ReadFootNumber(g.Cells(col, r)).value_or(0);
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vcl::TVXGrid& g = Grid();
  g.SetAutoCal(false);
  g.SetHasFooter(false);
  g.SetRowCount(3);
  g.SetColCount(4);
  for (int r = 0; r < g.RowCount(); ++r) g.Rows(r).Clear();
  g.Columns()->GetColumn(1)->SetCalType(vcl::ctSum);
  g.Columns()->GetColumn(2)->SetCalType(vcl::ctAvg);
  g.SetHasFooter(true);
  g.SetAutoCal(true);
  Input in{data, size};
  for (int step = 0; step < 64 && !in.Empty(); ++step) {
    const int op = in.Byte() % 9;
    const int index = static_cast<int>(in.Byte()) - 2;
    const std::string text = in.Text();
    try {
      switch (op) {
        case 0:
          if (g.RowCount() < 64) g.AddItem(text, index);
          break;
        case 1: g.ChangeItem(text, index); break;
        case 2: g.RemoveItem(index); break;
        case 3: g.SetRowString(index, text); break;
        case 4: g.LocateGrid(index, text); break;
        case 5: g.LocateGrid(text, in.Text()); break;
        case 6: (void)vcl::ReadFootNumber(text); break;
        case 7:
          if (index >= 0 && index < g.RowCount() && in.Byte() % 2) g.MoveRow(index, in.Byte() % g.RowCount());
          break;
        default:
          if (index >= 0 && index <= g.RowCount() && g.RowCount() < 64) g.InsertRow(index);
      }
    } catch (const sys::Exception&) {
      // The grid's refusals: nothing to check here.
    }
    // A row's text reads back unchanged.
    const int r = index >= 0 && g.RowCount() > 0 ? index % g.RowCount() : 0;
    const std::string row = g.GetRowString(r);
    g.SetRowString(r, row);
    if (g.GetRowString(r) != row) std::abort();
    // The kept sums are a plain row-order loop's, bit for bit.
    const double kept = g.CalcauteFootSum(1, vcl::ctSum), plain = PlainSum(g, 1);
    if (std::memcmp(&kept, &plain, sizeof kept) != 0) std::abort();
  }
  return 0;
}
