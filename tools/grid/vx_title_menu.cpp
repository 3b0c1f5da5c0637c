/*
 * Runs one owner-drawn pop-up menu for every grid's titles. Instance makes it lazily. The
 * constructor creates a Watch component, an image list and a pop-up menu, all owned by the
 * application object, and adds four items wired through member pointers. Open goes through
 * Prepare, which binds the grid via Serve, stores the column in the menu's Tag and enables items;
 * the click handlers later act on that grid and column. The Watch relays removal notices to
 * Forget, which clears whichever pointer died. When the application frees the Watch, the Watch
 * deletes the menu object. MeasureItem, AdvancedDrawItem and DrawShadow paint the items.
 */
#include "tools/grid/vx_title_menu.h"

#include <QMenu>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/vcl/forms.h"
#include "tools/grid/grid_pictures.h"
#include "tools/grid/vx_grid.h"

namespace vcl {

namespace {

TTitleMenu* g_titleMenu = nullptr;

constexpr TColor kMagenta = 0xFF00FF;
constexpr int kImageSize = 16;

// a * b / c rounded half away from zero, as the system's MulDiv rounds.
int MulDiv(int a, int b, int c) { return static_cast<int>(std::lround(static_cast<double>(a) * b / c)); }

// Scales each channel to 60 %; kSelectedFill 182, 189, 210 becomes 109, 113, 126.
TColor Darkened(TColor c) {
  const COLORREF rgb = gdi::ColorToRGB(c);
  return static_cast<TColor>(gdi::RGB(MulDiv(gdi::GetRValue(rgb), 60, 100),
                                      MulDiv(gdi::GetGValue(rgb), 60, 100),
                                      MulDiv(gdi::GetBValue(rgb), 60, 100)));
}

void DrawLine(TCanvas& Canvas, const std::string& Text, TRect R, unsigned Align) {
  gdi::Dc* dc = Canvas.Handle();
  dc->SelectObject(Canvas.Font->Handle());
  dc->SetTextColor(gdi::ColorToRGB(Canvas.Font->Color()));
  // The transparent mode lets the bitmap's fill show behind the text; caption and shortcut share
  // one rectangle, one aligned left, one right.
  dc->SetBkMode(gdi::TRANSPARENT);
  dc->DrawText(Text, R, gdi::DT_SINGLELINE | gdi::DT_VCENTER | Align);
}

// The column's width becomes -1, its SavedWidth what the width was; its
// ColumnVisible stays as it is.
void HideColumn(TVXGrid& Grid, int ACol) {
  if (TVXColumn* column = Grid.ColumnOf(ACol)) column->SetSavedWidth(Grid.ColWidths(ACol));
  Grid.SetColWidths(ACol, -1);
}

}  // namespace

// ---------------------------------------------------------------- the watch

// Tells the menu when its grid, its pop-up menu or its image list is
// destroyed. The application owns it, so the menu goes with the application.
class TTitleMenu::Watch : public TComponent {
 public:
  Watch(TTitleMenu& Menu, TComponent* AOwner) : TComponent(AOwner), menu_(&Menu) {}
  ~Watch() override {
    BeginDestroy();
    // Nulling the menu's watch_ first keeps the menu's destructor from deleting this Watch a
    // second time.
    if (TTitleMenu* menu = std::exchange(menu_, nullptr)) {
      menu->watch_ = nullptr;
      delete menu;
    }
  }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    // FreeNotification is registered for the grid, the menu and the image list, so each one's
    // removal ends up in Forget.
    if (Operation == opRemove && menu_) menu_->Forget(AComponent);
  }

 private:
  friend class TTitleMenu;
  TTitleMenu* menu_;
};

// ---------------------------------------------------------------- the instance

TTitleMenu& TTitleMenu::Instance() {
  if (!g_titleMenu) g_titleMenu = new TTitleMenu;
  return *g_titleMenu;
}

TTitleMenu* TTitleMenu::Existing() { return g_titleMenu; }

TTitleMenu::TTitleMenu() {
  TApplication* app = EnsureApplication();
  // Made first, freed last of the three by the application.
  watch_ = new Watch(*this, app);
  images_ = new TImageList(app, kImageSize, kImageSize);
  EnsureGridPictures();
  TBitmap strip;
  // AddMasked makes magenta pixels transparent; if the resource fails to load the list stays
  // empty.
  if (strip.LoadFromResourceName("GRIDPOPUPMENU")) images_->AddMasked(strip, kMagenta);
  menu_ = new TPopupMenu(app);
  menu_->OwnerDraw = true;
  menu_->Images = images_;
  // Without these registrations a freed menu or image list would leave dangling pointers here.
  watch_->FreeNotification(images_);
  watch_->FreeNotification(menu_);
  AddItem(title_menu_texts::kHideColumn, 0, &TTitleMenu::HideColumnClick);
  AddItem(title_menu_texts::kShowAllColumns, 1, &TTitleMenu::ShowAllColumnsClick);
  // Prepare overwrites this caption with the fix or unfix text whenever it opens on a real column.
  AddItem("设置固定列", 2, &TTitleMenu::FixColumnsClick);
  AddItem(title_menu_texts::kForgetWidths, 3, &TTitleMenu::ForgetWidthsClick);
}

TTitleMenu::~TTitleMenu() {
  // Clearing the global lets a later Instance call make a fresh menu.
  if (g_titleMenu == this) g_titleMenu = nullptr;
  Serve(nullptr);
  // Detaching the Watch first means the deletions below raise no Forget on this dying object.
  if (watch_) watch_->menu_ = nullptr;
  delete std::exchange(menu_, nullptr);
  delete std::exchange(images_, nullptr);
  delete std::exchange(watch_, nullptr);
}

TMenuItem* TTitleMenu::AddItem(const char* Caption, int ImageIndex, void (TTitleMenu::*Click)(TObject*)) {
  auto* item = new TMenuItem(menu_);
  item->Caption = Caption;
  item->ImageIndex = ImageIndex;
  // Captures this; items are owned by menu_, which this object deletes or learns the death of.
  item->OnClick = [this, Click](TObject* Sender) { (this->*Click)(Sender); };
  item->OnMeasureItem = [this](TObject* Sender, TCanvas* ACanvas, int& Width, int& Height) {
    MeasureItem(Sender, ACanvas, Width, Height);
  };
  item->OnAdvancedDrawItem = [this](TObject* Sender, TCanvas* ACanvas, const TRect& ARect,
                                    TOwnerDrawState State) {
    AdvancedDrawItem(Sender, ACanvas, ARect, State);
  };
  menu_->Items()->Add(item);
  return item;
}

TMenuItem* TTitleMenu::Item(TItemIndex Index) const { return menu_ ? menu_->Items()->Items(Index) : nullptr; }

int TTitleMenu::Column() const { return menu_ ? static_cast<int>(menu_->Tag) : -1; }

void TTitleMenu::Serve(TVXGrid* Grid) {
  // Only one grid is watched at a time; rebinding the same grid would otherwise register it twice.
  if (grid_ == Grid) return;
  if (grid_ && watch_) watch_->RemoveFreeNotification(grid_);
  grid_ = Grid;
  if (grid_ && watch_) watch_->FreeNotification(grid_);
}

void TTitleMenu::Forget(TComponent* Gone) {
  if (Gone == grid_) {
    // Nothing left to act on: a menu still up closes.
    grid_ = nullptr;
    // Hiding the shown menu keeps a pending choice from having a grid to act on.
    if (menu_ && menu_->ShownMenu()) menu_->ShownMenu()->hide();
  }
  if (Gone == menu_) menu_ = nullptr;
  if (Gone == images_) {
    images_ = nullptr;
    // The menu may outlive its image list, so it is detached from the freed list.
    if (menu_) menu_->Images = nullptr;
  }
}

// ---------------------------------------------------------------- opening

void TTitleMenu::Prepare(TVXGrid& Grid, int ACol) {
  if (!menu_) return;
  Serve(&Grid);
  // The column is stored even when out of range, so Column reports -1 for a click right of the
  // last column.
  menu_->Tag = ACol;
  TMenuItem* hide = Item(miHideColumn);
  TMenuItem* fix = Item(miFixColumns);
  Item(miShowAllColumns)->Enabled = true;
  Item(miForgetWidths)->Enabled = true;
  if (ACol < 0 || ACol >= Grid.ColCount()) {
    hide->Enabled = false;
    fix->Enabled = false;
    return;
  }
  hide->Enabled = true;
  // Fixing needs at least one column to the right, so the last column cannot be chosen.
  fix->Enabled = ACol + 1 < Grid.ColCount();
  fix->Caption =
      Grid.FixedCols() == ACol + 1 ? title_menu_texts::kUnfixColumns : title_menu_texts::kFixColumns;
  // Columns that would fill the grid cannot all stay fixed.
  std::int64_t left = 0;
  // Worked case: five 64-pixel columns in a 256-pixel grid give 256 at column 3, which disables
  // fixing; column 2 gives 192 and keeps it. The 64-bit sum cannot overflow.
  for (int c = 0; c <= ACol; ++c) left += Grid.ColWidths(c);
  if (left >= Grid.Width()) fix->Enabled = false;
}

void TTitleMenu::Open(TVXGrid& Grid, int ACol, TPoint At) {
  Prepare(Grid, ACol);
  if (menu_) menu_->Popup(At.x, At.y);
}

void ShowTitleMenu(TVXGrid& Grid, int ACol, TPoint At) { TTitleMenu::Instance().Open(Grid, ACol, At); }

// ---------------------------------------------------------------- the choices

void TTitleMenu::HideColumnClick(TObject*) {
  const int c = Column();
  // The range is checked again because the grid's column count may have changed since opening.
  if (grid_ && c >= 0 && c < grid_->ColCount()) HideColumn(*grid_, c);
}

void TTitleMenu::ShowAllColumnsClick(TObject*) {
  if (!grid_) return;
  TVXGrid& g = *grid_;
  const int n = std::min(g.ColCount(), g.Columns()->Count());
  for (int c = 0; c < n; ++c) {
    const TVXColumn* column = g.ColumnOf(c);
    // Only columns hidden with ColumnVisible still true get their saved width back; those hidden
    // by the program stay hidden.
    if (column->ColumnVisible() && g.ColWidths(c) < 0) g.SetColWidths(c, column->SavedWidth());
  }
  // The shown columns may now make the fixed part fill the grid: it ends
  // at the column where the widths reach the grid's width.
  std::int64_t left = 0;
  // Worked case: six 100-pixel columns, width 250, FixedCols 4: sums 100, 200, then 300 at column
  // 2, so FixedCols becomes 2.
  for (int c = 0; c <= g.FixedCols() && c < g.ColCount(); ++c) {
    left += g.ColWidths(c);
    if (left >= g.Width()) {
      g.SetFixedCols(c);
      break;
    }
  }
}

void TTitleMenu::FixColumnsClick(TObject*) {
  const int c = Column();
  if (!grid_ || c < 0) return;
  // Toggles the choice: opening on the last fixed column unfixes all, and any other column fixes
  // up to and including itself.
  if (grid_->FixedCols() == c + 1) {
    grid_->SetFixedCols(0);
  } else if (c + 1 < grid_->ColCount()) {
    grid_->SetFixedCols(c + 1);
    grid_->HideEditor();
  }
}

void TTitleMenu::ForgetWidthsClick(TObject*) {
  if (grid_) grid_->DeleteProperty();
}

// ---------------------------------------------------------------- measuring and drawing

void TTitleMenu::MeasureItem(TObject* Sender, TCanvas* ACanvas, int& Width, int& Height) {
  const auto* item = static_cast<const TMenuItem*>(Sender);
  // Height ignores the font: every item is kItemHeight tall.
  Width = ACanvas->TextWidth(item->Caption) + 40;
  const std::string shortcut = ShortCutToText(item->ShortCut);
  if (!shortcut.empty()) Width += ACanvas->TextWidth(shortcut) + 10;
  Height = kItemHeight;
}

void TTitleMenu::AdvancedDrawItem(TObject* Sender, TCanvas* ACanvas, const TRect& ARect,
                                  TOwnerDrawState State) {
  const auto* item = static_cast<const TMenuItem*>(Sender);
  // An empty rectangle would make an empty bitmap, so nothing is painted.
  if (ARect.Width() <= 0 || ARect.Height() <= 0) return;
  TBitmap bitmap;
  bitmap.SetSize(ARect.Width(), ARect.Height());
  TCanvas& c = *bitmap.Canvas();
  // The bitmap gets the target canvas's font, so the drawn text matches what MeasureItem measured.
  c.Font->Assign(*ACanvas->Font);
  const TRect r{0, 0, ARect.Width(), ARect.Height()};
  const bool selected = State.Contains(odSelected);
  const bool disabled = State.Contains(odDisabled) || !item->Enabled;

  // A disabled item never shows selected: it gets the plain background and the image strip.
  if (!selected || disabled) {
    c.Brush->Color = kBackground;
    c.FillRect(r);
    c.Brush->Color = kImageStrip;
    c.FillRect({r.Left, r.Top, r.Left + kStripWidth, r.Bottom});
  } else {
    c.Pen->Color = kSelectedFrame;
    c.Brush->Color = kSelectedFill;
    // Rectangle fills with the brush inside a frame drawn with the pen, covering the strip too.
    c.Rectangle(r);
  }

  c.Font->SetColor(disabled ? clGray : clBlack);
  const TRect text{r.Left + 30, r.Top, r.Right - 20, r.Bottom};
  DrawLine(c, item->Caption, text, gdi::DT_LEFT);
  const std::string shortcut = ShortCutToText(item->ShortCut);
  if (!shortcut.empty()) DrawLine(c, shortcut, text, gdi::DT_RIGHT);

  if (item->ImageIndex >= 0 && images_) {
    // The image box is x 0..21 and y 1..bottom - 1. A plain or checked item's image sits at box +
    // 2. A selected one's sits at box + 1, over its shadow at box + 3, so it appears raised.
    const TRect box{r.Left, r.Top + 1, r.Left + 21, r.Bottom - 1};
    int offset = 2;
    if (State.Contains(odChecked)) {
      c.Pen->Color = kSelectedFrame;
      c.Brush->Color = kSelectedFill;
      c.Rectangle(box);
    } else if (selected) {
      DrawShadow(c, box.Left + 3, box.Top + 3, item->ImageIndex);
      offset = 1;
    }
    images_->Draw(&c, box.Left + offset, box.Top + offset, item->ImageIndex, true);
  }
  // One Draw copies the finished item onto the menu's canvas.
  ACanvas->Draw(ARect.Left, ARect.Top, bitmap);
}

void TTitleMenu::DrawShadow(TCanvas& Canvas, int X, int Y, int Index) const {
  // The image on white and on black: the two agree where the image covers
  // the cell, so their XOR is black there and white where it is clear.
  auto drawn = [&](TColor Ground) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetSize(kImageSize, kImageSize);
    bitmap->Canvas()->Brush->Color = Ground;
    bitmap->Canvas()->FillRect({0, 0, kImageSize, kImageSize});
    if (images_) images_->Draw(bitmap->Canvas(), 0, 0, Index, true);
    return bitmap;
  };
  const auto onWhite = drawn(clWhite);
  const auto onBlack = drawn(clBlack);
  const QColor clear = gdi::ToQColor(gdi::ColorToRGB(kSelectedFill));
  const QColor covered = gdi::ToQColor(gdi::ColorToRGB(Darkened(kSelectedFill)));
  QImage shadow(kImageSize, kImageSize, QImage::Format_RGB32);
  for (int y = 0; y < kImageSize; ++y)
    for (int x = 0; x < kImageSize; ++x) {
      // The alpha byte is masked off. A clear pixel is white XOR black, 0xFFFFFF, and any pixel
      // the image touches gives something else and counts as covered.
      const QRgb xored = (onWhite->Image().pixel(x, y) ^ onBlack->Image().pixel(x, y)) & 0xFFFFFF;
      shadow.setPixelColor(x, y, xored == 0xFFFFFF ? clear : covered);
    }
  TBitmap result;
  result.LoadFromImage(shadow);
  Canvas.Draw(X, Y, result);
}

}  // namespace vcl
