#pragma once
// The double-code (activity-on-arrow) chart's layout, without a window:
// every task is an arrow on a row line between two numbered events, placed
// over the time scale. Rows come from the links (a successor stays on its
// predecessor's row where it can), event numbers let tasks that meet share
// one circle, and the build step turns rows and dates into pixels.
//
// Numbering works with an explicit stack and marks a task "in progress"
// while its neighbours are numbered, so long chains cost no recursion depth
// and a cycle of links ends: its members take new numbers after the rest.

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/charts/calendar_draw.h"
#include "tools/charts/dc_task_table.h"
#include "tools/model/model.h"

namespace KWPrjStruct {

struct TDCEvent {
  int X = 0;
  int Y = 0;
  int Number = 0;
  friend bool operator==(const TDCEvent&, const TDCEvent&) = default;
};

struct TDCArrow {
  int SolidStartX = 0;
  int SolidEndX = 0;
  int FloatFromX = 0;
  int FloatToX = 0;
  int Y = 0;
  int LeftX = 0;
  int RightX = 0;
  std::uint8_t EndEvent = 0;  // an event lies at (RightX, Y)
  friend bool operator==(const TDCArrow&, const TDCArrow&) = default;
};

// Vertical metrics and the event radius es (measured by the event drawer).
struct TDCGeometry {
  int CalendarHeight = 32;
  int RowHeight = 48;
  int EventRadius = 8;

  int EventSpan() const { return 2 * EventRadius; }
  // The row line of row r.
  int RowY(int row) const { return (row + 1) * RowHeight + CalendarHeight; }
  // The row whose line is nearest to y (row 0 above the first line).
  int RowAt(int y) const;
};

// The layout steps walk the project's links and read its tasks' dates
// through a table taken once for the steps that follow.
using TDCGraph = TDCTaskTable;

// Link counts and rows (DcRow) of every task; the time scale should be on
// weeks over days so rows never depend on the user's zoom. Tasks no root
// reaches (members of a link cycle) are then placed as roots of their own.
void DCAssignRows(TVXProject& project, const TCalendarDraw& calendar);
// The same over links taken before; into the table's chart fields when it keeps them.
void DCAssignRows(const TCalendarDraw& calendar, const TDCGraph& graph);

// Start and end event numbers of every task, from 1 up; needs the link
// counts and rows of DCAssignRows.
void DCNumberEvents(TVXProject& project);
// The same from and into the table's chart fields when it has them, else the tasks'.
void DCNumberEvents(const TDCGraph& graph);

struct TDCLayout {
  std::vector<TDCEvent> Events;
  std::vector<TDCArrow> Arrows;  // one per task, in task order
  // Positions in Events by (Y, X, position), as the build step sorted them
  // for its own use; the index takes them rather than sorting again. Empty
  // in a layout put together otherwise.
  std::vector<int> EventOrder;
  // Positions in Arrows by (Y, LeftX, position), handed to the index the same way.
  std::vector<int> ArrowOrder;
};

// The x of days on a time scale, as GetDayLeft and GetDayRight give them,
// remembered by date: a plan's many dates fall on a few thousand days, and
// the scale's arithmetic (a product and a rounding, out of line) is then
// done about once a day rather than once a date read. The scale must not
// change while this is used.
class TDCDayX {
 public:
  explicit TDCDayX(const TCalendarDraw& calendar) : calendar_(calendar), slots_(std::size_t{1} << kBits) {}
  // Inlined without fail: a large caller that reads several dates a task
  // otherwise may call it, at the cost of the lookup itself.
  [[gnu::always_inline]] int Left(TDateTime date) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(static_cast<double>(date));
    TSlot& slot = slots_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
    if (slot.bits != bits || !slot.filled) slot = {bits, calendar_.GetDayLeft(date), true};
    return slot.x;
  }
  [[gnu::always_inline]] int Right(TDateTime date) { return Left(date + 1); }

 private:
  static constexpr int kBits = 12;
  struct TSlot {
    std::uint64_t bits = 0;
    int x = 0;
    bool filled = false;
  };
  const TCalendarDraw& calendar_;
  std::vector<TSlot> slots_;
};

// Events and arrows of the numbered project. Raises "不支持此计划方法" for a
// task whose plan type is outside 1-8.
TDCLayout DCBuildLayout(TVXProject& project, const TCalendarDraw& calendar, const TDCGeometry& geometry);
// The same with the dates, durations and plan types of a table taken since
// they last changed (rows and event numbers from its chart fields when it
// has them, else from the tasks).
TDCLayout DCBuildLayout(const TDCTaskTable& table, const TCalendarDraw& calendar, const TDCGeometry& geometry);

// The task whose arrow lies within 10 pixels of y on the row at y and
// reaches x (with an event radius to spare): the last such task in task
// order (a double-click) or the first (a press that starts a drag). None
// while the layout is stale (its arrows do not match the tasks).
TVXPrjObject* DCTaskAt(TVXProject& project, const TDCLayout& layout, const TDCGeometry& geometry, int x,
                       int y, bool lastInTaskOrder);

// The first task with the name, selected in the project, and the middle of
// its arrow; none without such a task or with a stale layout.
std::optional<tagPOINT> DCFindTaskByName(TVXProject& project, const TDCLayout& layout,
                                         const std::string& name);

}  // namespace KWPrjStruct
