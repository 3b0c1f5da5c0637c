#pragma once
// Devices over QPainter: a widget being painted, an image, a PDF file, a
// printer. Raster targets follow GDI's pixel rules exactly (own line and pen
// rasteriser, antialiasing off); vector targets (PDF, printer) draw the same
// geometry with Qt's strokes, as pixel rules mean nothing on paper, and skip
// the raster operations (inversion) that their engines lack.

#include <QImage>
#include <QPainter>

#include <functional>
#include <memory>
#include <string>

#include "platform/gdi/dc.h"

class QPdfWriter;

namespace gdi {

class PainterDevice : public Device {
 public:
  // The painter must outlive the device. pixelExact: a raster target.
  PainterDevice(QPainter& painter, DeviceInfo info, bool pixelExact);

  // Answers GetPixel on targets the painter cannot read back (a widget).
  void SetPixelReader(std::function<COLORREF(int, int)> reader) { reader_ = std::move(reader); }
  QPainter& Painter() { return *p_; }

  DeviceInfo Info() const override { return info_; }
  void Stroke(const Attrs& a, std::span<const TPoint> pts, bool closed) override;
  void Polygon(const Attrs& a, std::span<const TPoint> pts) override;
  void Rectangle(const Attrs& a, const TRect& r) override;
  void Ellipse(const Attrs& a, const TRect& r) override;
  void Arc(const Attrs& a, const TRect& r, TPoint start, TPoint end) override;
  void FillRect(const Attrs& a, const TRect& r) override;
  void FrameRect(const Attrs& a, const TRect& r) override;
  void Invert(const Attrs& a, InvertShape shape, const TRect& bounds, std::span<const TPoint> pts) override;
  void Text(const Attrs& a, const TextRun& run) override;
  void Blt(const Attrs& a, const TRect& dst, const QImage& src, const TRect& srcRect, std::uint32_t rop) override;
  void SetPixel(const Attrs& a, int x, int y, COLORREF c) override;
  COLORREF GetPixel(int x, int y) const override;
  const QImage* Image() const override;

 private:
  QBrush MakeBrush(const Attrs& a) const;
  void PixelStroke(const Attrs& a, std::span<const TPoint> pts, bool closed);
  void VectorStroke(const Attrs& a, std::span<const TPoint> pts, bool closed);
  void XorStroke(const Attrs& a, const std::vector<TPoint>& path);

  QPainter* p_;
  DeviceInfo info_;
  bool exact_;
  std::function<COLORREF(int, int)> reader_;
};

// A Dc drawing on an image (a memory DC with a bitmap selected). The image
// is converted to 32-bit RGB when it has another format.
class ImageDc : public Dc {
 public:
  explicit ImageDc(QImage& image);
  ~ImageDc() override;
  QImage& Image() { return *image_; }

 private:
  struct Parts;
  ImageDc(QImage& image, std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
  QImage* image_;
};

// A Dc over a painter that someone else owns (a widget's paint event).
class PainterDc : public Dc {
 public:
  PainterDc(QPainter& painter, DeviceInfo info, bool pixelExact);
  ~PainterDc() override;
  PainterDevice& Device() { return *device_; }

 private:
  PainterDevice* device_;
};

// A Dc on a PDF file: one page per NewPage, page size in millimetres, the
// given resolution in dots per inch.
class PdfDc : public Dc {
 public:
  PdfDc(const std::string& path, double widthMm, double heightMm, int dpi = 600);
  ~PdfDc() override;
  bool NewPage();
  // Finishes the file; also done by the destructor.
  void End();

 private:
  struct Parts;
  PdfDc(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

QColor ToQColor(COLORREF c);
COLORREF FromQColor(const QColor& c);

}  // namespace gdi
