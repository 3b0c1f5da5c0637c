#pragma once
// Fonts, pens, brushes, the canvas over a gdi::Dc, bitmaps (with the
// project's own named pictures in place of resources) and image lists.

#include <QImage>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/painter_device.h"
#include "platform/vcl/component.h"
#include "platform/vcl/system.h"

namespace vcl {

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;
enum TFontPitch { fpDefault, fpVariable, fpFixed };

class TFont : public TObject {
 public:
  TFont();
  TFont(const TFont& other) : TFont() { Assign(other); }
  TFont& operator=(const TFont& other) {
    Assign(other);
    return *this;
  }
  void Assign(const TFont& other);

  const std::string& Name() const { return name_; }
  void SetName(const std::string& v);
  int Height() const { return height_; }  // negative: character height in pixels
  void SetHeight(int v);
  int Size() const;  // points at PixelsPerInch
  void SetSize(int points);
  TColor Color() const { return color_; }
  void SetColor(TColor v);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles v);
  int Charset() const { return charset_; }
  void SetCharset(int v);
  TFontPitch Pitch() const { return pitch_; }
  void SetPitch(TFontPitch v);
  int PixelsPerInch = 96;

  // The logical-font record (as CreateFontByTFont fills it).
  gdi::LogFont LogFont() const;
  gdi::HFONT Handle() const { return gdi::CreateFontIndirect(LogFont()); }
  bool operator==(const TFont& o) const;

  TNotifyEvent OnChange;

 private:
  void Changed();
  std::string name_ = "MS Sans Serif";
  int height_ = -11;
  TColor color_ = clWindowText;
  TFontStyles style_ = 0;
  int charset_ = gdi::DEFAULT_CHARSET;
  TFontPitch pitch_ = fpDefault;
};

enum TPenStyle { psSolid, psDash, psDot, psClear = 5 };
// How the pen combines with the picture: drawn, or XORed (a second stroke
// in XOR mode takes the first away).
enum TPenMode { pmCopy, pmXor };
enum TBrushStyle { bsSolid, bsClear };

class TPen : public TObject {
 public:
  TColor Color = clBlack;
  int Width = 1;
  TPenStyle Style = psSolid;
  TPenMode Mode = pmCopy;
};

class TBrush : public TObject {
 public:
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
  gdi::HBITMAP Bitmap;  // a pattern bitmap, when set
};

// A canvas draws with its Pen, Brush and Font on a device context; the
// objects are made from their properties before each drawing call, as the
// class library does. A window's canvas has a device context only while the
// window paints.
class TCanvas : public TObject {
 public:
  TCanvas();
  ~TCanvas() override;

  std::unique_ptr<TFont> Font;
  std::unique_ptr<TPen> Pen;
  std::unique_ptr<TBrush> Brush;

  gdi::Dc* Handle() const { return dc_; }
  void SetHandle(gdi::Dc* dc) { dc_ = dc; }
  bool HandleAllocated() const { return dc_ != nullptr; }

  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  TPoint PenPos() const;
  void Rectangle(int l, int t, int r, int b);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void Ellipse(int l, int t, int r, int b);
  void RoundRect(int l, int t, int r, int b, int w, int h);
  void Polygon(const std::vector<TPoint>& pts);
  void Polyline(const std::vector<TPoint>& pts);
  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);
  void TextOut(int x, int y, const std::string& text);
  void TextRect(const TRect& r, int x, int y, const std::string& text);
  int TextWidth(const std::string& text);
  int TextHeight(const std::string& text);
  TSize TextExtent(const std::string& text);
  void Draw(int x, int y, const class TBitmap& bitmap);
  void StretchDraw(const TRect& r, const class TBitmap& bitmap);
  void CopyRect(const TRect& dst, TCanvas& src, const TRect& srcRect);
  TColor Pixels(int x, int y) const;
  void SetPixel(int x, int y, TColor c);

 private:
  void RequirePen();
  void RequireBrush();
  void RequireFont();
  gdi::Dc* dc_ = nullptr;
  // The last font and solid brush made, used again while their properties
  // stay the same: a grid draws every cell with the same few.
  gdi::LogFont fontKey_;
  gdi::HFONT font_;
  gdi::COLORREF brushColor_ = 0;
  gdi::HBRUSH brush_;
};

// Named pictures stand in for bitmap resources: the project registers its
// own drawings under the resource names the controls load.
void RegisterPicture(const std::string& name, const QImage& image);
QImage FindPicture(const std::string& name);  // null image when unknown

enum TTransparentMode { tmAuto, tmFixed };

class TBitmap : public TObject {
 public:
  TBitmap();
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;
  void Assign(const TBitmap& other);

  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  void SetWidth(int w) { SetSize(w, Height()); }
  void SetHeight(int h) { SetSize(Width(), h); }
  void SetSize(int w, int h);
  bool Empty() const { return image_.isNull() || image_.width() == 0 || image_.height() == 0; }
  // Loads a registered picture; false (and an empty bitmap) when none has the name.
  bool LoadFromResourceName(const std::string& name);
  void LoadFromImage(const QImage& image);
  const QImage& Image() const { return image_; }

  bool Transparent = false;
  TTransparentMode TransparentMode = tmAuto;
  // tmAuto: the bottom-left pixel; tmFixed: the value set.
  TColor TransparentColor() const;
  void SetTransparentColor(TColor c) {
    transparentColor_ = c;
    TransparentMode = tmFixed;
  }

  TCanvas* Canvas();
  TNotifyEvent OnChange;

 private:
  void ReleaseCanvas();
  QImage image_;
  TColor transparentColor_ = clDefault;
  std::unique_ptr<TCanvas> canvas_;
  std::unique_ptr<gdi::ImageDc> dc_;
};

// A list of equal-sized images with masks, drawn through the mask. It is a
// component, so a form or the application may own it.
class TImageList : public TComponent {
 public:
  explicit TImageList(int width = 16, int height = 16) : TImageList(nullptr, width, height) {}
  TImageList(TComponent* AOwner, int width, int height) : TComponent(AOwner), width_(width), height_(height) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return static_cast<int>(images_.size()); }
  // Adds every cell of the bitmap (its width / the list's width), masked by
  // the colour; returns the index of the first. The part of a cell that the
  // bitmap does not cover (a bitmap lower than the list) is transparent.
  int AddMasked(const TBitmap& bitmap, TColor maskColor);
  int Add(const TBitmap& bitmap);
  void Clear() { images_.clear(); }
  void Draw(TCanvas* canvas, int x, int y, int index, bool enabled = true) const;
  const QImage& Image(int index) const { return images_.at(static_cast<std::size_t>(index)); }

 private:
  int width_, height_;
  std::vector<QImage> images_;  // transparent where masked
};

}  // namespace vcl
