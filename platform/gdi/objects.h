#pragma once
// Geometry types and the drawing objects of a device context: pens, brushes,
// fonts and bitmaps. Objects are immutable and shared; a handle keeps its
// object alive, so a handle still selected somewhere never dangles, and
// DeleteObject only drops the caller's reference.

#include <QImage>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gdi/color.h"

namespace gdi {

struct TPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool Contains(TPoint p) const { return p.x >= Left && p.x < Right && p.y >= Top && p.y < Bottom; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

inline TPoint Point(int x, int y) { return {x, y}; }
inline TRect Rect(int l, int t, int r, int b) { return {l, t, r, b}; }
inline TRect Bounds(int l, int t, int w, int h) { return {l, t, l + w, t + h}; }

// Pen styles.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_NULL = 5;

// Brush styles.
constexpr int BS_SOLID = 0;
constexpr int BS_NULL = 1;
constexpr int BS_PATTERN = 3;

// Font weights, charsets and pitch.
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr int ANSI_CHARSET = 0;
constexpr int DEFAULT_CHARSET = 1;
constexpr int GB2312_CHARSET = 134;
constexpr int DEFAULT_PITCH = 0;
constexpr int FIXED_PITCH = 1;
constexpr int VARIABLE_PITCH = 2;

struct LogPen {
  int style = PS_SOLID;
  int width = 1;  // 0 and 1 draw one pixel; wider pens have round caps and joins
  COLORREF color = 0;
  friend bool operator==(const LogPen&, const LogPen&) = default;
};

// An 8x8 monochrome pattern, one byte a row, bit 7 the leftmost pixel.
using Pattern8 = std::array<std::uint8_t, 8>;

struct LogBrush {
  int style = BS_SOLID;
  COLORREF color = 0;
  Pattern8 pattern{};  // BS_PATTERN: 0 bits take the text colour, 1 bits the background colour
  friend bool operator==(const LogBrush&, const LogBrush&) = default;
};

// LOGFONT: a negative height is the character (em) height in pixels, a
// positive one the cell height; the face name holds at most 31 bytes.
struct LogFont {
  int lfHeight = 0;
  int lfWidth = 0;
  int lfEscapement = 0;
  int lfOrientation = 0;
  int lfWeight = FW_NORMAL;
  std::uint8_t lfItalic = 0;
  std::uint8_t lfUnderline = 0;
  std::uint8_t lfStrikeOut = 0;
  std::uint8_t lfCharSet = DEFAULT_CHARSET;
  std::uint8_t lfOutPrecision = 0;
  std::uint8_t lfClipPrecision = 0;
  std::uint8_t lfQuality = 0;
  std::uint8_t lfPitchAndFamily = DEFAULT_PITCH;
  std::string lfFaceName;
  friend bool operator==(const LogFont&, const LogFont&) = default;
};

// The face name of the fixed-metrics font: every character is a box, one
// byte characters half the em height wide and others a full em, so geometry
// that depends on text size is the same on every machine.
inline constexpr const char* kTestFontFace = "Kw Fixed Test";

enum class ObjectKind { Pen, Brush, Font, Bitmap };

class GdiObject {
 public:
  explicit GdiObject(LogPen p) : kind_(ObjectKind::Pen), pen_(p) {}
  explicit GdiObject(LogBrush b) : kind_(ObjectKind::Brush), brush_(b) {}
  explicit GdiObject(LogFont f);
  explicit GdiObject(QImage image) : kind_(ObjectKind::Bitmap), bitmap_(std::move(image)) {}

  ObjectKind Kind() const { return kind_; }
  const LogPen& Pen() const { return pen_; }
  const LogBrush& Brush() const { return brush_; }
  const LogFont& Font() const { return font_; }
  const QImage& Bitmap() const { return bitmap_; }

 private:
  ObjectKind kind_;
  LogPen pen_{};
  LogBrush brush_{};
  LogFont font_{};
  QImage bitmap_;
};

using HGDIOBJ = std::shared_ptr<const GdiObject>;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HFONT = HGDIOBJ;
using HBITMAP = HGDIOBJ;

HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LogPen& pen);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LogBrush& brush);
// A pattern brush from the top-left 8x8 pixels of a bitmap. A monochrome
// bitmap (CreateBitmap with one bit a pixel) gives the two-colour pattern; a
// null bitmap gives a null handle.
HBRUSH CreatePatternBrush(const HBITMAP& bitmap);
HBRUSH CreatePatternBrush(const Pattern8& rows);
HFONT CreateFontIndirect(const LogFont& font);
// Bitmap bits as GDI lays them out: rows from the top, each padded to a whole
// number of 16-bit words. Only one bit a pixel is supported (1 plane, 1 bpp);
// a set bit is white, a clear bit black.
HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel, const void* bits);
// A colour bitmap over a copy of an image.
HBITMAP CreateBitmapFromImage(const QImage& image);
bool DeleteObject(HGDIOBJ& object);

enum StockObject {
  WHITE_BRUSH = 0,
  LTGRAY_BRUSH = 1,
  GRAY_BRUSH = 2,
  DKGRAY_BRUSH = 3,
  BLACK_BRUSH = 4,
  NULL_BRUSH = 5,
  HOLLOW_BRUSH = NULL_BRUSH,
  WHITE_PEN = 6,
  BLACK_PEN = 7,
  NULL_PEN = 8,
  SYSTEM_FONT = 13,
  DEFAULT_GUI_FONT = 17,
};
HGDIOBJ GetStockObject(int which);

// The pattern of a monochrome bitmap (used by pattern brushes).
Pattern8 PatternOfBitmap(const QImage& mono);

}  // namespace gdi
