// A paste into a data-entry grid cell, typed through the column's filter as a
// whole: the cost must grow with the pasted length only (4 KB within about 4x
// of 1 KB), beside a QLineEdit whose QRegularExpressionValidator accepts the
// same texts, taking the same paste by insert().
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"
#include "tools/grid/grid_key_filter.h"

namespace {

using namespace vcl;

// Each kind's value is passed as the benchmark's second argument and also indexes kKindNames; Args
// and main loop from kNormal to kPlusFloat, so the enum and the name list must stay in the same
// order.
enum Kind { kNormal, kWide, kSelfDefine, kPlusFloat };
const char* const kKindNames[] = {"normal", "wide", "self-define", "plus-float"};

// The column, a paste of about `bytes` GBK bytes it takes whole, and the
// expression that accepts the same texts.
struct Case {
  TGridKeyColumn column;
  QString pasted;
  QString pattern;
};

// MaxLen is twice the nominal byte count, so the length limit is never what refuses a normal, wide
// or self-define paste.
Case MakeCase(Kind kind, int bytes) {
  Case c;
  c.column.MaxLen = 2 * bytes;
  switch (kind) {
    case kNormal:
      for (int i = 0; i < bytes; ++i) c.pasted += QChar(u'a' + i % 26);
      c.pattern = "[ -~]*";
      break;
    case kWide:
      // Half as many characters as bytes: each of the two alternating wide characters takes two
      // bytes in GBK, so 1024 gives 512 characters and about 1024 bytes.
      for (int i = 0; i < bytes / 2; ++i) c.pasted += QChar(i % 2 ? u'中' : u'文');
      c.pattern = "[^\\x00-\\x1f]*";
      break;
    case kSelfDefine:
      c.column.CharType = gtSelfDefine;
      c.column.ValidChar = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
      c.column.DigLen = 2 * bytes;
      // Every third character (i % 3 == 0) is a digit and the rest are capitals, all inside
      // ValidChar: i = 0..3 gives "0BC3".
      for (int i = 0; i < bytes; ++i) c.pasted += QChar(i % 3 ? u'A' + i % 26 : u'0' + i % 10);
      c.pattern = "[A-Z0-9]*";
      break;
    case kPlusFloat:
      c.column.CharType = gtPlusFloat;
      c.column.ValidChar = ".0123456789";
      c.column.DigLen = 2;
      c.column.MaxLen = 0;
      // bytes - 3 digits plus ".25" makes exactly `bytes` characters (1021 + 3 = 1024), with the
      // two decimals DigLen allows.
      for (int i = 0; i < bytes - 3; ++i) c.pasted += QChar(u'1' + i % 9);
      c.pasted += ".25";
      c.pattern = "[0-9]*(\\.[0-9]{0,2})?";
      break;
  }
  return c;
}

// Each paste starts from the same empty edit state; a refused result or a shortened text skips the
// run.
void BM_GridPaste(benchmark::State& state) {
  const Case c = MakeCase(static_cast<Kind>(state.range(1)), static_cast<int>(state.range(0)));
  const TGridEditState empty;
  for (auto _ : state) {
    auto r = GridPasteText(c.column, empty, c.pasted);
    if (!r || r->Text.size() != c.pasted.size()) state.SkipWithError("paste refused");
    benchmark::DoNotOptimize(r);
  }
  // Counts the nominal size from range(0), not the pasted character count, so the wide kind
  // reports bytes rather than characters.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_LineEditPaste(benchmark::State& state) {
  const Case c = MakeCase(static_cast<Kind>(state.range(1)), static_cast<int>(state.range(0)));
  QLineEdit edit;
  // Raised so that 4096 characters are never cut by the default limit.
  edit.setMaxLength(32767);
  QRegularExpressionValidator validator(QRegularExpression(c.pattern));
  edit.setValidator(&validator);
  for (auto _ : state) {
    // Cleared each time so that every insert is validated from an empty text.
    edit.clear();
    edit.insert(c.pasted);
    if (edit.text().size() != c.pasted.size()) state.SkipWithError("paste refused");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Args(benchmark::internal::Benchmark* b) {
  for (int kind = kNormal; kind <= kPlusFloat; ++kind)
    for (int bytes : {1024, 4096}) b->Args({bytes, kind});
}

BENCHMARK(BM_GridPaste)->Apply(Args);
BENCHMARK(BM_LineEditPaste)->Apply(Args);

}  // namespace

// The offscreen platform must be set before QApplication is built, so the widgets run without a
// display.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    kwbench::TimeKeepingReporter::PrintRatioHeader("ratios (same run):");
    for (int kind = kNormal; kind <= kPlusFloat; ++kind) {
      const std::string k = "/" + std::to_string(kind);
      const std::string name = kKindNames[kind];
      r.PrintRatio("grid paste 4 KB / 1 KB, " + name + " (goal ~4)", "BM_GridPaste/4096" + k,
                   "BM_GridPaste/1024" + k);
      r.PrintRatio("grid paste / QLineEdit + validator, 4 KB, " + name, "BM_GridPaste/4096" + k,
                   "BM_LineEditPaste/4096" + k);
      r.PrintRatio("QLineEdit + validator 4 KB / 1 KB, " + name, "BM_LineEditPaste/4096" + k,
                   "BM_LineEditPaste/1024" + k);
    }
  });
}
