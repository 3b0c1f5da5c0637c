/*
 * Draws GDI-style calls onto a QPainter, using its own pixel rasteriser when the device is
 * pixel-exact and Qt's vector strokes otherwise. Each public drawing call first narrows the
 * painter to the call's clip (ClipScope, or RunClip for text), then fills with a brush from
 * MakeBrush and strokes through Stroke. Stroke sends raster targets to PixelStroke, which hands
 * XOR pens to XorStroke, and sends other targets to VectorStroke. The pixel path gathers pixels
 * from LinePixels and Stamp and paints each set in one colour with FillPixels. ImageDc, PainterDc
 * and PdfDc wrap a PainterDevice in a Dc; ImageDc and PdfDc begin and end their own painter, and
 * PdfDc also owns its PDF writer.
 */
#include "platform/gdi/painter_device.h"

#include <QPaintEngine>
#include <QPageSize>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gdi {

// The QColor built here is always opaque, and FromQColor drops Qt's alpha, so a round trip keeps
// only red, green and blue.
QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

namespace {

struct Pixel {
  int x, y;
  bool on;  // pen colour, or the gap of a styled line
};

// Bresenham's line from a to b, b left out, as GDI draws cosmetic lines.
void LinePixels(TPoint a, TPoint b, std::vector<TPoint>& out) {
  // dy is kept negative so that err = dx + dy is the all-octant error term. Example: a=(0,0),
  // b=(3,1) gives dx=3, dy=-1, err=2, and the loop yields (0,0), (1,0), (2,1), then stops on
  // reaching (3,1).
  int dx = std::abs(b.x - a.x), sx = a.x < b.x ? 1 : -1;
  int dy = -std::abs(b.y - a.y), sy = a.y < b.y ? 1 : -1;
  int err = dx + dy;
  int x = a.x, y = a.y;
  // The end point is never pushed, so a == b appends nothing. Both x and y may step in one pass,
  // which makes a diagonal step.
  while (!(x == b.x && y == b.y)) {
    out.push_back({x, y});
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

// Fills the pixels as runs along rows, one colour; lone pixels go in one
// batch of points.
void FillPixels(QPainter& p, std::vector<TPoint>& px, const QColor& color) {
  if (px.empty()) return;
  // Sorting by row, then column, puts the pixels of a row run next to each other. unique then
  // drops pixels listed twice, such as those under overlapping stamps, so each is painted once;
  // XorStroke relies on this.
  std::sort(px.begin(), px.end(), [](TPoint l, TPoint r) { return l.y != r.y ? l.y < r.y : l.x < r.x; });
  px.erase(std::unique(px.begin(), px.end()), px.end());
  QPolygon single;
  std::size_t i = 0;
  while (i < px.size()) {
    // j advances while the next pixel is on the same row and directly right of the previous one.
    std::size_t j = i + 1;
    while (j < px.size() && px[j].y == px[i].y && px[j].x == px[j - 1].x + 1) ++j;
    // A run of one pixel goes into the batch of points, not into a 1x1 fillRect.
    if (j - i == 1)
      single << QPoint(px[i].x, px[i].y);
    else
      p.fillRect(QRect(px[i].x, px[i].y, static_cast<int>(j - i), 1), color);
    i = j;
  }
  if (!single.isEmpty()) {
    // Only the pen is changed and restored. Any composition mode the caller set, as XorStroke
    // does, applies to the rectangles and the points alike.
    p.save();
    p.setPen(QPen(color, 0));
    p.drawPoints(single);
    p.restore();
  }
}

// The pixels of a round pen tip of the given width around a pixel: round
// enough to tell from a square cap already at 3 pixels (a plus sign there).
void Stamp(TPoint c, int width, std::vector<TPoint>& out) {
  // Example width 3: half=1.5, limit=1.5, lo=-1, hi=1, shift 0, so only the centre and its four
  // neighbours pass (the corners give 2): the plus sign. Width 4: limit=3 with offsets ±0.5 and
  // ±1.5, so the four corners (4.5) drop out and 12 pixels remain.
  const double half = width / 2.0;
  const double limit = half * half - width / 4.0;
  // lo..hi spans exactly width pixels. For an even width the centre falls between c-1 and c, which
  // centreShift accounts for.
  const int lo = -(width / 2), hi = lo + width - 1;
  const double centreShift = (width % 2 == 0) ? 0.5 : 0.0;
  for (int dy = lo; dy <= hi; ++dy)
    for (int dx = lo; dx <= hi; ++dx) {
      const double fx = dx + centreShift, fy = dy + centreShift;
      // The small tolerance keeps pixels that lie exactly on the limit. Width 2 is one such case:
      // 0.25+0.25 = 0.5 equals the limit, so the stamp is a full 2x2 square.
      if (fx * fx + fy * fy <= limit + 1e-9) out.push_back({c.x + dx, c.y + dy});
    }
}

QPolygon ToPolygon(std::span<const TPoint> pts) {
  QPolygon poly;
  poly.reserve(static_cast<int>(pts.size()));
  for (const TPoint& p : pts) poly << QPoint(p.x, p.y);
  return poly;
}

double AngleOf(TPoint p, double cx, double cy) {
  // y is negated because screen y grows downward. The result is in degrees, counter-clockwise from
  // three o'clock, which is the convention QPainter::drawArc takes.
  return std::atan2(-(p.y - cy), p.x - cx) * 180.0 / std::numbers::pi;
}

// Limits the painter to the clip rectangle of a call, for its duration.
class ClipScope {
 public:
  // The call's rectangle is intersected with whatever clip the painter already has. The save lets
  // the destructor bring that clip back. An unclipped call saves nothing.
  ClipScope(QPainter& p, const Attrs& a) : p_(p), active_(a.clipped) {
    if (!active_) return;
    p_.save();
    p_.setClipRect(QRect(a.clip.Left, a.clip.Top, a.clip.Width(), a.clip.Height()), Qt::IntersectClip);
  }
  ~ClipScope() {
    if (active_) p_.restore();
  }
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;

 private:
  QPainter& p_;
  bool active_;
};

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

// The clip of a text run: the call's clip and the run's own rectangle (an
// empty one: none) as one rectangle. On a painter that clips nothing else
// it is set and lifted again without saving the painter's state: a save and
// a restore for each cell of a grid cost more than the cell's fill.
class RunClip {
 public:
  RunClip(QPainter& p, const Attrs& a, const TRect& own) : p_(p) {
    // With neither a call clip nor an own rectangle, mode_ stays None and the painter's clip is
    // left as it is.
    if (!a.clipped && own.IsEmpty()) return;
    QRect r = ToQRect(a.clipped ? a.clip : own);
    // Example: a call clip of (0,0)-(100,20) and an own rectangle of (90,5)-(120,15) leave
    // (90,5)-(100,15).
    if (a.clipped && !own.IsEmpty()) r = r.intersected(ToQRect(own));
    // An empty intersection changes nothing on the painter; Text checks Empty() and returns.
    if (r.isEmpty()) {
      empty_ = true;
      return;
    }
    // A clip already in force has to survive the run, so it is saved and intersected. With no clip
    // in force, the rectangle replaces it and the destructor turns clipping off again.
    if (p_.hasClipping()) {
      mode_ = Mode::Saved;
      p_.save();
      p_.setClipRect(r, Qt::IntersectClip);
    } else {
      mode_ = Mode::Lifted;
      p_.setClipRect(r, Qt::ReplaceClip);
    }
  }
  ~RunClip() {
    if (mode_ == Mode::Saved) p_.restore();
    if (mode_ == Mode::Lifted) p_.setClipping(false);
  }
  RunClip(const RunClip&) = delete;
  RunClip& operator=(const RunClip&) = delete;
  // Nothing can be drawn.
  bool Empty() const { return empty_; }

 private:
  enum class Mode { None, Saved, Lifted };
  QPainter& p_;
  // None: nothing to undo. Saved: restore. Lifted: switch clipping off.
  Mode mode_ = Mode::None;
  bool empty_ = false;
};

}  // namespace

PainterDevice::PainterDevice(QPainter& painter, DeviceInfo info, bool pixelExact)
    : p_(&painter), info_(info), exact_(pixelExact) {
  // These hints are set on the caller's painter and stay set after the device is gone.
  p_->setRenderHint(QPainter::Antialiasing, false);
  p_->setRenderHint(QPainter::TextAntialiasing, false);
  p_->setRenderHint(QPainter::SmoothPixmapTransform, false);
}

QBrush PainterDevice::MakeBrush(const Attrs& a) const {
  switch (a.brush.style) {
    case BS_NULL: return Qt::NoBrush;
    case BS_PATTERN: {
      // Colours are taken now, at fill time: clear bits in the text colour,
      // set bits in the background colour, both painted in every mode.
      QImage tile(8, 8, QImage::Format_RGB32);
      // The colours are read from the Attrs of this call, so a later change of text or background
      // colour only affects later fills.
      const QRgb fg = ToQColor(a.textColor).rgb(), bg = ToQColor(a.bkColor).rgb();
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          tile.setPixel(x, y, (a.brush.pattern[static_cast<std::size_t>(y)] & (0x80 >> x)) ? bg : fg);
      return QBrush(tile);
    }
    // Every other style, BS_SOLID included, becomes a plain brush of brush.color.
    default: return QBrush(ToQColor(a.brush.color));
  }
}

void PainterDevice::PixelStroke(const Attrs& a, std::span<const TPoint> pts, bool closed) {
  std::vector<TPoint> path(pts.begin(), pts.end());
  // Closing appends the first point unless the path already ends on it, so the last segment
  // returns to the start.
  if (closed && !path.empty() && !(path.front() == path.back())) path.push_back(path.front());
  if (path.size() < 2) return;
  const QColor color = ToQColor(a.pen.color);
  // XOR takes its own path only on engines that support raster operations. On other engines it
  // falls through and draws in the plain pen colour.
  if (a.rop2 == R2_XORPEN && p_->paintEngine() && p_->paintEngine()->hasFeature(QPaintEngine::RasterOpModes)) {
    XorStroke(a, path);
    return;
  }
  if (a.pen.width > 1) {
    // Straight runs are filled as bars; tips, joins and slanted runs are
    // stamped with the round pen tip along the line.
    const int w = a.pen.width, lo = -(w / 2);
    std::vector<TPoint> centre, px;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      const TPoint p = path[i], q = path[i + 1];
      if (p.y == q.y || p.x == q.x) {
        const int x0 = std::min(p.x, q.x), x1 = std::max(p.x, q.x), y0 = std::min(p.y, q.y), y1 = std::max(p.y, q.y);
        if (p.y == q.y)
          p_->fillRect(QRect(x0, y0 + lo, x1 - x0 + 1, w), color);
        else
          p_->fillRect(QRect(x0 + lo, y0, w, y1 - y0 + 1), color);
        // A straight segment adds only its start point as a centre, for the round join there. A
        // slanted one adds every pixel except its end.
        centre.push_back(p);
      } else {
        LinePixels(p, q, centre);
      }
    }
    centre.push_back(path.back());  // a geometric pen covers its end as well
    for (const TPoint& c : centre) Stamp(c, w, px);
    // All stamps are painted together, after sorting and de-duplication.
    FillPixels(*p_, px, color);
    return;
  }
  if (a.pen.style == PS_SOLID) {
    // The end pixel of each segment is left out (it starts the next one).
    std::vector<TPoint> slanted;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      const TPoint p = path[i], q = path[i + 1];
      // A zero-length segment is skipped, so it draws nothing.
      if (p == q) continue;
      if (p.y == q.y) {
        // Example: from x=2 to x=5 this fills 2..4; from 5 to 2 it fills 3..5. Either way the end
        // pixel is left out.
        const int x0 = p.x < q.x ? p.x : q.x + 1, x1 = p.x < q.x ? q.x - 1 : p.x;
        p_->fillRect(QRect(x0, p.y, x1 - x0 + 1, 1), color);
      } else if (p.x == q.x) {
        const int y0 = p.y < q.y ? p.y : q.y + 1, y1 = p.y < q.y ? q.y - 1 : p.y;
        p_->fillRect(QRect(p.x, y0, 1, y1 - y0 + 1), color);
      } else {
        LinePixels(p, q, slanted);
      }
    }
    FillPixels(*p_, slanted, color);
    return;
  }
  // The segments go into one pixel list, so the dot or dash pattern runs on across corners instead
  // of restarting at each segment.
  std::vector<TPoint> line;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) LinePixels(path[i], path[i + 1], line);
  // Styled cosmetic lines: dots 3 on, 3 off; dashes 18 on, 6 off. Gaps take
  // the background colour in opaque mode and stay untouched otherwise.
  const int on = a.pen.style == PS_DOT ? 3 : 18, off = a.pen.style == PS_DOT ? 3 : 6;
  std::vector<TPoint> dots, gaps;
  for (std::size_t i = 0; i < line.size(); ++i)
    (static_cast<int>(i % static_cast<std::size_t>(on + off)) < on ? dots : gaps).push_back(line[i]);
  if (a.bkMode == OPAQUE) FillPixels(*p_, gaps, ToQColor(a.bkColor));
  // Dots are painted after the gaps, so where a line crosses itself, the pen colour wins.
  FillPixels(*p_, dots, color);
}

// The stroke's pixels XORed with the pen colour, each once: drawing the
// same stroke again restores the picture.
void PainterDevice::XorStroke(const Attrs& a, const std::vector<TPoint>& path) {
  std::vector<TPoint> px;
  if (a.pen.width > 1) {
    const int w = a.pen.width, lo = -(w / 2);
    std::vector<TPoint> centre;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      const TPoint p = path[i], q = path[i + 1];
      if (p.y == q.y || p.x == q.x) {
        const int x0 = std::min(p.x, q.x), x1 = std::max(p.x, q.x), y0 = std::min(p.y, q.y), y1 = std::max(p.y, q.y);
        const bool across = p.y == q.y;
        // The bar's pixels are listed one by one, not filled, so FillPixels can remove those the
        // stamps cover too. A pixel XORed twice would show no change.
        for (int y = across ? y0 + lo : y0; y <= (across ? y0 + lo + w - 1 : y1); ++y)
          for (int x = across ? x0 : x0 + lo; x <= (across ? x1 : x0 + lo + w - 1); ++x) px.push_back({x, y});
        centre.push_back(p);
      } else {
        LinePixels(p, q, centre);
      }
    }
    centre.push_back(path.back());
    for (const TPoint& c : centre) Stamp(c, w, px);
  } else {
    std::vector<TPoint> line;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) LinePixels(path[i], path[i + 1], line);
    if (a.pen.style == PS_SOLID) {
      px = std::move(line);
    } else {
      // Gaps are left out entirely, even in opaque mode.
      const std::size_t on = a.pen.style == PS_DOT ? 3 : 18, period = on + (a.pen.style == PS_DOT ? 3 : 6);
      for (std::size_t i = 0; i < line.size(); ++i)
        if (i % period < on) px.push_back(line[i]);
    }
  }
  p_->save();
  // The XOR mode applies to both the rectangles and the points that FillPixels draws. The restore
  // puts back the caller's mode.
  p_->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  FillPixels(*p_, px, ToQColor(a.pen.color));
  p_->restore();
}

void PainterDevice::VectorStroke(const Attrs& a, std::span<const TPoint> pts, bool closed) {
  QPen pen(ToQColor(a.pen.color));
  // Width 0 is Qt's cosmetic one-pixel pen.
  pen.setWidth(a.pen.width > 1 ? a.pen.width : 0);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  // Any other style stays a solid line.
  if (a.pen.style == PS_DOT) pen.setStyle(Qt::DotLine);
  if (a.pen.style == PS_DASH) pen.setStyle(Qt::DashLine);
  p_->save();
  p_->setPen(pen);
  p_->setBrush(Qt::NoBrush);
  // In opaque mode Qt paints dash gaps in the background colour, as the pixel path does.
  p_->setBackgroundMode(a.bkMode == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode);
  p_->setBackground(ToQColor(a.bkColor));
  QPolygonF poly;
  // Adding half a pixel centres a thin stroke on each pixel, so it does not straddle two.
  for (const TPoint& p : pts) poly << QPointF(p.x + 0.5, p.y + 0.5);
  if (closed)
    p_->drawPolygon(poly);
  else
    p_->drawPolyline(poly);
  p_->restore();
}

void PainterDevice::Stroke(const Attrs& a, std::span<const TPoint> pts, bool closed) {
  // When Polygon or Rectangle calls this, the same clip is intersected a second time, which leaves
  // it unchanged.
  const ClipScope clip(*p_, a);
  if (a.pen.style == PS_NULL || pts.size() < 2) return;
  if (exact_)
    PixelStroke(a, pts, closed);
  else
    VectorStroke(a, pts, closed);
}

void PainterDevice::Polygon(const Attrs& a, std::span<const TPoint> pts) {
  const ClipScope clip(*p_, a);
  if (a.brush.style != BS_NULL) {
    p_->save();
    // No pen here: the outline comes from Stroke, under the GDI pen rules, after the fill.
    p_->setPen(Qt::NoPen);
    p_->setBrush(MakeBrush(a));
    p_->setBrushOrigin(a.brushOrg.x, a.brushOrg.y);
    // With odd-even filling, areas the outline crosses into an even number of times stay unfilled.
    p_->drawPolygon(ToPolygon(pts), Qt::OddEvenFill);
    p_->restore();
  }
  Stroke(a, pts, true);
}

void PainterDevice::Rectangle(const Attrs& a, const TRect& r) {
  const ClipScope clip(*p_, a);
  if (r.IsEmpty()) return;
  const bool noPen = a.pen.style == PS_NULL;
  if (a.brush.style != BS_NULL) {
    // Right and bottom edges are left out; with the null pen GDI's rectangle
    // is one pixel smaller still.
    const int shrink = noPen ? 1 : 0;
    // Example: for r=(0,0)-(10,5), a pen gives a 10x5 fill covered at its edges by the outline;
    // the null pen gives 9x4.
    const QRect fill(r.Left, r.Top, r.Width() - shrink, r.Height() - shrink);
    // A 1-pixel rectangle with the null pen shrinks to nothing and is not filled.
    if (!fill.isEmpty()) {
      p_->save();
      p_->setBrushOrigin(a.brushOrg.x, a.brushOrg.y);
      p_->fillRect(fill, MakeBrush(a));
      p_->restore();
    }
  }
  if (noPen) return;
  // The outline's corners sit at Right-1 and Bottom-1, inside the rectangle.
  const TPoint outline[4] = {{r.Left, r.Top}, {r.Right - 1, r.Top}, {r.Right - 1, r.Bottom - 1}, {r.Left, r.Bottom - 1}};
  Stroke(a, outline, true);
}

void PainterDevice::Ellipse(const Attrs& a, const TRect& r) {
  const ClipScope clip(*p_, a);
  if (r.IsEmpty()) return;
  // The box is one pixel narrower and shorter than r, so the ellipse runs from Left to Right-1.
  const QRectF box(r.Left, r.Top, r.Width() - 1, r.Height() - 1);
  p_->save();
  if (a.brush.style != BS_NULL) {
    QPainterPath path;
    path.addEllipse(box);
    p_->setBrushOrigin(a.brushOrg.x, a.brushOrg.y);
    p_->fillPath(path, MakeBrush(a));
  }
  if (a.pen.style != PS_NULL) {
    QPen pen(ToQColor(a.pen.color), a.pen.width > 1 ? a.pen.width : 0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p_->setPen(pen);
    p_->setBrush(Qt::NoBrush);
    // Raster targets use the box as it is; vector targets shift it by half a pixel, as
    // VectorStroke does with its points.
    p_->drawEllipse(exact_ ? box : box.translated(0.5, 0.5));
  }
  p_->restore();
}

void PainterDevice::Arc(const Attrs& a, const TRect& r, TPoint start, TPoint end) {
  const ClipScope clip(*p_, a);
  if (a.pen.style == PS_NULL || r.IsEmpty()) return;
  const double cx = (r.Left + r.Right) / 2.0, cy = (r.Top + r.Bottom) / 2.0;
  // Each angle is that of the radial from the centre through the given point, per AngleOf.
  const double a0 = AngleOf(start, cx, cy), a1 = AngleOf(end, cx, cy);
  double span = a1 - a0;
  while (span <= 0) span += 360;  // counter-clockwise; equal radials: the whole ellipse
  QPen pen(ToQColor(a.pen.color), a.pen.width > 1 ? a.pen.width : 0);
  pen.setCapStyle(Qt::RoundCap);
  p_->save();
  p_->setPen(pen);
  p_->setBrush(Qt::NoBrush);
  const QRectF box(r.Left, r.Top, r.Width() - 1, r.Height() - 1);
  // drawArc takes sixteenths of a degree, so both angles are scaled and rounded.
  p_->drawArc(exact_ ? box : box.translated(0.5, 0.5), static_cast<int>(std::lround(a0 * 16)),
              static_cast<int>(std::lround(span * 16)));
  p_->restore();
}

void PainterDevice::FillRect(const Attrs& a, const TRect& r) {
  const ClipScope clip(*p_, a);
  if (r.IsEmpty() || a.brush.style == BS_NULL) return;
  const QRect rect(r.Left, r.Top, r.Width(), r.Height());
  if (a.brush.style == BS_SOLID) {
    // A plain colour has no tiles to place: no origin to set and restore.
    p_->fillRect(rect, ToQColor(a.brush.color));
    return;
  }
  p_->save();
  p_->setBrushOrigin(a.brushOrg.x, a.brushOrg.y);
  p_->fillRect(rect, MakeBrush(a));
  p_->restore();
}

void PainterDevice::FrameRect(const Attrs& a, const TRect& r) {
  const ClipScope clip(*p_, a);
  if (r.IsEmpty() || a.brush.style == BS_NULL) return;
  const QBrush b = MakeBrush(a);
  p_->save();
  p_->setBrushOrigin(a.brushOrg.x, a.brushOrg.y);
  // The four one-pixel strips are painted with the brush, not the pen. Example: (0,0)-(4,3) gives
  // rows 0 and 2 and columns 0 and 3.
  p_->fillRect(QRect(r.Left, r.Top, r.Width(), 1), b);
  p_->fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), b);
  p_->fillRect(QRect(r.Left, r.Top, 1, r.Height()), b);
  p_->fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), b);
  p_->restore();
}

void PainterDevice::Invert(const Attrs& a, InvertShape shape, const TRect& bounds, std::span<const TPoint> pts) {
  const ClipScope clip(*p_, a);
  // On engines without raster operations, such as the PDF writer, nothing is inverted.
  if (!p_->paintEngine() || !p_->paintEngine()->hasFeature(QPaintEngine::RasterOpModes)) return;
  p_->save();
  // This mode ignores the source colour, so every covered pixel becomes the inverse of what was
  // there.
  p_->setCompositionMode(QPainter::RasterOp_NotDestination);
  p_->setPen(Qt::NoPen);
  p_->setBrush(Qt::black);
  switch (shape) {
    case InvertShape::Rect:
      if (!bounds.IsEmpty()) p_->fillRect(QRect(bounds.Left, bounds.Top, bounds.Width(), bounds.Height()), Qt::black);
      break;
    // The polygon and ellipse shapes are drawn without an emptiness check.
    case InvertShape::Polygon: p_->drawPolygon(ToPolygon(pts), Qt::OddEvenFill); break;
    case InvertShape::Ellipse: {
      QPainterPath path;
      path.addEllipse(QRectF(bounds.Left, bounds.Top, bounds.Width(), bounds.Height()));
      p_->drawPath(path);
      break;
    }
  }
  p_->restore();
}

void PainterDevice::Text(const Attrs& a, const TextRun& run) {
  const TextMetric tm = Metrics(a.font);
  const QColor fg = ToQColor(a.textColor);
  const bool testFont = IsTestFont(a.font);
  if (!testFont) {
    // Set before the clip, so they outlast it: a font set anew for every run
    // is a new font to Qt, which then looks its glyphs' engine up again.
    const QFont font = QFontFromLogFont(a.font);
    // Fonts are compared first, so an unchanged font is not set again.
    if (p_->font() != font) p_->setFont(font);
    p_->setPen(fg);
  }
  const RunClip clip(*p_, a, run.clip);
  if (clip.Empty()) return;
  // The opaque background spans the whole run's extent and the full cell height from run.y.
  if (run.opaque) p_->fillRect(QRect(run.x, run.y, Extent(a.font, run.text).cx, tm.tmHeight), ToQColor(a.bkColor));
  if (testFont) {
    // Boxes in place of glyphs: deterministic on every machine.
    int x = run.x;
    for (std::size_t i = 0; i < run.text.size();) {
      const unsigned char lead = static_cast<unsigned char>(run.text[i]);
      // This is the length of a UTF-8 sequence from its lead byte: under 0x80 one byte, 110xxxxx
      // two, 1110xxxx three, anything else four.
      const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
      const int w = TestFontCharWidth(a.font, n);
      // Spaces, and characters 2 pixels wide or less, get no box. A box is inset one pixel at the
      // left, right and top, and stands tm.tmAscent-1 pixels tall.
      if (run.text[i] != ' ' && w > 2) p_->fillRect(QRect(x + 1, run.y + 1, w - 2, tm.tmAscent - 1), fg);
      x += w;
      i += n;
    }
  } else {
    // drawText places the baseline at the point given, so the top of the run sits at run.y.
    p_->drawText(QPoint(run.x, run.y + tm.tmAscent), QString::fromStdString(run.text));
  }
  // underline is a byte offset into run.text. A negative or too-large offset draws no underline.
  if (run.underline >= 0 && run.underline < static_cast<int>(run.text.size())) {
    const std::string before = run.text.substr(0, static_cast<std::size_t>(run.underline));
    std::size_t n = 1;
    const unsigned char lead = static_cast<unsigned char>(run.text[static_cast<std::size_t>(run.underline)]);
    if (lead >= 0x80) n = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
    // The underline starts where the text before the marked character ends, and is as wide as that
    // one character's bytes.
    const int x0 = run.x + Extent(a.font, before).cx;
    const int w = Extent(a.font, run.text.substr(static_cast<std::size_t>(run.underline), n)).cx;
    // The underline lies one pixel below the baseline.
    p_->fillRect(QRect(x0, run.y + tm.tmAscent + 1, w, 1), fg);
  }
}

void PainterDevice::Blt(const Attrs& a, const TRect& dst, const QImage& src, const TRect& s, std::uint32_t rop) {
  const ClipScope clip(*p_, a);
  // The extents keep their sign: a negative width or height means the rectangle runs the other
  // way.
  const int dw = dst.Right - dst.Left, dh = dst.Bottom - dst.Top;
  if (dw == 0 || dh == 0) return;
  const QRect target(std::min(dst.Left, dst.Right), std::min(dst.Top, dst.Bottom), std::abs(dw), std::abs(dh));
  // These three operations ignore the source, so they need neither a source rectangle nor an
  // image.
  if (rop == DSTINVERT || rop == BLACKNESS || rop == WHITENESS) {
    p_->save();
    if (rop == DSTINVERT) {
      if (p_->paintEngine() && p_->paintEngine()->hasFeature(QPaintEngine::RasterOpModes)) {
        p_->setCompositionMode(QPainter::RasterOp_NotDestination);
        p_->fillRect(target, Qt::black);
      }
    } else {
      p_->fillRect(target, rop == BLACKNESS ? Qt::black : Qt::white);
    }
    p_->restore();
    return;
  }
  const int sw = s.Right - s.Left, sh = s.Bottom - s.Top;
  // An empty source rectangle or a null image draws nothing.
  if (sw == 0 || sh == 0 || src.isNull()) return;
  // Nearest neighbour, mirrored when the two rectangles run opposite ways.
  const bool flipX = (dw < 0) != (sw < 0), flipY = (dh < 0) != (sh < 0);
  const int ow = std::abs(dw), oh = std::abs(dh), iw = std::abs(sw), ih = std::abs(sh);
  const int sx0 = std::min(s.Left, s.Right), sy0 = std::min(s.Top, s.Bottom);
  QImage out(ow, oh, QImage::Format_ARGB32_Premultiplied);
  // A source with an alpha channel (a bitmap drawn through its mask) keeps
  // it, so masked pixels leave the destination alone.
  const bool keepAlpha = src.hasAlphaChannel();
  const QImage source = src.format() == QImage::Format_ARGB32_Premultiplied || src.format() == QImage::Format_RGB32
                            ? src
                            : src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < oh; ++y) {
    const int ty = flipY ? oh - 1 - y : y;
    // Nearest-neighbour rows. Example: ih=2, oh=4 maps ty 0,1,2,3 to rows 0,0,1,1. The 64-bit
    // product keeps large sizes from overflowing, and the clamp keeps the row inside the image.
    const int syy = std::clamp(sy0 + static_cast<int>(static_cast<long long>(ty) * ih / oh), 0, source.height() - 1);
    const QRgb* line = reinterpret_cast<const QRgb*>(source.constScanLine(syy));
    QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < ow; ++x) {
      const int tx = flipX ? ow - 1 - x : x;
      const int sxx = std::clamp(sx0 + static_cast<int>(static_cast<long long>(tx) * iw / ow), 0, source.width() - 1);
      // Without an alpha channel, the top byte is forced to 0xFF so every pixel is opaque.
      o[x] = keepAlpha ? line[sxx] : (line[sxx] | 0xFF000000u);
    }
  }
  p_->save();
  const bool rasterOps = p_->paintEngine() && p_->paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
  // Any other operation, and these four on engines without raster operations, draws the image as a
  // plain copy.
  switch (rop) {
    case SRCINVERT:
      if (rasterOps) p_->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      break;
    case SRCAND:
      if (rasterOps) p_->setCompositionMode(QPainter::RasterOp_SourceAndDestination);
      break;
    case SRCPAINT:
      if (rasterOps) p_->setCompositionMode(QPainter::RasterOp_SourceOrDestination);
      break;
    case NOTSRCCOPY:
      if (rasterOps) p_->setCompositionMode(QPainter::RasterOp_NotSource);
      break;
    default: break;
  }
  // The image has already been scaled to the target, so it is drawn 1:1 at the target's corner.
  p_->drawImage(target.topLeft(), out);
  p_->restore();
}

void PainterDevice::SetPixel(const Attrs& a, int x, int y, COLORREF c) {
  const ClipScope clip(*p_, a);
  p_->fillRect(QRect(x, y, 1, 1), ToQColor(c));
}

const QImage* PainterDevice::Image() const {
  QPaintDevice* d = p_->device();
  // A pixel can be read directly only when the painter is drawing on a QImage.
  if (d && d->devType() == QInternal::Image) return static_cast<const QImage*>(d);
  return nullptr;
}

COLORREF PainterDevice::GetPixel(int x, int y) const {
  if (const QImage* image = Image()) {
    // Points outside the image give the same invalid colour as an unreadable target.
    if (x < 0 || y < 0 || x >= image->width() || y >= image->height()) return 0xFFFFFFFF;
    return FromQColor(QColor(image->pixel(x, y)));
  }
  if (reader_) return reader_(x, y);
  return 0xFFFFFFFF;  // CLR_INVALID
}

// ---------------------------------------------------------------- ImageDc

struct ImageDc::Parts {
  QPainter painter;
  std::unique_ptr<PainterDevice> device;
};

// The lambda builds the painter and device before the Dc base is initialised, so the base gets a
// device that already exists.
ImageDc::ImageDc(QImage& image) : ImageDc(image, [&] {
  // The caller's image itself is replaced by the converted copy, before the painter begins on it.
  if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  auto parts = std::make_unique<Parts>();
  parts->painter.begin(&image);
  DeviceInfo info;
  info.widthPx = image.width();
  info.heightPx = image.height();
  parts->device = std::make_unique<PainterDevice>(parts->painter, info, true);
  return parts;
}()) {}

ImageDc::ImageDc(QImage& image, std::unique_ptr<Parts> parts)
    : Dc(*parts->device), parts_(std::move(parts)), image_(&image) {}

ImageDc::~ImageDc() {
  if (parts_->painter.isActive()) parts_->painter.end();
}

// ---------------------------------------------------------------- PainterDc

PainterDc::PainterDc(QPainter& painter, DeviceInfo info, bool pixelExact)
    : Dc(std::make_unique<PainterDevice>(painter, info, pixelExact)) {
  // A typed pointer is kept to the device handed to Dc, for Device().
  device_ = static_cast<PainterDevice*>(&GetDevice());
}

PainterDc::~PainterDc() = default;

// ---------------------------------------------------------------- PdfDc

struct PdfDc::Parts {
  // The writer is declared before the painter, so the painter is destroyed before the writer it
  // draws on.
  std::unique_ptr<QPdfWriter> writer;
  QPainter painter;
  std::unique_ptr<PainterDevice> device;
};

PdfDc::PdfDc(const std::string& path, double widthMm, double heightMm, int dpi) : PdfDc([&] {
  auto parts = std::make_unique<Parts>();
  parts->writer = std::make_unique<QPdfWriter>(QString::fromStdString(path));
  parts->writer->setResolution(dpi);
  parts->writer->setPageSize(QPageSize(QSizeF(widthMm, heightMm), QPageSize::Millimeter));
  // With zero margins, the painter's origin is the corner of the page.
  parts->writer->setPageMargins(QMarginsF(0, 0, 0, 0));
  parts->painter.begin(parts->writer.get());
  DeviceInfo info;
  info.technology = DT_RASPRINTER;
  info.dpiX = info.dpiY = dpi;
  // Example: 210 mm at 600 dpi is 210 / 25.4 × 600 ≈ 4960.6, so 4961 pixels.
  info.widthPx = static_cast<int>(std::lround(widthMm / 25.4 * dpi));
  info.heightPx = static_cast<int>(std::lround(heightMm / 25.4 * dpi));
  info.widthMm = static_cast<int>(std::lround(widthMm));
  info.heightMm = static_cast<int>(std::lround(heightMm));
  parts->device = std::make_unique<PainterDevice>(parts->painter, info, false);
  return parts;
}()) {}

PdfDc::PdfDc(std::unique_ptr<Parts> parts) : Dc(*parts->device), parts_(std::move(parts)) {}

PdfDc::~PdfDc() { End(); }

// After End, the painter is no longer active, so no further page is started and the result is
// false.
bool PdfDc::NewPage() { return parts_->painter.isActive() && parts_->writer->newPage(); }

void PdfDc::End() {
  // A second End, such as the one in the destructor, finds the painter inactive and does nothing.
  if (parts_->painter.isActive()) parts_->painter.end();
}

}  // namespace gdi
