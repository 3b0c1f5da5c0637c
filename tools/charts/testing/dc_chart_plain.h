#pragma once
// The double-code chart's rules written out step by step, the way they read:
// row placement scanning every task for each overlap test and each row
// shift, event numbering calling itself, and the questions dummy routing asks answered by scanning every
// event and arrow. Tests compare the indexed code with them.

#include <optional>
#include <vector>

#include "tools/charts/calendar_draw.h"
#include "tools/charts/dc_chart_layout.h"

namespace KWPrjStruct::testing {

void PlainDCAssignRows(TVXProject& project, const TCalendarDraw& calendar);
// Event numbers by a NumberTask that calls itself (small plans only).
void PlainDCNumberEvents(TVXProject& project);

// The same questions as TDCIndex, by scanning the layout.
bool PlainEventAt(const TDCLayout& layout, int eventRadius, int x, int y);
bool PlainEventNear(const TDCLayout& layout, int x, int ylo, int yhi, int dist);
bool PlainArrowTouches(const TDCLayout& layout, int y, int xa, int xb);
std::vector<gdi::TPoint> PlainCrossings(const TDCLayout& layout, int x, int ya, int yb);
// Tries the lines y0 + step, y0 + 2 step, ... toward `toward` one by one.
std::optional<int> PlainFirstFreeLine(const TDCLayout& layout, int eventRadius, int y0, int toward, int step,
                                      int xa, int xb);

}  // namespace KWPrjStruct::testing
