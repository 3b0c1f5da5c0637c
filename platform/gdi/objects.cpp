/*
 * Creates the shared, immutable GDI objects. Each Create function wraps a LogPen, LogBrush,
 * LogFont or QImage in a GdiObject owned by shared_ptr. Colours passed to CreatePen and
 * CreateSolidBrush are masked to their low 24 bits. Monochrome bits are unpacked into RGB32
 * images, and pattern brushes reduce a bitmap to eight one-byte rows. Stock objects are built once
 * on first use and the same handles are returned afterwards.
 */
#include "platform/gdi/objects.h"

namespace gdi {

GdiObject::GdiObject(LogFont f) : kind_(ObjectKind::Font), font_(std::move(f)) {
  // The record's face-name field holds 31 bytes and a terminator; longer
  // names are cut at a character boundary rather than mid-way through UTF-8.
  std::string& name = font_.lfFaceName;
  if (name.size() > 31) {
    // If byte 31 continues a multi-byte character, the cut moves back to that character's lead
    // byte, which is then dropped too.
    std::size_t cut = 31;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
}

// Only the low 24 bits of the colour are kept; CreatePenIndirect does no such masking.
HPEN CreatePen(int style, int width, COLORREF color) { return CreatePenIndirect({style, width, color & 0xFFFFFF}); }

HPEN CreatePenIndirect(const LogPen& pen) { return std::make_shared<const GdiObject>(pen); }

HBRUSH CreateSolidBrush(COLORREF color) {
  LogBrush b;
  b.style = BS_SOLID;
  b.color = color & 0xFFFFFF;
  return CreateBrushIndirect(b);
}

HBRUSH CreateBrushIndirect(const LogBrush& brush) { return std::make_shared<const GdiObject>(brush); }

// Only the top-left 8x8 pixels are read; rows or columns a smaller image lacks stay 0. A light
// pixel at x = 2 sets bit 0x20.
Pattern8 PatternOfBitmap(const QImage& image) {
  Pattern8 rows{};
  for (int y = 0; y < 8 && y < image.height(); ++y) {
    std::uint8_t row = 0;
    for (int x = 0; x < 8 && x < image.width(); ++x) {
      // Light pixels are the set bits of a monochrome bitmap.
      if (qGray(image.pixel(x, y)) >= 128) row |= static_cast<std::uint8_t>(0x80 >> x);
    }
    rows[static_cast<std::size_t>(y)] = row;
  }
  return rows;
}

HBRUSH CreatePatternBrush(const HBITMAP& bitmap) {
  // Handles that are not bitmaps, or hold a null image, also give a null brush.
  if (!bitmap || bitmap->Kind() != ObjectKind::Bitmap || bitmap->Bitmap().isNull()) return nullptr;
  return CreatePatternBrush(PatternOfBitmap(bitmap->Bitmap()));
}

HBRUSH CreatePatternBrush(const Pattern8& rows) {
  LogBrush b;
  b.style = BS_PATTERN;
  b.pattern = rows;
  return CreateBrushIndirect(b);
}

HFONT CreateFontIndirect(const LogFont& font) { return std::make_shared<const GdiObject>(font); }

// Any format other than one plane at one bit a pixel, or a non-positive size, returns a null
// handle. Null bits give an all-black bitmap.
HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel, const void* bits) {
  if (width <= 0 || height <= 0 || planes != 1 || bitsPerPixel != 1) return nullptr;
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::black);
  if (bits) {
    const auto* bytes = static_cast<const std::uint8_t*>(bits);
    // Rows are padded to 16-bit words: width 10 gives 2 bytes a row, width 17 gives 4.
    const int stride = ((width + 15) / 16) * 2;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (bytes[y * stride + x / 8] & (0x80 >> (x % 8))) image.setPixel(x, y, qRgb(255, 255, 255));
  }
  return std::make_shared<const GdiObject>(std::move(image));
}

HBITMAP CreateBitmapFromImage(const QImage& image) {
  if (image.isNull()) return nullptr;
  // A deep copy, so later changes to the caller's image do not reach the bitmap.
  return std::make_shared<const GdiObject>(image.copy());
}

// Releases only this handle, leaving it null; any other holder keeps the object alive. A null
// handle returns false.
bool DeleteObject(HGDIOBJ& object) {
  if (!object) return false;
  object.reset();
  return true;
}

// Function statics are built once, on first call; HOLLOW_BRUSH shares NULL_BRUSH's value, and
// unknown ids return null.
HGDIOBJ GetStockObject(int which) {
  static const HGDIOBJ white = CreateSolidBrush(RGB(255, 255, 255));
  static const HGDIOBJ ltgray = CreateSolidBrush(RGB(192, 192, 192));
  static const HGDIOBJ gray = CreateSolidBrush(RGB(128, 128, 128));
  static const HGDIOBJ dkgray = CreateSolidBrush(RGB(64, 64, 64));
  static const HGDIOBJ black = CreateSolidBrush(RGB(0, 0, 0));
  static const HGDIOBJ nullBrush = CreateBrushIndirect({BS_NULL, 0, {}});
  static const HGDIOBJ whitePen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  static const HGDIOBJ blackPen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  static const HGDIOBJ nullPen = CreatePen(PS_NULL, 1, 0);
  static const HGDIOBJ systemFont = [] {
    LogFont f;
    f.lfHeight = 16;
    f.lfWeight = FW_BOLD;
    f.lfFaceName = "System";
    return CreateFontIndirect(f);
  }();
  static const HGDIOBJ guiFont = [] {
    LogFont f;
    f.lfHeight = -11;
    f.lfFaceName = "MS Sans Serif";
    return CreateFontIndirect(f);
  }();
  switch (which) {
    case WHITE_BRUSH: return white;
    case LTGRAY_BRUSH: return ltgray;
    case GRAY_BRUSH: return gray;
    case DKGRAY_BRUSH: return dkgray;
    case BLACK_BRUSH: return black;
    case NULL_BRUSH: return nullBrush;
    case WHITE_PEN: return whitePen;
    case BLACK_PEN: return blackPen;
    case NULL_PEN: return nullPen;
    case SYSTEM_FONT: return systemFont;
    case DEFAULT_GUI_FONT: return guiFont;
    default: return nullptr;
  }
}

}  // namespace gdi
