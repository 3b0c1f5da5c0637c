#pragma once
// gdi::Dc: a device context with GDI's state machine and pixel rules.
//
// The Dc keeps the state (selected pen, brush and font, text and background
// colours, background mode, current position, text alignment, mapping) and
// maps logical coordinates to device pixels. Drawing goes to a Device that
// receives device coordinates with the state resolved (pen width and font
// height already scaled). Devices: a QPainter on a widget, an image, a PDF
// file or a printer (painter_device.h), and the recorder of a metafile
// (metafile.h).

#include <QImage>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/fonts.h"
#include "platform/gdi/objects.h"

namespace gdi {

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Mapping modes.
constexpr int MM_TEXT = 1;
constexpr int MM_ISOTROPIC = 7;
constexpr int MM_ANISOTROPIC = 8;

// DrawText formats.
constexpr unsigned DT_TOP = 0x0;
constexpr unsigned DT_LEFT = 0x0;
constexpr unsigned DT_CENTER = 0x1;
constexpr unsigned DT_RIGHT = 0x2;
constexpr unsigned DT_VCENTER = 0x4;
constexpr unsigned DT_BOTTOM = 0x8;
constexpr unsigned DT_WORDBREAK = 0x10;
constexpr unsigned DT_SINGLELINE = 0x20;
constexpr unsigned DT_EXPANDTABS = 0x40;
constexpr unsigned DT_NOCLIP = 0x100;
constexpr unsigned DT_EXTERNALLEADING = 0x200;  // lines step by the font's height plus its external leading
constexpr unsigned DT_CALCRECT = 0x400;
constexpr unsigned DT_NOPREFIX = 0x800;
constexpr unsigned DT_END_ELLIPSIS = 0x8000;
constexpr unsigned DT_RTLREADING = 0x20000;  // right-to-left reading order; accepted, nothing is mirrored

// Text alignment (SetTextAlign).
constexpr unsigned TA_LEFT = 0;
constexpr unsigned TA_TOP = 0;
constexpr unsigned TA_UPDATECP = 1;
constexpr unsigned TA_RIGHT = 2;
constexpr unsigned TA_CENTER = 6;
constexpr unsigned TA_BOTTOM = 8;
constexpr unsigned TA_BASELINE = 24;

// Raster operations of BitBlt and StretchBlt.
constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr std::uint32_t SRCPAINT = 0x00EE0086;
constexpr std::uint32_t SRCAND = 0x008800C6;
constexpr std::uint32_t SRCINVERT = 0x00660046;
constexpr std::uint32_t NOTSRCCOPY = 0x00330008;
constexpr std::uint32_t DSTINVERT = 0x00550009;
constexpr std::uint32_t BLACKNESS = 0x00000042;
constexpr std::uint32_t WHITENESS = 0x00FF0062;

// Binary raster operations of the pen (SetROP2). Raster devices XOR the
// pen colour into the pixels under R2_XORPEN, each pixel of a stroke once;
// vector devices (PDF, printer) draw plainly, as they skip inversion.
constexpr int R2_XORPEN = 7;
constexpr int R2_COPYPEN = 13;

// Stretch modes (stored; every stretch is nearest neighbour).
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

// Region kinds answered by the clipping calls.
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;

// GetDeviceCaps indexes.
constexpr int TECHNOLOGY = 2;
constexpr int HORZSIZE = 4;
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int PHYSICALWIDTH = 110;
constexpr int PHYSICALHEIGHT = 111;
constexpr int PHYSICALOFFSETX = 112;
constexpr int PHYSICALOFFSETY = 113;
constexpr int DT_RASDISPLAY = 1;
constexpr int DT_RASPRINTER = 2;
constexpr int DT_METAFILE = 5;

// What GetDeviceCaps answers.
struct DeviceInfo {
  int technology = DT_RASDISPLAY;
  int dpiX = 96;
  int dpiY = 96;
  int widthPx = 1024;   // HORZRES
  int heightPx = 768;   // VERTRES
  int widthMm = 0;      // HORZSIZE; 0: derived from pixels and dpi
  int heightMm = 0;     // VERTSIZE
  int offsetX = 0;      // PHYSICALOFFSETX
  int offsetY = 0;      // PHYSICALOFFSETY
  int physWidth = 0;    // PHYSICALWIDTH; 0: widthPx
  int physHeight = 0;   // PHYSICALHEIGHT
  int bitsPixel = 32;
};

// The screen as the reference device of metafiles and as "the screen DC".
DeviceInfo ScreenInfo();

// Pins what ScreenInfo answers for the life of the object (tests: a 96-ppi
// screen with a known HORZSIZE and HORZRES). Overrides nest; the innermost
// wins and the previous one comes back when it ends. UI thread only.
class ScreenInfoOverride {
 public:
  explicit ScreenInfoOverride(const DeviceInfo& info);
  ~ScreenInfoOverride();
  ScreenInfoOverride(const ScreenInfoOverride&) = delete;
  ScreenInfoOverride& operator=(const ScreenInfoOverride&) = delete;

 private:
  DeviceInfo info_;
  const DeviceInfo* previous_;
};

// The state a device needs for one call, resolved: colours as RGB, the pen
// width and the font height in device pixels.
struct Attrs {
  LogPen pen;
  LogBrush brush;
  LogFont font;
  COLORREF textColor = 0;
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  unsigned textAlign = TA_LEFT | TA_TOP;
  bool clipped = false;  // drawing is limited to clip (device coordinates)
  TRect clip{};
  TPoint brushOrg{};      // where pattern tiles start, in device pixels
  int rop2 = R2_COPYPEN;  // how strokes combine with the pixels under them
  friend bool operator==(const Attrs&, const Attrs&) = default;
};

enum class InvertShape { Rect, Polygon, Ellipse };

// One line of text placed by the text layout: its cell's top-left corner, the
// index (in bytes) of the character underlined by an "&" prefix or -1, and the
// clip rectangle (empty: no clip).
struct TextRun {
  int x = 0;
  int y = 0;
  std::string text;
  int underline = -1;
  TRect clip{};
  bool opaque = false;  // fill the run's cell with the background colour first
};

class Device {
 public:
  virtual ~Device() = default;
  virtual DeviceInfo Info() const = 0;

  // Strokes: cosmetic pens (width <= 1) leave out the last point; wide pens
  // have round caps and joins. closed: a polygon outline.
  virtual void Stroke(const Attrs& a, std::span<const TPoint> pts, bool closed) = 0;
  virtual void Polygon(const Attrs& a, std::span<const TPoint> pts) = 0;
  virtual void Rectangle(const Attrs& a, const TRect& r) = 0;
  virtual void Ellipse(const Attrs& a, const TRect& r) = 0;
  virtual void Arc(const Attrs& a, const TRect& r, TPoint start, TPoint end) = 0;
  virtual void FillRect(const Attrs& a, const TRect& r) = 0;  // a.brush in a.textColor / a.bkColor
  virtual void FrameRect(const Attrs& a, const TRect& r) = 0;
  virtual void Invert(const Attrs& a, InvertShape shape, const TRect& bounds, std::span<const TPoint> pts) = 0;
  virtual void Text(const Attrs& a, const TextRun& run) = 0;
  virtual void Blt(const Attrs& a, const TRect& dst, const QImage& src, const TRect& srcRect, std::uint32_t rop) = 0;
  virtual void SetPixel(const Attrs& a, int x, int y, COLORREF c) = 0;
  virtual COLORREF GetPixel(int x, int y) const = 0;
  // The pixels of this device as a blit source, or null.
  virtual const QImage* Image() const { return nullptr; }

  // High-level text calls: the default lays the text out and emits runs; the
  // recorder keeps them whole so that replay lays them out at the new scale.
  // DrawText answers what LayoutText answers for the same call (format holds
  // no DT_CALCRECT).
  virtual void TextOut(const Attrs& a, TPoint p, std::string_view text);
  virtual int DrawText(const Attrs& a, const TRect& r, std::string_view text, unsigned format);

  virtual TextMetric Metrics(const LogFont& f) const { return MeasureFont(f); }
  virtual TSize Extent(const LogFont& f, std::string_view text) const { return MeasureText(f, text); }
};

// Lays DrawText out on a device: returns the text height (or, with
// DT_VCENTER/DT_BOTTOM, the offset from the top to the bottom of the text)
// and, with DT_CALCRECT, adjusts r without drawing.
int LayoutText(Device& dev, const Attrs& a, TRect& r, std::string_view text, unsigned format, bool draw);

// A scale and offset from logical to device coordinates.
struct Xform {
  double sx = 1, sy = 1, dx = 0, dy = 0;
  int X(double x) const;
  int Y(double y) const;
  // compose: first inner, then this
  Xform operator*(const Xform& inner) const {
    return {sx * inner.sx, sy * inner.sy, sx * inner.dx + dx, sy * inner.dy + dy};
  }
};

class Metafile;

class Dc {
 public:
  // The Dc does not own the device unless given by unique_ptr.
  explicit Dc(Device& device);
  explicit Dc(std::unique_ptr<Device> device);
  Dc(const Dc&) = delete;
  Dc& operator=(const Dc&) = delete;
  virtual ~Dc();

  Device& GetDevice() { return *dev_; }

  // --- objects and attributes
  HGDIOBJ SelectObject(const HGDIOBJ& object);  // returns the previous object of that kind
  HPEN CurrentPen() const { return pen_; }
  HBRUSH CurrentBrush() const { return brush_; }
  HFONT CurrentFont() const { return font_; }
  COLORREF SetTextColor(COLORREF c);
  COLORREF GetTextColor() const { return textColor_; }
  COLORREF SetBkColor(COLORREF c);
  COLORREF GetBkColor() const { return bkColor_; }
  int SetBkMode(int mode);
  int GetBkMode() const { return bkMode_; }
  unsigned SetTextAlign(unsigned align);
  unsigned GetTextAlign() const { return textAlign_; }
  int SetStretchBltMode(int mode);
  int GetStretchBltMode() const { return stretchMode_; }
  // Where pattern brushes start their 8x8 tile, in device pixels, so that a
  // scrolled picture keeps its patterns in place; not moved by the mapping.
  bool SetBrushOrgEx(int x, int y, TPoint* prev = nullptr);
  TPoint GetBrushOrgEx() const { return brushOrg_; }
  // R2_COPYPEN or R2_XORPEN; answers the previous mode, or 0 for another value.
  int SetROP2(int mode);
  int GetROP2() const { return rop2_; }

  // --- mapping
  int SetMapMode(int mode);
  int GetMapMode() const { return mapMode_; }
  bool SetWindowOrgEx(int x, int y, TPoint* prev = nullptr);
  bool SetWindowExtEx(int x, int y, TSize* prev = nullptr);
  bool SetViewportOrgEx(int x, int y, TPoint* prev = nullptr);
  bool SetViewportExtEx(int x, int y, TSize* prev = nullptr);
  bool OffsetViewportOrgEx(int dx, int dy, TPoint* prev = nullptr);
  bool GetViewportOrgEx(TPoint* p) const;
  bool GetWindowOrgEx(TPoint* p) const;
  TPoint LPtoDP(TPoint p) const;

  // Clipping: a rectangle in device coordinates, kept when the mapping
  // changes later, as GDI keeps its clip region.
  int IntersectClipRect(int l, int t, int r, int b);
  int SelectClipRgn(std::nullptr_t);  // no clipping
  bool GetClipBox(TRect* r) const;

  int SaveDC();
  bool RestoreDC(int saved);  // a positive level, or -1 for the last one

  // --- drawing (logical coordinates)
  bool MoveToEx(int x, int y, TPoint* prev = nullptr);
  bool LineTo(int x, int y);
  TPoint GetCurrentPosition() const { return pos_; }
  bool Polyline(const TPoint* pts, int count);
  bool Polygon(const TPoint* pts, int count);
  bool Rectangle(int l, int t, int r, int b);
  bool Ellipse(int l, int t, int r, int b);
  // A rectangle with corners rounded by an ellipse of w x h, outlined with
  // the pen and filled with the brush; right and bottom are excluded as in
  // Rectangle. Drawn as a polygon along the corner arcs.
  bool RoundRect(int l, int t, int r, int b, int w, int h);
  bool Arc(int l, int t, int r, int b, int xStart, int yStart, int xEnd, int yEnd);
  int FillRect(const TRect& r, const HBRUSH& brush);
  int FrameRect(const TRect& r, const HBRUSH& brush);
  bool InvertRect(const TRect& r);
  bool InvertPolygon(const TPoint* pts, int count);  // an ALTERNATE polygon region
  bool InvertEllipse(int l, int t, int r, int b);    // an elliptic region
  bool TextOut(int x, int y, std::string_view text);
  int DrawText(std::string_view text, TRect& r, unsigned format);
  bool GetTextExtentPoint32(std::string_view text, TSize* size) const;
  TSize TextExtent(std::string_view text) const;
  bool GetTextMetrics(TextMetric* tm) const;
  COLORREF SetPixel(int x, int y, COLORREF c);
  COLORREF GetPixel(int x, int y) const;
  bool BitBlt(int x, int y, int w, int h, Dc& src, int sx, int sy, std::uint32_t rop);
  bool StretchBlt(int x, int y, int w, int h, Dc& src, int sx, int sy, int sw, int sh, std::uint32_t rop);
  // Draws an image (a bitmap's pixels) like StretchBlt from a memory DC.
  bool StretchImage(int x, int y, int w, int h, const QImage& src, int sx, int sy, int sw, int sh,
                    std::uint32_t rop = SRCCOPY);

  int GetDeviceCaps(int index) const;

  // The state resolved for the device, in device units.
  Attrs ResolvedAttrs() const;
  // Logical to device.
  const Xform& Transform() const { return xform_; }

 protected:
  friend void PlayMetafile(Dc& target, const Metafile& mf, const TRect& rect);

 private:
  struct State {
    HPEN pen;
    HBRUSH brush;
    HFONT font;
    COLORREF textColor, bkColor;
    int bkMode;
    unsigned textAlign;
    int stretchMode;
    TPoint brushOrg;
    int rop2;
    TPoint pos;
    int mapMode;
    TPoint winOrg, vpOrg;
    TSize winExt, vpExt;
    bool clipped;
    TRect clip;
  };
  State Save() const;
  void Load(const State& s);
  void UpdateXform();
  TPoint Map(TPoint p) const { return {xform_.X(p.x), xform_.Y(p.y)}; }
  TRect MapRect(int l, int t, int r, int b) const;
  std::vector<TPoint> MapPoints(const TPoint* pts, int count) const;

  std::unique_ptr<Device> owned_;
  Device* dev_;
  HPEN pen_;
  HBRUSH brush_;
  HFONT font_;
  COLORREF textColor_ = 0;
  COLORREF bkColor_ = RGB(255, 255, 255);
  int bkMode_ = OPAQUE;
  unsigned textAlign_ = TA_LEFT | TA_TOP;
  int stretchMode_ = BLACKONWHITE;
  TPoint brushOrg_{};
  int rop2_ = R2_COPYPEN;
  TPoint pos_{};
  int mapMode_ = MM_TEXT;
  TPoint winOrg_{}, vpOrg_{};
  TSize winExt_{1, 1}, vpExt_{1, 1};
  Xform xform_;
  bool clipped_ = false;
  TRect clip_{};
  std::vector<State> saved_;
};

// Selects an object for a scope and restores the previous one at its end.
class SelectGuard {
 public:
  SelectGuard(Dc& dc, const HGDIOBJ& object) : dc_(dc), previous_(dc.SelectObject(object)) {}
  ~SelectGuard() {
    if (previous_) dc_.SelectObject(previous_);
  }
  SelectGuard(const SelectGuard&) = delete;
  SelectGuard& operator=(const SelectGuard&) = delete;

 private:
  Dc& dc_;
  HGDIOBJ previous_;
};

// "&" prefix processing: "&&" is one "&", "&x" underlines x. Returns the text
// without the marks and the byte index of the underlined character (or -1).
std::pair<std::string, int> StripPrefix(std::string_view text);

}  // namespace gdi
