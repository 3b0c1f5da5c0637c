/*
 * Records a Dc's drawing calls and replays them, scaled, into another Dc. MetafileDc installs a
 * RecordingDevice as its own device. Each Device call on it becomes a Record holding the resolved
 * attributes, the geometry and the Dc's viewport origin. Close stops recording and gives a copy of
 * the records to an immutable Metafile shared through HENHMETAFILE. PlayMetafile maps the
 * metafile's frame onto a target rectangle and sends each record straight to the target's device,
 * scaling clip, pen width and font height on the way.
 */
#include "platform/gdi/metafile.h"

#include <algorithm>
#include <cmath>

namespace gdi {

// A Device that draws nothing: each override builds one Record through Begin and appends it
// through Keep.
class RecordingDevice : public Device {
 public:
  explicit RecordingDevice(DeviceInfo info) : info_(info) {}
  // Begin reads the viewport origin from this Dc; until Attach is called, records keep origin
  // {0,0}.
  void Attach(const Dc* dc) { dc_ = dc; }
  // After Stop, calls still run and DrawText still returns a layout result, but Keep discards the
  // records.
  void Stop() { stopped_ = true; }
  std::vector<Record>& Records() { return records_; }

  DeviceInfo Info() const override { return info_; }

  void Stroke(const Attrs& a, std::span<const TPoint> pts, bool closed) override {
    Record r = Begin(RecordKind::Stroke, a);
    r.points.assign(pts.begin(), pts.end());
    r.closed = closed;
    Keep(std::move(r));
  }
  void Polygon(const Attrs& a, std::span<const TPoint> pts) override {
    Record r = Begin(RecordKind::Polygon, a);
    r.points.assign(pts.begin(), pts.end());
    Keep(std::move(r));
  }
  void Rectangle(const Attrs& a, const TRect& rc) override { KeepRect(RecordKind::Rectangle, a, rc); }
  void Ellipse(const Attrs& a, const TRect& rc) override { KeepRect(RecordKind::Ellipse, a, rc); }
  void Arc(const Attrs& a, const TRect& rc, TPoint start, TPoint end) override {
    Record r = Begin(RecordKind::Arc, a);
    r.rect = rc;
    r.p1 = start;
    r.p2 = end;
    Keep(std::move(r));
  }
  void FillRect(const Attrs& a, const TRect& rc) override { KeepRect(RecordKind::FillRect, a, rc); }
  void FrameRect(const Attrs& a, const TRect& rc) override { KeepRect(RecordKind::FrameRect, a, rc); }
  void Invert(const Attrs& a, InvertShape shape, const TRect& bounds, std::span<const TPoint> pts) override {
    Record r = Begin(RecordKind::Invert, a);
    r.shape = shape;
    r.rect = bounds;
    r.points.assign(pts.begin(), pts.end());
    Keep(std::move(r));
  }
  void Text(const Attrs& a, const TextRun& run) override {
    // Runs come only from the default text calls, which are overridden.
    Record r = Begin(RecordKind::TextOut, a);
    r.p1 = {run.x, run.y};
    r.text = run.text;
    Keep(std::move(r));
  }
  void TextOut(const Attrs& a, TPoint p, std::string_view text) override {
    Record r = Begin(RecordKind::TextOut, a);
    r.p1 = p;
    r.text = std::string(text);
    Keep(std::move(r));
  }
  // The record keeps the rectangle as given. The return value comes from LayoutText on this device
  // over a copy, since rc is const.
  int DrawText(const Attrs& a, const TRect& rc, std::string_view text, unsigned format) override {
    Record r = Begin(RecordKind::DrawText, a);
    r.rect = rc;
    r.text = std::string(text);
    r.format = format;
    Keep(std::move(r));
    TRect laid = rc;
    return LayoutText(*this, a, laid, text, format, false);
  }
  // The source rectangle may be reversed (mirrored), so it is normalised before clipping to the
  // image. For example, srcRect {30,5,10,25} on a 100x100 image gives used = (10,5,20,20). A null
  // image leaves both image and srcRect empty.
  void Blt(const Attrs& a, const TRect& dst, const QImage& src, const TRect& srcRect, std::uint32_t rop) override {
    Record r = Begin(RecordKind::Blt, a);
    r.rect = dst;
    r.rop = rop;
    if (!src.isNull()) {
      // Keep only the pixels used, so the record does not hold a big image.
      const QRect used = QRect(std::min(srcRect.Left, srcRect.Right), std::min(srcRect.Top, srcRect.Bottom),
                               std::abs(srcRect.Width()), std::abs(srcRect.Height()))
                             .intersected(src.rect());
      r.image = src.copy(used);
      // Rebases srcRect onto the cropped copy and keeps its direction, so {30,5,10,25} becomes
      // {20,0,0,20}.
      r.srcRect = {srcRect.Left - used.x(), srcRect.Top - used.y(), srcRect.Right - used.x(),
                   srcRect.Bottom - used.y()};
    }
    Keep(std::move(r));
  }
  void SetPixel(const Attrs& a, int x, int y, COLORREF c) override {
    Record r = Begin(RecordKind::SetPixel, a);
    r.p1 = {x, y};
    r.color = c;
    Keep(std::move(r));
  }
  // There are no pixels to read, so every point returns the same constant.
  COLORREF GetPixel(int, int) const override { return 0xFFFFFFFF; }

 private:
  Record Begin(RecordKind kind, const Attrs& a) const {
    Record r;
    r.kind = kind;
    r.attrs = a;
    if (dc_) dc_->GetViewportOrgEx(&r.origin);
    return r;
  }
  void KeepRect(RecordKind kind, const Attrs& a, const TRect& rc) {
    Record r = Begin(kind, a);
    r.rect = rc;
    Keep(std::move(r));
  }
  // Dropping here, rather than in each override, keeps every call path subject to Stop.
  void Keep(Record r) {
    if (!stopped_) records_.push_back(std::move(r));
  }

  DeviceInfo info_;
  const Dc* dc_ = nullptr;
  bool stopped_ = false;
  std::vector<Record> records_;
};

// ---------------------------------------------------------------- Metafile

Metafile::Metafile(DeviceInfo reference, TRect framePx, std::vector<Record> records)
    : reference_(reference), frame_(framePx), records_(std::move(records)) {
  // An empty frame can come from FrameToPixels or from an empty FramePx; either falls back to the
  // drawing's bounds.
  if (frame_.IsEmpty()) frame_ = Bounds();
}

// Each point counts as a one-pixel cell, so Right and Bottom are exclusive: points (2,3) and
// (10,7) give {2,3,11,8}. Other kinds add the rect's first and last pixel, so {0,0,5,5} stays
// {0,0,5,5}; Arc radials and Invert points are ignored. No records gives {}.
TRect Metafile::Bounds() const {
  bool any = false;
  TRect b{};
  auto add = [&](TPoint p) {
    if (!any) {
      b = {p.x, p.y, p.x + 1, p.y + 1};
      any = true;
      return;
    }
    b.Left = std::min(b.Left, p.x);
    b.Top = std::min(b.Top, p.y);
    b.Right = std::max(b.Right, p.x + 1);
    b.Bottom = std::max(b.Bottom, p.y + 1);
  };
  for (const Record& r : records_) {
    switch (r.kind) {
      case RecordKind::Stroke:
      case RecordKind::Polygon:
        for (const TPoint& p : r.points) add(p);
        break;
      case RecordKind::TextOut: add(r.p1); break;
      case RecordKind::SetPixel: add(r.p1); break;
      default:
        add({r.rect.Left, r.rect.Top});
        add({r.rect.Right - 1, r.rect.Bottom - 1});
        break;
    }
  }
  return b;
}

// ---------------------------------------------------------------- MetafileDc

namespace {

// Converts a 0.01-mm frame to reference pixels through the device's millimetre size, derived from
// pixels and dpi when it is zero. With widthPx 1920, dpiX 96 and widthMm 0, mmW is 508, and Left
// 10000 maps to lround(10000*1920/50800) = 378.
TRect FrameToPixels(const DeviceInfo& ref, const TRect& f) {
  if (f.IsEmpty()) return {};
  const double mmW = ref.widthMm ? ref.widthMm : ref.widthPx * 25.4 / ref.dpiX;
  const double mmH = ref.heightMm ? ref.heightMm : ref.heightPx * 25.4 / ref.dpiY;
  const int hs = static_cast<int>(std::lround(mmW)), vs = static_cast<int>(std::lround(mmH));
  // A zero size in millimetres gives 0 rather than dividing by zero.
  auto px = [](int v01mm, int res, int size) {
    return size > 0 ? static_cast<int>(std::lround(static_cast<double>(v01mm) * res / (size * 100.0))) : 0;
  };
  return {px(f.Left, ref.widthPx, hs), px(f.Top, ref.heightPx, vs), px(f.Right, ref.widthPx, hs),
          px(f.Bottom, ref.heightPx, vs)};
}

}  // namespace

// The lambda changes the parameter itself, and the base Dc is built first, so reference_ and
// FrameToPixels also see DT_METAFILE.
MetafileDc::MetafileDc(DeviceInfo reference, TRect frame01mm)
    : Dc(std::make_unique<RecordingDevice>([&] {
        reference.technology = DT_METAFILE;
        return reference;
      }())),
      reference_(reference),
      framePx_(FrameToPixels(reference, frame01mm)) {
  // The cast holds because the device given to Dc above is a RecordingDevice.
  recorder_ = static_cast<RecordingDevice*>(&GetDevice());
  recorder_->Attach(this);
}

// Delegates with an empty frame, then sets the pixel frame directly, avoiding the 0.01-mm
// rounding.
MetafileDc::MetafileDc(DeviceInfo reference, FramePx frame) : MetafileDc(reference, TRect{}) {
  framePx_ = frame.rect;
}

MetafileDc::~MetafileDc() = default;

const std::vector<Record>& MetafileDc::Records() const { return recorder_->Records(); }

// Stop comes first, so nothing drawn afterwards reaches any Metafile. Records are copied, so
// Records() still works, and a second Close gives another Metafile with the same records.
HENHMETAFILE MetafileDc::Close() {
  recorder_->Stop();
  return std::make_shared<const Metafile>(reference_, framePx_, recorder_->Records());
}

// ---------------------------------------------------------------- playback

namespace {

TRect MapR(const Xform& x, const TRect& r);

// A recorded clip is mapped and intersected with the target's clip. Disjoint clips collapse to
// zero size instead of inverting: {0,0,50,50} against {60,0,100,100} becomes {60,0,60,50}.
Attrs ScaleAttrs(Attrs a, const Xform& x, const Attrs& target) {
  if (a.clipped) a.clip = MapR(x, a.clip);
  if (target.clipped) {
    a.clip = a.clipped ? TRect{std::max(a.clip.Left, target.clip.Left), std::max(a.clip.Top, target.clip.Top),
                               std::min(a.clip.Right, target.clip.Right), std::min(a.clip.Bottom, target.clip.Bottom)}
                       : target.clip;
    if (a.clip.Right < a.clip.Left) a.clip.Right = a.clip.Left;
    if (a.clip.Bottom < a.clip.Top) a.clip.Bottom = a.clip.Top;
    a.clipped = true;
  }
  // Width 0 is never scaled, and width 1 only when the horizontal scale is not 1. Width 2 at sx
  // 0.25 gives lround(0.5) = 1, and the result is never below 1. Only sx is used.
  if (a.pen.width > 1 || (a.pen.width == 1 && std::abs(x.sx) != 1.0))
    a.pen.width = std::max(1, static_cast<int>(std::lround(a.pen.width * std::abs(x.sx))));
  // The sign, cell against em height, is kept: -12 at sy 0.5 becomes -6.
  if (a.font.lfHeight != 0 && std::abs(x.sy) != 1.0) {
    const int h = std::max(1, static_cast<int>(std::lround(std::abs(a.font.lfHeight) * std::abs(x.sy))));
    a.font.lfHeight = a.font.lfHeight < 0 ? -h : h;
  }
  return a;
}

TPoint MapP(const Xform& x, TPoint p) { return {x.X(p.x), x.Y(p.y)}; }

// Normalised so a transform that flips an axis still yields Left <= Right.
TRect MapR(const Xform& x, const TRect& r) {
  const TPoint a = MapP(x, {r.Left, r.Top}), b = MapP(x, {r.Right, r.Bottom});
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

std::vector<TPoint> MapPts(const Xform& x, const std::vector<TPoint>& pts) {
  std::vector<TPoint> out;
  out.reserve(pts.size());
  for (const TPoint& p : pts) out.push_back(MapP(x, p));
  return out;
}

}  // namespace

// With frame {0,0,200,100} and rect {10,20,110,70}, sx = sy = 0.5, dx = 10 and dy = 20, so
// (200,100) maps to (110,70). Records go to the device, not through the Dc, which leaves the
// target's state untouched. Record origins are not used.
void PlayMetafile(Dc& target, const Metafile& mf, const TRect& rect) {
  const TRect f = mf.Frame();
  if (f.IsEmpty() || rect.Width() == 0 || rect.Height() == 0) return;
  Xform fit;
  fit.sx = double(rect.Width()) / f.Width();
  fit.sy = double(rect.Height()) / f.Height();
  fit.dx = rect.Left - f.Left * fit.sx;
  fit.dy = rect.Top - f.Top * fit.sy;
  const Xform x = target.Transform() * fit;
  Device& dev = target.GetDevice();
  // Only the target's clip is taken from these attributes.
  const Attrs targetAttrs = target.ResolvedAttrs();
  for (const Record& r : mf.Records()) {
    const Attrs a = ScaleAttrs(r.attrs, x, targetAttrs);
    switch (r.kind) {
      case RecordKind::Stroke: dev.Stroke(a, MapPts(x, r.points), r.closed); break;
      case RecordKind::Polygon: dev.Polygon(a, MapPts(x, r.points)); break;
      case RecordKind::Rectangle: dev.Rectangle(a, MapR(x, r.rect)); break;
      case RecordKind::Ellipse: dev.Ellipse(a, MapR(x, r.rect)); break;
      case RecordKind::Arc: dev.Arc(a, MapR(x, r.rect), MapP(x, r.p1), MapP(x, r.p2)); break;
      case RecordKind::FillRect: dev.FillRect(a, MapR(x, r.rect)); break;
      case RecordKind::FrameRect: dev.FrameRect(a, MapR(x, r.rect)); break;
      case RecordKind::Invert: dev.Invert(a, r.shape, MapR(x, r.rect), MapPts(x, r.points)); break;
      case RecordKind::TextOut: dev.TextOut(a, MapP(x, r.p1), r.text); break;
      case RecordKind::DrawText: dev.DrawText(a, MapR(x, r.rect), r.text, r.format); break;
      // Unlike MapR, the destination is not normalised, so a mirroring transform keeps a flipped
      // blit. srcRect stays in the copied image's pixels.
      case RecordKind::Blt: {
        const TPoint d1 = MapP(x, {r.rect.Left, r.rect.Top}), d2 = MapP(x, {r.rect.Right, r.rect.Bottom});
        dev.Blt(a, {d1.x, d1.y, d2.x, d2.y}, r.image, r.srcRect, r.rop);
        break;
      }
      case RecordKind::SetPixel: {
        const TPoint p = MapP(x, r.p1);
        dev.SetPixel(a, p.x, p.y, r.color);
        break;
      }
    }
  }
}

}  // namespace gdi
