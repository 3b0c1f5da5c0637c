/*
 * Draws the Gantt links, the network chart's node frames and its links. A Gantt link takes its end
 * points from the bars by link type, fills a route of three, four or six points plus a four-point
 * arrow, and strokes both in the link colour. A network link drops repeated points, chamfers its
 * right-angled corners, and is drawn as one polyline or, when a segment carries bridges, as two
 * polylines joined by hops, then gets an arrowhead. Node frames need TFrameDraw::Init to set their
 * caption row height before Draw.
 */
#include "tools/charts/link_draw.h"

#include <vector>

#include "platform/base/exception.h"
#include "tools/charts/task_columns.h"

namespace KWPrjStruct {

namespace {

// The pen and the solid brush share the link colour, so the arrow polygon, whose fourth point
// repeats its first, is filled in the line's colour.
void DrawRoute(gdi::Dc& dc, TColor color, const gdi::TPoint* line, int count, const gdi::TPoint* arrow) {
  const gdi::COLORREF c = gdi::ColorToRGB(color);
  gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, c));
  gdi::SelectGuard brush(dc, gdi::CreateSolidBrush(c));
  dc.Polyline(line, count);
  dc.Polygon(arrow, 4);
}

int Sign(int v) { return (v > 0) - (v < 0); }

// The route without repeated points.
std::vector<gdi::TPoint> Distinct(const gdi::TPoint* points, int count) {
  // Only consecutive repeats go: (0,0), (0,0), (5,0), (0,0) keeps three points.
  std::vector<gdi::TPoint> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    if (out.empty() || !(out.back() == points[i])) out.push_back(points[i]);
  return out;
}

// Chamfered output of a route: every inner point becomes two points corner
// pixels before and after it (a diagonal neighbour keeps the point as it
// is), then the end approach.
std::vector<gdi::TPoint> Chamfer(const std::vector<gdi::TPoint>& route, int r) {
  // Needs at least two points. Inner point i always yields out[2i-1] and out[2i], even when it is
  // not chamfered, and DrawWidthBridge relies on this to find segment s between out[2s] and
  // out[2s+1]. With r = 4, a = (0,0), p = (10,0) and b = (10,10) give (6,0) and (10,4).
  std::vector<gdi::TPoint> out;
  const std::size_t n = route.size();
  out.reserve(2 * n + 2);
  out.push_back(route[0]);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const gdi::TPoint a = route[i - 1], p = route[i], b = route[i + 1];
    const bool inOrtho = a.x == p.x || a.y == p.y, outOrtho = p.x == b.x || p.y == b.y;
    if (!inOrtho || !outOrtho) {
      out.push_back(p);
      out.push_back(p);
      continue;
    }
    out.push_back({p.x - Sign(p.x - a.x) * r, p.y - Sign(p.y - a.y) * r});
    out.push_back({p.x + Sign(b.x - p.x) * r, p.y + Sign(b.y - p.y) * r});
  }
  // The end point itself is not output: the line comes in horizontally and stops 1 px short of it,
  // under the arrowhead. Route (0,0), (100,50) gives (0,0), (92,50), (99,50).
  const gdi::TPoint e = route[n - 1], l = out.back();
  out.push_back(l.x < e.x - 8 ? gdi::TPoint{e.x - 8, e.y} : gdi::TPoint{l.x + 1, e.y});
  out.push_back({e.x - 1, e.y});
  return out;
}

void ArrowHead(gdi::Dc& dc, gdi::TPoint e, int corner, gdi::COLORREF c) {
  // The head always points toward +x with its tip on e; a corner of 0 collapses it to a single
  // point.
  const int s = std::min(5, corner);
  const gdi::TPoint head[4] = {e, {e.x - s, e.y - s}, {e.x - s, e.y + s}, e};
  gdi::SelectGuard brush(dc, gdi::CreateSolidBrush(c));
  dc.Polygon(head, 4);
}

}  // namespace

// Horizontal to x2, then vertical into the end, with the wings 5 px back along the vertical. From
// (10,20) to (50,80): route (10,20), (50,20), (50,80), wings (45,75) and (55,75).
void TGTLinkDraw::FillLinePoint(gdi::TPoint* line, int& count, gdi::TPoint* arrow, int x1, int y1, int x2, int y2) {
  line[0] = {x1, y1};
  line[1] = {x2, y1};
  line[2] = {x2, y2};
  count = 3;
  const int wingY = y1 < y2 ? y2 - 5 : y2 + 5;
  arrow[0] = {x2, y2};
  arrow[1] = {x2 - 5, wingY};
  arrow[2] = {x2 + 5, wingY};
  arrow[3] = {x2, y2};
}

// The route steps 5 px away from the successor, runs along yd, overshoots x2 by 8 px and comes
// back, so the arrow points back toward the start side. For x1 = 10 and x2 = 50 the route is
// (10,y1), (5,y1), (5,yd), (58,yd), (58,y2), (50,y2), with the wings at x 55.
void TGTLinkDraw::FillLinePoint(gdi::TPoint* line, int& count, gdi::TPoint* arrow, int x1, int y1, int x2, int y2,
                                int yd) {
  const int out = x1 < x2 ? -5 : 5;   // the first step leaves away from the successor
  const int before = x1 < x2 ? 8 : -8;
  line[0] = {x1, y1};
  line[1] = {x1 + out, y1};
  line[2] = {x1 + out, yd};
  line[3] = {x2 + before, yd};
  line[4] = {x2 + before, y2};
  line[5] = {x2, y2};
  count = 6;
  const int wingX = x1 < x2 ? x2 + 5 : x2 - 5;
  arrow[0] = {x2, y2};
  arrow[1] = {wingX, y2 - 5};
  arrow[2] = {wingX, y2 + 5};
  arrow[3] = {x2, y2};
}

void TGTLinkDraw::Draw(gdi::Dc& dc, const TBarDraw& front, const TBarDraw*, int frontPlanLeft, int frontPlanRight,
                       int, int, int frontY, int frontRowTop, int frontRowBottom, const TBarDraw& task,
                       const TBarDraw*, int taskPlanLeft, int taskPlanRight, int, int taskFactRight, int taskY,
                       int linkType) const {
  if (linkType > 4 || linkType < 0) throw sys::Exception("前置任务类行未定义");
  if (linkType == 0) return;
  gdi::TPoint line[6], arrow[4];
  int count = 0;
  const bool down = frontY < taskY;
  // The six-point form runs along the predecessor row's bottom edge when the successor is lower,
  // and along its top edge otherwise.
  const int yd = down ? frontRowBottom : frontRowTop;
  switch (linkType) {
    case 1: {
      const int sx = front.Right(frontPlanLeft, frontPlanRight, frontY), sy = front.Mid(frontY);
      // The successor's right end is its actual bar's here (the marker test only).
      auto endY = [&](int x) {
        return down ? task.Top(taskPlanLeft, taskFactRight, taskY, x) : task.Bottom(taskPlanLeft, taskFactRight, taskY, x);
      };
      // A gap of more than 5 px goes straight onto the successor's start, and a successor starting
      // left of sx is reached around through yd. A start 0 to 5 px right of sx moves the end 5 px
      // into the bar.
      if (sx + 5 < taskPlanLeft) {
        FillLinePoint(line, count, arrow, sx, sy, taskPlanLeft, endY(taskPlanLeft));
      } else if (taskPlanLeft < sx) {
        FillLinePoint(line, count, arrow, sx, sy, task.Left(taskPlanLeft, taskFactRight, taskY), task.Mid(taskY), yd);
      } else {
        const int x = taskPlanLeft + 5;
        FillLinePoint(line, count, arrow, sx, sy, x, endY(x));
      }
      break;
    }
    case 2:
    case 3: {
      const bool starts = linkType == 2;
      const int sx = starts ? front.Left(frontPlanLeft, frontPlanRight, frontY)
                            : front.Right(frontPlanLeft, frontPlanRight, frontY);
      const int sy = front.Mid(frontY);
      const int ex = starts ? task.Left(taskPlanLeft, taskPlanRight, taskY) : task.Right(taskPlanLeft, taskPlanRight, taskY);
      const int ey = task.Mid(taskY);
      // The vertical stays beyond both ends: for type 2, sx = 40 and ex = 100 give xm = 37, and sx
      // = 100 and ex = 40 give xm = 32.
      const int xm = starts ? (sx < ex ? sx - 3 : ex - 8) : (ex < sx ? sx + 3 : ex + 8);
      line[0] = {sx, sy};
      line[1] = {xm, sy};
      line[2] = {xm, ey};
      line[3] = {ex, ey};
      count = 4;
      const int wingX = starts ? ex - 5 : ex + 5;
      arrow[0] = {ex, ey};
      arrow[1] = {wingX, ey - 5};
      arrow[2] = {wingX, ey + 5};
      arrow[3] = {ex, ey};
      break;
    }
    default: {
      const int sx = front.Left(frontPlanLeft, frontPlanRight, frontY), sy = front.Mid(frontY);
      const int sr = taskPlanRight;
      // The three-point forms end at the successor's top whichever row is higher.
      if (sx - 5 >= sr) {
        FillLinePoint(line, count, arrow, sx, sy, sr, task.Top(taskPlanLeft, taskPlanRight, taskY, sr));
      } else if (sx < sr) {
        FillLinePoint(line, count, arrow, sx, sy, task.Right(taskPlanLeft, taskPlanRight, taskY), task.Mid(taskY), yd);
      } else {
        const int x = sr - 5;
        FillLinePoint(line, count, arrow, sx, sy, x, task.Top(taskPlanLeft, taskPlanRight, taskY, x));
      }
      break;
    }
  }
  DrawRoute(dc, Color, line, count, arrow);
}

// LineHeight is a sample text's height plus 4; while it is 0, Draw shows no caption rows.
void TFrameDraw::Init(gdi::Dc& dc) {
  gdi::TSize size;
  dc.GetTextExtentPoint32("测试", &size);
  LineHeight = size.cy + 4;
}

// Shapes 1 and 2 slant opposite ways, 3 is a hexagon pointed at mid-height, and any other value
// gives a rectangle. The first point is repeated at the end for both the fill polygon and the
// selection inversion.
void TFrameDraw::Draw(gdi::Dc& dc, int left, int top, int right, int bottom, int cut, TVXPrjObject* node,
                      bool selected, int expandFold) const {
  const int c = cut, mid = (top + bottom) / 2;
  std::vector<gdi::TPoint> outline;
  switch (Shape) {
    case 1: outline = {{left + c - 2, top}, {right, top}, {right - c + 2, bottom}, {left, bottom}}; break;
    case 2: outline = {{left, top}, {right - c + 2, top}, {right, bottom}, {left + c - 2, bottom}}; break;
    case 3:
      outline = {{left + c - 2, top}, {right - c + 2, top}, {right, mid},
                 {right - c + 2, bottom}, {left + c - 2, bottom}, {left, mid}};
      break;
    default: outline = {{left, top}, {right, top}, {right, bottom}, {left, bottom}}; break;
  }
  outline.push_back(outline.front());
  const int n = static_cast<int>(outline.size());

  dc.SetBkMode(gdi::TRANSPARENT);
  {
    // The pattern bitmap paints in the text colour, set to FillColor for this block and restored
    // after it; without a bitmap the current brush fills the shape. The frame pen is 2 px wide.
    const gdi::HBITMAP bitmap = TPattern::Pattern(Pattern);
    const gdi::COLORREF text = dc.SetTextColor(gdi::ColorToRGB(FillColor));
    gdi::SelectGuard brush(dc, bitmap ? gdi::CreatePatternBrush(bitmap) : dc.CurrentBrush());
    gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 2, gdi::ColorToRGB(FrameColor)));
    dc.Polygon(outline.data(), n);
    dc.SetTextColor(text);
  }
  {
    gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, gdi::ColorToRGB(FrameColor)));
    if (CrossLines != 0) {
      dc.MoveToEx(left + c, bottom);
      dc.LineTo(right - c, top);
      if (CrossLines == 2) {
        dc.MoveToEx(left + c, top);
        dc.LineTo(right - c, bottom);
      }
    }
    // Rows that fit below the 2-px top gap, at most 5: a height of 62 with a LineHeight of 20
    // gives 3.
    const int rows = LineHeight > 0 ? (bottom - top - 2) / LineHeight : 0;
    auto caption = [&](int id) {
      TTaskShowCol col(id);
      std::string text = col.GetTitle() + ":";
      if (node) {
        text += col.GetData(*node);
        if (id == 4 && node->Critical) text += " (" + TTaskShowCol(33).GetData(*node) + ")";
      }
      return text;
    };
    constexpr unsigned kFormat = gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_LEFT;
    for (int i = 0; i < rows && i < 5; ++i) {
      // Row i shows Cols[2i] and Cols[2i+1], and -1 leaves a slot empty. Two columns split the row
      // at the frame's middle, one takes the full width, and an empty row still gets its rule.
      const int a = Cols[static_cast<std::size_t>(2 * i)], b = Cols[static_cast<std::size_t>(2 * i + 1)];
      const int rowTop = top + i * LineHeight + 2, rowBottom = top + (i + 1) * LineHeight + 2;
      if (a != -1 && b != -1) {
        gdi::TRect r1{left + c, rowTop, (left + right) / 2, rowBottom};
        gdi::TRect r2{(left + right) / 2, rowTop, right - c, rowBottom};
        dc.DrawText(caption(a), r1, kFormat);
        dc.DrawText(caption(b), r2, kFormat);
      } else {
        gdi::TRect r{left + c, rowTop, right - c, rowBottom};
        dc.DrawText(a != -1 ? caption(a) : b != -1 ? caption(b) : std::string(), r, kFormat);
      }
      dc.MoveToEx(left + c, rowBottom);
      dc.LineTo(right - c, rowBottom);
    }
  }
  if (selected) dc.InvertPolygon(outline.data(), n);
  switch (expandFold) {
    case efNone: break;
    // The sign sits 5 px in from the left and 8 px above the frame; any other expandFold value
    // throws.
    case efFolded: DrawExpandFoldSign(dc, left + 5, top - 8, true); break;
    case efExpanded: DrawExpandFoldSign(dc, left + 5, top - 8, false); break;
    default: throw sys::Exception("TFrameDraw::Draw ExpandFold未定义");
  }
}

void TNCLinkDraw::Draw(gdi::Dc& dc, const gdi::TPoint* points, int count, int corner) const {
  DrawWidthBridge(dc, points, count, -1, 0, {}, corner);
}

// bridgeSegment indexes the segments of the route after repeats are removed, not those of the
// input points. Hops need a corner of at least 4, a segment in range and at least bridgeCount
// points; otherwise the plain route is drawn, or nothing at all when fewer than two distinct
// points remain.
void TNCLinkDraw::DrawWidthBridge(gdi::Dc& dc, const gdi::TPoint* points, int count, int bridgeSegment,
                                  int bridgeCount, std::span<const gdi::TPoint> bridges, int corner) const {
  if (count < 2 || !points) return;
  const std::vector<gdi::TPoint> route = Distinct(points, count);
  if (route.size() < 2) return;
  const std::vector<gdi::TPoint> out = Chamfer(route, corner);
  const gdi::COLORREF c = gdi::ColorToRGB(Color);
  gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, Width, c));
  const int segments = static_cast<int>(route.size()) - 1;
  const bool hops = bridgeCount > 0 && corner >= 4 && bridgeSegment >= 0 && bridgeSegment < segments &&
                    static_cast<std::size_t>(bridgeCount) <= bridges.size();
  if (hops) {
    const int s = bridgeSegment;
    // For s = 1 the first polyline is out[0..2], the second starts at out[3], and the hops bridge
    // out[2] to out[3]. The link pen stays selected for the arrowhead.
    dc.Polyline(out.data(), 2 * s + 1);
    dc.Polyline(out.data() + 2 * s + 1, static_cast<int>(out.size()) - (2 * s + 1));
    DrawBridgeLine(dc, out[static_cast<std::size_t>(2 * s)], out[static_cast<std::size_t>(2 * s + 1)],
                   bridges.first(static_cast<std::size_t>(bridgeCount)));
  } else {
    dc.Polyline(out.data(), static_cast<int>(out.size()));
  }
  ArrowHead(dc, route.back(), corner, c);
}

void TNCLinkDraw::DrawBridgeLine(gdi::Dc& dc, gdi::TPoint from, gdi::TPoint to, std::span<const gdi::TPoint> bridges) {
  // The hopped segment must be vertical, with the first bridge on its x, or the call throws.
  // Drawing runs downward: at each bridge the line stops 4 px above it, an arc of radius 5 spans
  // the crossing, and the line resumes 4 px below.
  if (from.x != to.x || (!bridges.empty() && bridges[0].x != from.x))
    throw sys::Exception("TNCLinkDraw::DrawBridgeLine 逻辑错误！");
  if (to.y < from.y) std::swap(from, to);
  dc.MoveToEx(from.x, from.y);
  for (const gdi::TPoint& b : bridges) {
    dc.LineTo(b.x, b.y - 4);
    dc.Arc(b.x - 5, b.y - 5, b.x + 5, b.y + 5, b.x, b.y - 5, b.x + 1, b.y + 5);
    dc.MoveToEx(b.x, b.y + 4);
  }
  dc.LineTo(to.x, to.y);
}

// A grey 9-by-9 box centred on (x, y) around a black minus; folded adds the vertical stroke that
// makes a plus.
void DrawExpandFoldSign(gdi::Dc& dc, int x, int y, bool folded) {
  {
    gdi::SelectGuard grey(dc, gdi::CreatePen(gdi::PS_SOLID, 1, 0x808080));
    const gdi::TPoint box[5] = {{x - 4, y - 4}, {x + 4, y - 4}, {x + 4, y + 4}, {x - 4, y + 4}, {x - 4, y - 4}};
    dc.Polyline(box, 5);
  }
  gdi::SelectGuard black(dc, gdi::CreatePen(gdi::PS_SOLID, 1, 0x000000));
  dc.MoveToEx(x - 2, y);
  dc.LineTo(x + 3, y);
  if (folded) {
    dc.MoveToEx(x, y - 2);
    dc.LineTo(x, y + 3);
  }
}

}  // namespace KWPrjStruct
