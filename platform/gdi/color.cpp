/*
 * Keeps one process-wide table of system colors, filled with a classic palette on first use and
 * replaceable as a whole through SetSysColorTable. GetSysColor reads it by index, and ColorToRGB
 * looks up system colors there and otherwise keeps the low 24 bits of the TColor.
 */
#include "platform/gdi/color.h"

namespace gdi {
namespace {

SysColorTable& Table() {
  // Built on the first call, so a table set before any read replaces the palette before it is ever
  // used.
  static SysColorTable table = ClassicSysColors();
  return table;
}

}  // namespace

SysColorTable ClassicSysColors() {
  SysColorTable t{};
  // Every index not assigned below stays black.
  t.fill(RGB(0, 0, 0));
  t[COLOR_SCROLLBAR] = RGB(212, 208, 200);
  t[COLOR_BACKGROUND] = RGB(58, 110, 165);
  t[COLOR_ACTIVECAPTION] = RGB(10, 36, 106);
  t[COLOR_INACTIVECAPTION] = RGB(128, 128, 128);
  t[COLOR_MENU] = RGB(212, 208, 200);
  t[COLOR_WINDOW] = RGB(255, 255, 255);
  t[COLOR_WINDOWFRAME] = RGB(0, 0, 0);
  t[COLOR_MENUTEXT] = RGB(0, 0, 0);
  t[COLOR_WINDOWTEXT] = RGB(0, 0, 0);
  t[COLOR_CAPTIONTEXT] = RGB(255, 255, 255);
  t[COLOR_ACTIVEBORDER] = RGB(212, 208, 200);
  t[COLOR_INACTIVEBORDER] = RGB(212, 208, 200);
  t[COLOR_APPWORKSPACE] = RGB(128, 128, 128);
  t[COLOR_HIGHLIGHT] = RGB(10, 36, 106);
  t[COLOR_HIGHLIGHTTEXT] = RGB(255, 255, 255);
  t[COLOR_BTNFACE] = RGB(212, 208, 200);
  t[COLOR_BTNSHADOW] = RGB(128, 128, 128);
  t[COLOR_GRAYTEXT] = RGB(128, 128, 128);
  t[COLOR_BTNTEXT] = RGB(0, 0, 0);
  t[COLOR_INACTIVECAPTIONTEXT] = RGB(212, 208, 200);
  t[COLOR_BTNHIGHLIGHT] = RGB(255, 255, 255);
  t[COLOR_3DDKSHADOW] = RGB(64, 64, 64);
  t[COLOR_3DLIGHT] = RGB(212, 208, 200);
  t[COLOR_INFOTEXT] = RGB(0, 0, 0);
  t[COLOR_INFOBK] = RGB(255, 255, 225);
  return t;
}

void SetSysColorTable(const SysColorTable& table) { Table() = table; }

COLORREF GetSysColor(int index) {
  // An index out of range gives 0, which is the same value as black.
  if (index < 0 || index >= kSysColorCount) return 0;
  return Table()[static_cast<std::size_t>(index)];
}

COLORREF ColorToRGB(TColor c) {
  // A system color is looked up by its low byte.
  if (IsSystemColor(c)) return GetSysColor(static_cast<int>(static_cast<std::uint32_t>(c) & 0xFF));
  if (c == clNone || c == clDefault) return 0;
  // The 24 bits kept hold the red, green and blue bytes.
  return static_cast<COLORREF>(c) & 0xFFFFFF;
}

}  // namespace gdi
