// Fonts made from LOGFONT records are kept for reuse: a kept font must measure
// as a fresh one, and follow a change of the face substitutions at once.
#include <gtest/gtest.h>

#include <QFontMetrics>

#include "platform/gdi/fonts.h"

namespace gdi {
namespace {

TEST(GdiFonts, KeptFontsMeasureAsFreshOnesAndFollowTheSubstitutes) {
  LogFont f;
  f.lfHeight = -15;
  f.lfFaceName = "Kw Substituted Face";
  SetFontSubstitute(f.lfFaceName, "DejaVu Sans");
  for (const char* text : {"任务 Task 12", "", "W", "任务 Task 12"}) {  // the last one measured from the cache
    QFont fresh("DejaVu Sans");
    fresh.setPixelSize(15);
    fresh.setStyleStrategy(QFont::NoAntialias);
    fresh.setHintingPreference(QFont::PreferFullHinting);
    const QFontMetrics m(fresh);
    EXPECT_EQ(MeasureText(f, text), (TSize{m.horizontalAdvance(QString::fromUtf8(text)), m.ascent() + m.descent()}))
        << text;
  }
  EXPECT_EQ(QFontFromLogFont(f).family(), "DejaVu Sans");
  const int sansWidth = MeasureText(f, "iiii").cx;

  SetFontSubstitute(f.lfFaceName, "DejaVu Sans Mono");
  EXPECT_EQ(QFontFromLogFont(f).family(), "DejaVu Sans Mono");
  EXPECT_GT(MeasureText(f, "iiii").cx, sansWidth) << "a monospaced i is wider: the kept width was dropped";

  LogFont bold = f;
  bold.lfWeight = FW_BOLD;
  EXPECT_EQ(QFontFromLogFont(bold).weight(), QFont::Bold);
  EXPECT_EQ(QFontFromLogFont(f).weight(), QFont::Normal) << "records differing in one field are different fonts";
}

}  // namespace
}  // namespace gdi
