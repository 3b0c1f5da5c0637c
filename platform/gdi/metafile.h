#pragma once
// The recording device context: the metafile of the charts, of their printed
// pages and of the navigation image. Every drawing call is kept with the state
// in force (resolved pen, brush with the pattern's colours as they were at
// fill time, text colour, background colour and mode, font, viewport origin)
// and can be played into a rectangle of another Dc, scaled the way GDI plays
// an enhanced metafile. Tests read the records to check geometry.

#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/dc.h"

namespace gdi {

enum class RecordKind { Stroke, Polygon, Rectangle, Ellipse, Arc, FillRect, FrameRect, Invert, TextOut, DrawText, Blt, SetPixel };

struct Record {
  RecordKind kind = RecordKind::Stroke;
  Attrs attrs;                 // the state in force
  TPoint origin{};             // viewport origin at the call
  std::vector<TPoint> points;  // Stroke, Polygon, Invert (polygon)
  bool closed = false;         // Stroke
  TRect rect{};                // shapes, FillRect, FrameRect, Invert, DrawText, Blt target
  TPoint p1{}, p2{};           // Arc radials; TextOut position (p1)
  InvertShape shape = InvertShape::Rect;
  std::string text;
  unsigned format = 0;         // DrawText
  QImage image;                // Blt source (a copy of the pixels used)
  TRect srcRect{};
  std::uint32_t rop = SRCCOPY;
  COLORREF color = 0;          // SetPixel
};

class Metafile {
 public:
  Metafile(DeviceInfo reference, TRect framePx, std::vector<Record> records);
  const std::vector<Record>& Records() const { return records_; }
  const DeviceInfo& Reference() const { return reference_; }
  // The picture's frame in reference pixels: the frame given when recording
  // started, or else the bounds of everything drawn.
  TRect Frame() const { return frame_; }
  // The bounds of everything drawn, in reference pixels.
  TRect Bounds() const;

 private:
  DeviceInfo reference_;
  TRect frame_;
  std::vector<Record> records_;
};

using HENHMETAFILE = std::shared_ptr<const Metafile>;

class RecordingDevice;

// A Dc that records. frame01mm: the picture's frame in 0.01 mm, as
// CreateEnhMetaFile takes it (converted with the reference's HORZSIZE and
// HORZRES); empty: the bounds of the drawing.
//
// FramePx gives the frame in reference pixels instead, exact at any size:
// page pictures far into a large drawing keep their frames to the pixel,
// where the 0.01-mm form would round and overflow 32 bits.
struct FramePx {
  explicit FramePx(const TRect& r) : rect(r) {}
  TRect rect;
};

class MetafileDc : public Dc {
 public:
  explicit MetafileDc(DeviceInfo reference = ScreenInfo(), TRect frame01mm = {});
  MetafileDc(DeviceInfo reference, FramePx frame);
  ~MetafileDc() override;
  // CloseEnhMetaFile: the recording so far; the Dc records nothing more.
  HENHMETAFILE Close();
  // The records so far, for tests that look at calls as they are made.
  const std::vector<Record>& Records() const;

 private:
  RecordingDevice* recorder_;
  DeviceInfo reference_;
  TRect framePx_;
};

// PlayEnhMetaFile: draws the picture with its frame mapped onto rect
// (logical coordinates of the target); pen widths and font heights scale
// with it. The target's state is left as it was.
void PlayMetafile(Dc& target, const Metafile& mf, const TRect& rect);
inline void PlayEnhMetaFile(Dc& target, const HENHMETAFILE& mf, const TRect& rect) {
  if (mf) PlayMetafile(target, *mf, rect);
}

}  // namespace gdi
