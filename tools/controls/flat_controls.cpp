/*
 * Gives standard buttons, check boxes, list boxes and memos a flat look. Each control's FlatLook
 * holds Flat and the border, hover and focus colours. The controls' mouse and focus handlers keep
 * it current, and their paint handlers draw the frame and fill in those colours. The two buttons
 * share FlatButtonFace, which tracks a left-button press from MouseDown to MouseUp, fires the
 * click only when the release lands inside, and draws the face. LogFontOfTFont converts a font
 * object into the logical font used for captions. FlatTable builds each class's published property
 * table once.
 */
#include "tools/controls/flat_controls.h"

#include "platform/base/text.h"

using namespace vcl;

// ---------------------------------------------------------------- fonts

gdi::LogFont LogFontOfTFont(const TFont& font) {
  gdi::LogFont lf;
  lf.lfHeight = font.Height();
  lf.lfWeight = (font.Style() & fsBold) ? gdi::FW_BOLD : gdi::FW_NORMAL;
  lf.lfItalic = (font.Style() & fsItalic) ? 1 : 0;
  lf.lfUnderline = (font.Style() & fsUnderline) ? 1 : 0;
  lf.lfStrikeOut = (font.Style() & fsStrikeOut) ? 1 : 0;
  lf.lfCharSet = static_cast<std::uint8_t>(font.Charset());
  // Zero leaves output precision, clip precision and quality at their defaults.
  lf.lfOutPrecision = lf.lfClipPrecision = lf.lfQuality = 0;
  // Any pitch other than variable or fixed falls to the default pitch.
  lf.lfPitchAndFamily = font.Pitch() == fpVariable ? gdi::VARIABLE_PITCH
                        : font.Pitch() == fpFixed  ? gdi::FIXED_PITCH
                                                   : gdi::DEFAULT_PITCH;
  // The record holds 31 bytes of the face name in the server's code page;
  // a longer name is cut before the character that would not fit.
  const std::string& name = font.Name();
  // end is the byte length kept so far. Each pass adds one UTF-8 character (a lead byte plus its
  // 10xxxxxx continuation bytes) and stops before the prefix's GbkLength would pass 31. If
  // GbkLength counts each ASCII letter as one byte, a 40-letter name keeps its first 31.
  std::size_t end = 0;
  while (end < name.size()) {
    std::size_t next = end + 1;
    while (next < name.size() && (static_cast<unsigned char>(name[next]) & 0xC0) == 0x80) ++next;
    if (sys::GbkLength(std::string_view(name).substr(0, next)) > 31) break;
    end = next;
  }
  lf.lfFaceName = name.substr(0, end);
  return lf;
}

gdi::HFONT CreateFontByTFont(const TFont* font) {
  // A null font yields a null handle and creates nothing.
  if (!font) return nullptr;
  return gdi::CreateFontIndirect(LogFontOfTFont(*font));
}

// ---------------------------------------------------------------- flat button face

bool FlatButtonFace::Release(const TControl& control, int X, int Y) {
  // Both points are in screen coordinates, and the test is strict. With the origin at x=100 and
  // Width 80, a release at X=0 maps to 100 and is not a click, while X=79 maps to 179 and is.
  // pressed is cleared either way.
  const TPoint o = control.ClientOrigin();
  const TPoint p = control.ClientToScreen({X, Y});
  pressed = false;
  return o.x < p.x && p.x < o.x + control.Width() && o.y < p.y && p.y < o.y + control.Height();
}

void FlatButtonFace::Draw(const FlatLook& look, TCanvas& canvas, int w, int h, bool focused, TColor background,
                          const TFont& font,
                          const std::function<void(gdi::Dc&, gdi::COLORREF)>& drawCaption) const {
  gdi::Dc* dc = canvas.Handle();
  // A non-flat control or a missing device context draws nothing, leaving the base control's
  // painting as it is.
  if (!look.Flat || !dc) return;
  const TRect all{0, 0, w, h};
  auto frame = [&] { dc->FrameRect(all, gdi::CreateSolidBrush(ColorToRGB(look.BorderColor))); };
  // The guard selects a solid pen of the given width and restores the previous pen when the lambda
  // returns.
  auto line = [&](gdi::COLORREF c, int width, std::initializer_list<gdi::TPoint> pts) {
    gdi::SelectGuard pen(*dc, gdi::CreatePen(gdi::PS_SOLID, width, c));
    dc->Polyline(pts.begin(), static_cast<int>(pts.size()));
  };
  // Focus wins over hover, and hover over the plain state. A hovered button gets white top and
  // left edges and shadow-coloured right and bottom edges instead of the frame.
  if (focused) {
    dc->FillRect(all, gdi::CreateSolidBrush(ColorToRGB(look.FocusedColor)));
    frame();
  } else if (look.Hovered) {
    dc->FillRect(all, gdi::CreateSolidBrush(ColorToRGB(look.HoverColor)));
    line(gdi::RGB(255, 255, 255), 1, {{0, 0}, {w, 0}});
    line(gdi::RGB(255, 255, 255), 1, {{0, 0}, {0, h}});
    line(ColorToRGB(clBtnShadow), 1, {{w - 1, 0}, {w - 1, h}});
    line(ColorToRGB(clBtnShadow), 1, {{1, h - 1}, {w, h - 1}});
  } else {
    dc->FillRect(all, gdi::CreateSolidBrush(ColorToRGB(background)));
    frame();
  }
  {
    // The font stays selected only for this block, while the caption is drawn.
    gdi::SelectGuard f(*dc, CreateFontByTFont(&font));
    const int mode = dc->SetBkMode(gdi::TRANSPARENT);
    gdi::COLORREF text = ColorToRGB(font.Color());
    // OR with 0x7F7F7F sets the low seven bits of each channel: black becomes 0x7F7F7F, and white
    // stays white.
    if (pressed) text |= 0x7F7F7F;
    const gdi::COLORREF old = dc->SetTextColor(text);
    drawCaption(*dc, text);
    // Text colour and background mode are restored so the context is left as it was found.
    dc->SetTextColor(old);
    dc->SetBkMode(mode);
  }
  // The pressed edges are 2 pixels wide. For border 0x8396A0, the top and left edges get 0x736650
  // (XOR) and the bottom and right edges get 0xF3F6F0 (OR).
  if (pressed) {
    line(ColorToRGB(look.BorderColor) ^ 0xF0F0F0, 2, {{w, 0}, {0, 0}, {0, h}});
    line(ColorToRGB(static_cast<TColor>(look.BorderColor | 0xF0F0F0)), 2, {{w, 0}, {w, h}, {0, h}});
  }
}

// ---------------------------------------------------------------- TVXButton

TVXButton::TVXButton(TComponent* AOwner) : FlatLookControl(AOwner) { look_.FocusedColor = kFlatButtonHover; }

void TVXButton::SetButtonFlat(bool v) {
  look_.Flat = v;
  // Going flat makes the button take its parent's colour; turning Flat off leaves the colour
  // unchanged.
  if (v) SetParentColor(true);
  Repaint();
}

void TVXButton::Click() {
  // While flat, a mouse click is the release handler's: one click, one OnClick.
  if (Flat() && face_.pressed) return;
  TButton::Click();
}

// The base handler runs first. Only a left press on a flat button sets pressed, and the invalidate
// repaints the pressed face.
void TVXButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TButton::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Flat()) return;
  face_.pressed = true;
  Invalidate();
}

void TVXButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TButton::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft || !Flat()) return;
  // The base MouseUp runs while pressed is still set, so Click drops any click it raises. Release
  // then clears pressed, and the click fires here only for a release inside the control.
  if (face_.pressed && face_.Release(*this, X, Y)) TButton::Click();
  Invalidate();
}

void TVXButton::CMMouseEnter() {
  TButton::CMMouseEnter();
  look_.MouseEnter(*this);
}
void TVXButton::CMMouseLeave() {
  TButton::CMMouseLeave();
  look_.MouseLeave(*this);
}
void TVXButton::WMSetFocus() { look_.FocusGained(*this); }
void TVXButton::WMKillFocus() { look_.FocusLost(*this); }

void TVXButton::WMPaint(TCanvas& Canvas) { DrawButtonFlat(Canvas); }

void TVXButton::DrawButtonFlat(TCanvas& Canvas) {
  // The plain-state fill uses the parent's colour, or the button's own colour when it has no
  // parent.
  const TColor parentColor = Parent() ? Parent()->Color() : Color();
  // Focus is taken from look_, which FocusGained and FocusLost maintain.
  face_.Draw(look_, Canvas, ClientWidth(), ClientHeight(), look_.Focused, parentColor, *Font(),
             [&](gdi::Dc& dc, gdi::COLORREF) {
               TRect r = ClientRect();
               // Draw has already set the text colour, so the colour argument is not needed here.
               dc.DrawText(Caption(), r, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
             });
}

// ---------------------------------------------------------------- TVXBitBtn

TVXBitBtn::TVXBitBtn(TComponent* AOwner) : FlatLookControl(AOwner) { look_.FocusedColor = kFlatButtonHover; }

void TVXBitBtn::SetBitBtnFlat(bool v) {
  look_.Flat = v;
  if (v) SetParentColor(true);
  Repaint();
}

void TVXBitBtn::Click() {
  if (Flat() && face_.pressed) return;
  TBitBtn::Click();
}

void TVXBitBtn::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TBitBtn::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Flat()) return;
  face_.pressed = true;
  Invalidate();
}

void TVXBitBtn::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TBitBtn::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft || !Flat()) return;
  if (face_.pressed && face_.Release(*this, X, Y)) TBitBtn::Click();
  Invalidate();
}

void TVXBitBtn::CMMouseEnter() {
  TBitBtn::CMMouseEnter();
  // This copies the control's live focus state into look_ before the hover handling runs.
  look_.Focused = Focused();
  look_.MouseEnter(*this);
}
void TVXBitBtn::CMMouseLeave() {
  TBitBtn::CMMouseLeave();
  look_.Focused = Focused();
  look_.MouseLeave(*this);
}
void TVXBitBtn::WMSetFocus() {
  look_.FocusGained(*this);
  // The invalidate makes the face repaint with the new focus fill.
  Invalidate();
}
void TVXBitBtn::WMKillFocus() {
  look_.FocusLost(*this);
  Invalidate();
}

// With one glyph, the result is 0. With two, it is 0 when enabled and 1 when disabled. With three
// or more, cell 2 shows while pressed and enabled; for example, four glyphs, disabled and pressed
// gives 1.
int TVXBitBtn::GlyphCell() const {
  const int n = NumGlyphs();
  if (n <= 1) return 0;
  if (n == 2) return Enabled() ? 0 : 1;
  if (face_.pressed && Enabled()) return 2;
  return Enabled() ? 0 : 1;
}

void TVXBitBtn::WMPaint(TCanvas& Canvas) { DrawBitBtnFlat(Canvas); }

void TVXBitBtn::DrawBitBtnFlat(TCanvas& Canvas) {
  // Unlike TVXButton, this reads Focused() directly and fills with its own Color().
  face_.Draw(look_, Canvas, ClientWidth(), ClientHeight(), Focused(), Color(), *Font(), [&](gdi::Dc& dc, gdi::COLORREF) {
    // DT_CALCRECT only measures the caption into calc and draws nothing.
    TRect calc{0, 0, 1000, 1000};
    dc.DrawText(Caption(), calc, gdi::DT_CALCRECT);
    const int tw = Caption().empty() ? 0 : calc.Width(), th = Caption().empty() ? 0 : calc.Height();
    const TBitmap* glyph = Glyph();
    // One glyph cell is the bitmap width divided by NumGlyphs (at least 1): a 64-wide bitmap with
    // 4 glyphs gives 16.
    const int gw = glyph->Empty() ? 0 : glyph->Width() / std::max(1, NumGlyphs());
    const int gh = glyph->Empty() ? 0 : glyph->Height();
    // The glyph, Spacing and text are centred as one block. With Width 100, gw 16, tw 40 and
    // Spacing 4, gx is 20 and the text starts at 40.
    const int gx = (Width() - gw - tw - Spacing) / 2, gy = (Height() - gh) / 2;
    if (gw > 0) {
      // The list cuts the bitmap into gw-wide cells masked on its transparent colour, and
      // GlyphCell picks which cell to draw.
      TImageList cells(gw, gh);
      cells.AddMasked(*glyph, glyph->TransparentColor());
      cells.Draw(&Canvas, gx, gy, GlyphCell());
    }
    // Written as it stands: an "&" shows as itself, as the text-output call does.
    dc.TextOut(gx + gw + Spacing, (Height() - th) / 2, Caption());
  });
}

// ---------------------------------------------------------------- TVXCheckBox

TVXCheckBox::TVXCheckBox(TComponent* AOwner) : FlatLookControl(AOwner) {}

// Unlike the buttons, the check box's colour is not changed here.
void TVXCheckBox::SetCheckBoxFlat(bool v) {
  look_.Flat = v;
  Repaint();
}

void TVXCheckBox::SetChecked(bool v) {
  TCheckBox::SetChecked(v);
  Repaint();
}

void TVXCheckBox::CMMouseEnter() {
  TCheckBox::CMMouseEnter();
  // Hover colouring applies only while flat; leaving the control returns it to the parent's
  // colour.
  if (!look_.Flat) return;
  look_.Hovered = true;
  SetColor(look_.HoverColor);
}

void TVXCheckBox::CMMouseLeave() {
  TCheckBox::CMMouseLeave();
  if (!look_.Flat) return;
  look_.Hovered = false;
  SetParentColor(true);
}

// The box position depends on the client size, so a resize must repaint.
void TVXCheckBox::Resize() {
  TCheckBox::Resize();
  Invalidate();
}

// The box is 13x13 and vertically centred: ClientHeight 21 gives top 4 and bottom 17.
TRect TVXCheckBox::BoxRect() const {
  const int top = ClientHeight() / 2 - 6, bottom = ClientHeight() / 2 + 7;
  if (Alignment() == taLeftJustify) return {ClientWidth() - 13, top, ClientWidth(), bottom};
  return {0, top, 13, bottom};
}

void TVXCheckBox::WMPaint(TCanvas& Canvas) {
  // A non-flat box draws nothing extra over the base painting.
  if (look_.Flat) DrawFlatCheckBox(Canvas, BoxRect());
}

void TVXCheckBox::DrawFlatCheckBox(TCanvas& Canvas, const TRect& box) {
  gdi::Dc* dc = Canvas.Handle();
  if (!look_.Flat || !dc) return;
  if (!look_.Hovered) SetParentColor(true);
  // The fill is the background the base has just painted at (13, 3).
  dc->FillRect(box, gdi::CreateSolidBrush(dc->GetPixel(13, 3)));
  dc->FrameRect(box, gdi::CreateSolidBrush(ColorToRGB(look_.BorderColor)));
  if (!Checked()) return;
  // Six one-pixel strokes, offset from the box's top-left corner, form a check mark three pixels
  // thick.
  gdi::SelectGuard pen(*dc, gdi::GetStockObject(gdi::BLACK_PEN));
  const int L = box.Left, T = box.Top;
  const int segments[6][4] = {{2, 4, 6, 8}, {2, 5, 5, 8}, {2, 6, 5, 9}, {8, 2, 4, 6}, {8, 3, 4, 7}, {8, 4, 5, 7}};
  for (const auto& s : segments) {
    dc->MoveToEx(L + s[0], T + s[1]);
    dc->LineTo(L + s[2], T + s[3]);
  }
}

// ---------------------------------------------------------------- TVXListBox

TVXListBox::TVXListBox(TComponent* AOwner) : FlatLookControl(AOwner) {}

void TVXListBox::SetListFlat(bool v) {
  look_.Flat = v;
  if (v) {
    // Turning Flat off leaves Ctl3D and BorderStyle as they were set.
    SetCtl3D(false);
    SetBorderStyle(bsSingle);
  }
  Repaint();
}
void TVXListBox::CMMouseEnter() {
  TListBox::CMMouseEnter();
  look_.MouseEnter(*this);
}
void TVXListBox::CMMouseLeave() {
  TListBox::CMMouseLeave();
  look_.MouseLeave(*this);
}
void TVXListBox::WMSetFocus() { look_.FocusGained(*this); }
void TVXListBox::WMKillFocus() { look_.FocusLost(*this); }

void TVXListBox::WMNCPaint(TCanvas& Canvas) {
  // WM_NCPAINT: the frame on the whole window rectangle.
  gdi::Dc* dc = Canvas.Handle();
  if (!look_.Flat || !dc) return;
  // The frame covers the whole window rectangle, not just the client area.
  dc->FrameRect({0, 0, Width(), Height()}, gdi::CreateSolidBrush(ColorToRGB(look_.BorderColor)));
}

void TVXListBox::DrawListFlat(TCanvas& Canvas) {
  gdi::Dc* dc = Canvas.Handle();
  if (!look_.Flat || !dc) return;
  // When neither hovered nor focused, the list returns to its parent's colour before the frame is
  // drawn.
  if (!look_.Hovered && !look_.Focused) SetParentColor(true);
  dc->FrameRect({0, 0, Width(), Height()}, gdi::CreateSolidBrush(ColorToRGB(look_.BorderColor)));
}

// ---------------------------------------------------------------- TVXMemo

TVXMemo::TVXMemo(TComponent* AOwner) : FlatLookControl(AOwner) {}

void TVXMemo::SetMemoFlat(bool v) {
  look_.Flat = v;
  if (v) {
    SetCtl3D(false);
    SetBorderStyle(bsSingle);
  }
  Repaint();
}

// The memo assigns its colours resolved.
void TVXMemo::CMMouseEnter() {
  TMemo::CMMouseEnter();
  if (!look_.Flat) return;
  look_.Hovered = true;
  // While focused, hovering keeps the focused colour, so focus wins over hover.
  SetColor(static_cast<TColor>(ColorToRGB(look_.Focused ? look_.FocusedColor : look_.HoverColor)));
}
void TVXMemo::CMMouseLeave() {
  TMemo::CMMouseLeave();
  if (!look_.Flat) return;
  look_.Hovered = false;
  if (look_.Focused)
    SetColor(static_cast<TColor>(ColorToRGB(look_.FocusedColor)));
  else
    SetParentColor(true);
}
void TVXMemo::WMSetFocus() {
  // A non-flat memo ignores focus changes here.
  if (!look_.Flat) return;
  look_.Focused = true;
  SetColor(static_cast<TColor>(ColorToRGB(look_.FocusedColor)));
}
void TVXMemo::WMKillFocus() {
  if (!look_.Flat) return;
  look_.Focused = false;
  // Losing focus falls back to the hover colour while the pointer is still over the memo.
  if (look_.Hovered)
    SetColor(static_cast<TColor>(ColorToRGB(look_.HoverColor)));
  else
    SetParentColor(true);
}

void TVXMemo::WMPaint(TCanvas& Canvas) { DrawMemoFlat(Canvas); }

void TVXMemo::DrawMemoFlat(TCanvas& Canvas) {
  gdi::Dc* dc = Canvas.Handle();
  if (!look_.Flat || !dc) return;
  if (!look_.Hovered && !look_.Focused) SetParentColor(true);
  // The memo frames its client rectangle, whereas the list box frames its window rectangle.
  dc->FrameRect(ClientRect(), gdi::CreateSolidBrush(ColorToRGB(look_.BorderColor)));
}

// ---------------------------------------------------------------- published properties

namespace {
// Flat and the three colours; the initial values are the storage defaults.
template <class C, class Base>
const TPropTable& FlatTable(const char* name, void (C::*setFlat)(bool), TColor focused) {
  // There is one static table per <C, Base> instantiation, built on the first call. Later calls
  // reuse it and ignore their arguments.
  static const TPropTable table = [&] {
    // Chaining to the base's table keeps the base class's published properties available.
    TPropTable t(name, &Base::ClassPublished());
    t.Add(BoolProp<C>("Flat", false, &C::Flat, setFlat));
    // Defaults are stored as decimal strings of the colour values.
    t.Add(IntProp<C>("BorderColor", "TColor", std::to_string(kFlatButtonBorder), &C::BorderColor, &C::SetBorderColor));
    // The focused colour default differs by class: buttons use the hover colour, and the others
    // use clWhite.
    t.Add(IntProp<C>("FocusedColor", "TColor", std::to_string(focused), &C::FocusedColor, &C::SetFocusedColor));
    t.Add(IntProp<C>("HoverColor", "TColor", std::to_string(kFlatButtonHover), &C::HoverColor, &C::SetHoverColor));
    return t;
  }();
  return table;
}
}  // namespace

const TPropTable& TVXButton::ClassPublished() {
  return FlatTable<TVXButton, TButton>("TVXButton", &TVXButton::SetButtonFlat, kFlatButtonHover);
}
const TPropTable& TVXBitBtn::ClassPublished() {
  return FlatTable<TVXBitBtn, TButton>("TVXBitBtn", &TVXBitBtn::SetBitBtnFlat, kFlatButtonHover);
}
const TPropTable& TVXCheckBox::ClassPublished() {
  return FlatTable<TVXCheckBox, TCheckBox>("TVXCheckBox", &TVXCheckBox::SetCheckBoxFlat, clWhite);
}
const TPropTable& TVXListBox::ClassPublished() {
  return FlatTable<TVXListBox, TWinControl>("TVXListBox", &TVXListBox::SetListFlat, clWhite);
}
const TPropTable& TVXMemo::ClassPublished() {
  return FlatTable<TVXMemo, TWinControl>("TVXMemo", &TVXMemo::SetMemoFlat, clWhite);
}
