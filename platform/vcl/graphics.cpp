/*
 * Implements fonts, canvases, a named picture store, bitmaps and image lists over a GDI-style
 * device context and QImage. A canvas draws only while it has a device context; before each
 * operation it selects a pen, brush or font built from its current Pen, Brush and Font. It caches
 * the solid brush and the font, rebuilding them only when the colour or the logical font changes.
 * A bitmap holds an RGB32 image and lends it to its canvas through an image device context made on
 * the first Canvas call and dropped whenever the image is replaced or resized. Image lists cut
 * strips into fixed-size ARGB cells, can clear a mask colour, and draw a cell in full colour or
 * greyed.
 */
#include "platform/vcl/graphics.h"

#include <QPainter>

#include <cmath>
#include <map>
#include <mutex>

namespace vcl {

// ---------------------------------------------------------------- TFont

TFont::TFont() = default;

// Copies every attribute, including PixelsPerInch, and fires OnChange once at the end, even when
// nothing differed.
void TFont::Assign(const TFont& o) {
  name_ = o.name_;
  height_ = o.height_;
  color_ = o.color_;
  style_ = o.style_;
  charset_ = o.charset_;
  pitch_ = o.pitch_;
  PixelsPerInch = o.PixelsPerInch;
  Changed();
}

// PixelsPerInch and OnChange are not compared.
bool TFont::operator==(const TFont& o) const {
  return name_ == o.name_ && height_ == o.height_ && color_ == o.color_ && style_ == o.style_ &&
         charset_ == o.charset_ && pitch_ == o.pitch_;
}

void TFont::Changed() {
  if (OnChange) OnChange(this);
}

void TFont::SetName(const std::string& v) {
  // Each setter fires OnChange only when the value actually changes.
  if (v == name_) return;
  name_ = v;
  Changed();
}
void TFont::SetHeight(int v) {
  if (v == height_) return;
  height_ = v;
  Changed();
}
// A negative height is a character height in pixels. For example, height -12 at 96 pixels per inch
// gives 12 × 72 / 96 = 9 points; a positive height gives a negative size.
int TFont::Size() const { return static_cast<int>(std::lround(-height_ * 72.0 / PixelsPerInch)); }
// For example, 9 points at 96 pixels per inch gives a height of -12.
void TFont::SetSize(int points) { SetHeight(-static_cast<int>(std::lround(points * PixelsPerInch / 72.0))); }
void TFont::SetColor(TColor v) {
  if (v == color_) return;
  color_ = v;
  Changed();
}
void TFont::SetStyle(TFontStyles v) {
  if (v == style_) return;
  style_ = v;
  Changed();
}
void TFont::SetCharset(int v) {
  if (v == charset_) return;
  charset_ = v;
  Changed();
}
void TFont::SetPitch(TFontPitch v) {
  if (v == pitch_) return;
  pitch_ = v;
  Changed();
}

gdi::LogFont TFont::LogFont() const {
  gdi::LogFont lf;
  lf.lfHeight = height_;
  lf.lfWeight = (style_ & fsBold) ? gdi::FW_BOLD : gdi::FW_NORMAL;
  lf.lfItalic = (style_ & fsItalic) ? 1 : 0;
  lf.lfUnderline = (style_ & fsUnderline) ? 1 : 0;
  lf.lfStrikeOut = (style_ & fsStrikeOut) ? 1 : 0;
  lf.lfCharSet = static_cast<std::uint8_t>(charset_);
  // Any pitch other than variable or fixed maps to the default pitch.
  lf.lfPitchAndFamily = pitch_ == fpVariable ? gdi::VARIABLE_PITCH : pitch_ == fpFixed ? gdi::FIXED_PITCH : gdi::DEFAULT_PITCH;
  lf.lfFaceName = name_;
  return lf;
}

// ---------------------------------------------------------------- TCanvas

TCanvas::TCanvas() : Font(std::make_unique<TFont>()), Pen(std::make_unique<TPen>()), Brush(std::make_unique<TBrush>()) {}
TCanvas::~TCanvas() = default;

void TCanvas::RequirePen() {
  // Styles other than clear, dot and dash draw solid. A new pen is selected on every call.
  const int style = Pen->Style == psClear ? gdi::PS_NULL : Pen->Style == psDot ? gdi::PS_DOT
                                                       : Pen->Style == psDash ? gdi::PS_DASH
                                                                              : gdi::PS_SOLID;
  dc_->SelectObject(gdi::CreatePen(style, Pen->Width, ColorToRGB(Pen->Color)));
  // pmXor draws with XOR; every other mode copies.
  dc_->SetROP2(Pen->Mode == pmXor ? gdi::R2_XORPEN : gdi::R2_COPYPEN);
}

void TCanvas::RequireBrush() {
  // A pattern bitmap takes precedence over Style.
  if (Brush->Bitmap) {
    dc_->SelectObject(gdi::CreatePatternBrush(Brush->Bitmap));
  } else if (Brush->Style == bsClear) {
    dc_->SelectObject(gdi::GetStockObject(gdi::NULL_BRUSH));
  } else {
    const gdi::COLORREF color = ColorToRGB(Brush->Color);
    // The solid brush is rebuilt only when the colour differs from the cached one.
    if (!brush_ || color != brushColor_) {
      brush_ = gdi::CreateSolidBrush(color);
      brushColor_ = color;
    }
    dc_->SelectObject(brush_);
    dc_->SetBkColor(color);
  }
  // Clear is transparent; every other brush, including a pattern, paints an opaque background.
  dc_->SetBkMode(Brush->Style == bsClear ? gdi::TRANSPARENT : gdi::OPAQUE);
}

void TCanvas::RequireFont() {
  gdi::LogFont font = Font->LogFont();
  // The font is rebuilt only when the logical font differs from the cached key.
  if (!font_ || font != fontKey_) {
    font_ = gdi::CreateFontIndirect(font);
    fontKey_ = std::move(font);
  }
  dc_->SelectObject(font_);
  dc_->SetTextColor(ColorToRGB(Font->Color()));
}

void TCanvas::MoveTo(int x, int y) {
  // Moving needs no pen; with no device context it does nothing.
  if (dc_) dc_->MoveToEx(x, y);
}
void TCanvas::LineTo(int x, int y) {
  if (!dc_) return;
  RequirePen();
  dc_->LineTo(x, y);
}
TPoint TCanvas::PenPos() const { return dc_ ? dc_->GetCurrentPosition() : TPoint{}; }
void TCanvas::Rectangle(int l, int t, int r, int b) {
  if (!dc_) return;
  RequirePen();
  RequireBrush();
  dc_->Rectangle(l, t, r, b);
}
void TCanvas::RoundRect(int l, int t, int r, int b, int w, int h) {
  if (!dc_) return;
  RequirePen();
  RequireBrush();
  dc_->RoundRect(l, t, r, b, w, h);
}
void TCanvas::Ellipse(int l, int t, int r, int b) {
  if (!dc_) return;
  RequirePen();
  RequireBrush();
  dc_->Ellipse(l, t, r, b);
}
void TCanvas::Polygon(const std::vector<TPoint>& pts) {
  if (!dc_) return;
  RequirePen();
  RequireBrush();
  dc_->Polygon(pts.data(), static_cast<int>(pts.size()));
}
void TCanvas::Polyline(const std::vector<TPoint>& pts) {
  if (!dc_) return;
  RequirePen();
  dc_->Polyline(pts.data(), static_cast<int>(pts.size()));
}
void TCanvas::FillRect(const TRect& r) {
  if (!dc_) return;
  RequireBrush();
  dc_->FillRect(r, dc_->CurrentBrush());
}
void TCanvas::FrameRect(const TRect& r) {
  if (!dc_) return;
  RequireBrush();
  dc_->FrameRect(r, dc_->CurrentBrush());
}
void TCanvas::TextOut(int x, int y, const std::string& text) {
  if (!dc_) return;
  RequireFont();
  RequireBrush();
  dc_->TextOut(x, y, text);
  // Leaves the current position just after the text, so a following TextOut continues the line.
  dc_->MoveToEx(x + dc_->TextExtent(text).cx, y);
}
void TCanvas::TextRect(const TRect& r, int x, int y, const std::string& text) {
  if (!dc_) return;
  RequireFont();
  RequireBrush();
  // The whole rectangle is filled first; text is then drawn transparently, so it does not paint
  // its own background a second time. The background mode stays transparent afterwards.
  if (Brush->Style != bsClear) dc_->FillRect(r, dc_->CurrentBrush());
  dc_->SetBkMode(gdi::TRANSPARENT);
  // Written at (x, y) and clipped to r: DrawText clips to its rectangle.
  TRect clip{x, y, r.Right, r.Bottom};
  dc_->DrawText(text, clip, gdi::DT_SINGLELINE | gdi::DT_NOPREFIX);
}
TSize TCanvas::TextExtent(const std::string& text) {
  if (dc_) {
    RequireFont();
    return dc_->TextExtent(text);
  }
  // Without a device context, the text is measured with the logical font alone.
  return gdi::MeasureText(Font->LogFont(), text);
}
int TCanvas::TextWidth(const std::string& text) { return TextExtent(text).cx; }
// A line's height is its font's, whatever the text: nothing to measure.
int TCanvas::TextHeight(const std::string&) {
  if (!dc_) return gdi::MeasureFont(Font->LogFont()).tmHeight;
  RequireFont();
  gdi::TextMetric tm;
  dc_->GetTextMetrics(&tm);
  // Divides by the vertical scale to answer in logical units. For example, a 24-pixel height under
  // a scale of 2 gives 12.
  return static_cast<int>(std::lround(tm.tmHeight / std::abs(dc_->Transform().sy)));
}

void TCanvas::Draw(int x, int y, const TBitmap& bitmap) {
  if (!dc_ || bitmap.Empty()) return;
  if (!bitmap.Transparent) {
    dc_->StretchImage(x, y, bitmap.Width(), bitmap.Height(), bitmap.Image(), 0, 0, bitmap.Width(), bitmap.Height());
    return;
  }
  // Transparent: pixels of the transparent colour are left out.
  QImage masked = bitmap.Image().convertToFormat(QImage::Format_ARGB32);
  // Only RGB is compared; alpha is ignored.
  const QRgb key = gdi::ToQColor(ColorToRGB(bitmap.TransparentColor())).rgb() & 0xFFFFFF;
  for (int yy = 0; yy < masked.height(); ++yy)
    for (int xx = 0; xx < masked.width(); ++xx)
      if ((masked.pixel(xx, yy) & 0xFFFFFF) == key) masked.setPixel(xx, yy, 0);
  dc_->StretchImage(x, y, masked.width(), masked.height(), masked, 0, 0, masked.width(), masked.height());
}

void TCanvas::StretchDraw(const TRect& r, const TBitmap& bitmap) {
  if (!dc_ || bitmap.Empty()) return;
  // The whole bitmap is scaled to fill r.
  dc_->StretchImage(r.Left, r.Top, r.Width(), r.Height(), bitmap.Image(), 0, 0, bitmap.Width(), bitmap.Height());
}

void TCanvas::CopyRect(const TRect& dst, TCanvas& src, const TRect& s) {
  // Both canvases need a device context; otherwise nothing is copied.
  if (!dc_ || !src.dc_) return;
  dc_->StretchBlt(dst.Left, dst.Top, dst.Width(), dst.Height(), *src.dc_, s.Left, s.Top, s.Width(), s.Height(),
                  gdi::SRCCOPY);
}

TColor TCanvas::Pixels(int x, int y) const {
  if (!dc_) return -1;
  const gdi::COLORREF c = dc_->GetPixel(x, y);
  // An answer of all ones from GetPixel, like a missing context, becomes -1.
  return c == 0xFFFFFFFF ? -1 : static_cast<TColor>(c);
}

void TCanvas::SetPixel(int x, int y, TColor c) {
  if (dc_) dc_->SetPixel(x, y, ColorToRGB(c));
}

// ---------------------------------------------------------------- pictures

namespace {
struct PictureStore {
  std::mutex lock;
  std::map<std::string, QImage> images;
};
PictureStore& Pictures() {
  static PictureStore store;
  return store;
}
}  // namespace

void RegisterPicture(const std::string& name, const QImage& image) {
  auto& s = Pictures();
  std::lock_guard g(s.lock);
  // Stores a deep copy, so later changes to the caller's image do not reach the store.
  s.images[name] = image.copy();
}

QImage FindPicture(const std::string& name) {
  auto& s = Pictures();
  std::lock_guard g(s.lock);
  auto it = s.images.find(name);
  // An unknown name answers a null image.
  return it == s.images.end() ? QImage() : it->second;
}

// ---------------------------------------------------------------- TBitmap

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() { ReleaseCanvas(); }

void TBitmap::ReleaseCanvas() {
  // The canvas is detached before its context is destroyed, so it never draws through a freed
  // context; the next Canvas call builds a new one.
  if (canvas_) canvas_->SetHandle(nullptr);
  dc_.reset();
}

void TBitmap::Assign(const TBitmap& other) {
  ReleaseCanvas();
  // A deep copy, so the two bitmaps do not share pixels.
  image_ = other.image_.copy();
  Transparent = other.Transparent;
  TransparentMode = other.TransparentMode;
  transparentColor_ = other.transparentColor_;
  if (OnChange) OnChange(this);
}

void TBitmap::SetSize(int w, int h) {
  if (w == Width() && h == Height()) return;
  ReleaseCanvas();
  // Negative sizes become 0. The new image starts white and the old one is painted at the
  // top-left; for example, 10×10 resized to 20×5 keeps the old top 5 rows, and the rest is white.
  QImage next(std::max(0, w), std::max(0, h), QImage::Format_RGB32);
  next.fill(Qt::white);
  if (!image_.isNull()) {
    QPainter p(&next);
    p.drawImage(0, 0, image_);
  }
  image_ = next;
  if (OnChange) OnChange(this);
}

bool TBitmap::LoadFromResourceName(const std::string& name) {
  QImage found = FindPicture(name);
  // A missing name still replaces the image, with an empty one, and answers false.
  LoadFromImage(found);
  return !found.isNull();
}

void TBitmap::LoadFromImage(const QImage& image) {
  ReleaseCanvas();
  // Converting to RGB32 drops any alpha channel.
  image_ = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGB32);
  if (OnChange) OnChange(this);
}

TColor TBitmap::TransparentColor() const {
  // A fixed colour applies only when one has been set; otherwise the bottom-left pixel is used,
  // and an empty image answers clDefault.
  if (TransparentMode == tmFixed && transparentColor_ != clDefault) return transparentColor_;
  if (image_.isNull() || image_.height() == 0) return clDefault;
  return static_cast<TColor>(gdi::FromQColor(QColor(image_.pixel(0, image_.height() - 1))));
}

TCanvas* TBitmap::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TCanvas>();
  // An empty bitmap's canvas has no context, so drawing on it does nothing.
  if (!dc_ && !image_.isNull()) {
    dc_ = std::make_unique<gdi::ImageDc>(image_);
    canvas_->SetHandle(dc_.get());
  }
  return canvas_.get();
}

// ---------------------------------------------------------------- TImageList

namespace {

// Cell i of a strip of images, transparent where the strip does not reach.
QImage StripCell(const QImage& strip, int i, int width, int height) {
  QImage cell(width, height, QImage::Format_ARGB32);
  cell.fill(Qt::transparent);
  // For example, a 10×10 strip in a 16×16 cell copies 10×10 pixels and leaves the rest
  // transparent.
  const int w = std::min(width, strip.width() - i * width);
  const int h = std::min(height, strip.height());
  const QImage part = strip.copy(i * width, 0, w, h).convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) cell.setPixel(x, y, part.pixel(x, y));
  return cell;
}

}  // namespace

int TImageList::AddMasked(const TBitmap& bitmap, TColor maskColor) {
  // Empty bitmaps and lists with no cell size add nothing and answer -1.
  if (bitmap.Empty() || width_ <= 0 || height_ <= 0) return -1;
  const int first = Count();
  const QRgb key = gdi::ToQColor(ColorToRGB(maskColor)).rgb() & 0xFFFFFF;
  // Columns past the last whole cell are dropped. For example, a 40-pixel strip with 16-pixel
  // cells adds 2 cells; a strip narrower than one cell adds 1.
  const int cells = std::max(1, bitmap.Width() / width_);
  for (int i = 0; i < cells; ++i) {
    QImage cell = StripCell(bitmap.Image(), i, width_, height_);
    for (int y = 0; y < cell.height(); ++y)
      for (int x = 0; x < cell.width(); ++x)
        if ((cell.pixel(x, y) & 0xFFFFFF) == key) cell.setPixel(x, y, 0);
    images_.push_back(cell);
  }
  // Answers the index of the first cell added.
  return first;
}

int TImageList::Add(const TBitmap& bitmap) {
  if (bitmap.Empty() || width_ <= 0 || height_ <= 0) return -1;
  const int first = Count();
  const int cells = std::max(1, bitmap.Width() / width_);
  for (int i = 0; i < cells; ++i) images_.push_back(StripCell(bitmap.Image(), i, width_, height_));
  return first;
}

void TImageList::Draw(TCanvas* canvas, int x, int y, int index, bool enabled) const {
  // Without a canvas context, or with an index out of range, nothing is drawn.
  if (!canvas || !canvas->Handle() || index < 0 || index >= Count()) return;
  QImage image = images_[static_cast<std::size_t>(index)];
  if (!enabled) {
    // Grey, keeping the mask.
    for (int yy = 0; yy < image.height(); ++yy)
      for (int xx = 0; xx < image.width(); ++xx) {
        const QRgb px = image.pixel(xx, yy);
        const int g = qGray(px);
        // qGray sets each colour channel to the pixel's grey value, and the alpha is kept, so the
        // mask survives.
        image.setPixel(xx, yy, qRgba(g, g, g, qAlpha(px)));
      }
  }
  canvas->Handle()->StretchImage(x, y, image.width(), image.height(), image, 0, 0, image.width(), image.height());
}

}  // namespace vcl
