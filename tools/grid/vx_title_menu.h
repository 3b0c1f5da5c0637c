// TTitleMenu: the pop-up menu a right click on a data-entry grid's title
// opens; one instance serves every grid of the process. It hides the column,
// shows the hidden columns again, fixes or unfixes the columns up to this
// one, and forgets the column widths the grid remembered.
//
// The menu holds the grid it serves as a weak reference: a grid that is
// destroyed leaves the menu without a grid (and closes it when it is up).
#pragma once

#include <string>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/menu_draw.h"

namespace vcl {

class TVXGrid;

namespace title_menu_texts {
inline constexpr const char* kHideColumn = "隐藏此列(&H)";
inline constexpr const char* kShowAllColumns = "显示所有列(&A)";
inline constexpr const char* kFixColumns = "设置固定列(&F)";
inline constexpr const char* kUnfixColumns = "取消固定列(&F)";
inline constexpr const char* kForgetWidths = "还原列表的默认列宽";
}  // namespace title_menu_texts

class TTitleMenu : public TObject {
 public:
  enum TItemIndex { miHideColumn, miShowAllColumns, miFixColumns, miForgetWidths };

  static constexpr TColor kSelectedFill = 0xD2BDB6;   // RGB 182, 189, 210
  static constexpr TColor kSelectedFrame = 0x6A240A;  // RGB 10, 36, 106
  static constexpr TColor kImageStrip = 0xD1D8DB;     // RGB 219, 216, 209
  static constexpr TColor kBackground = 0xF7F8F9;     // RGB 249, 248, 247
  static constexpr int kItemHeight = 22;
  static constexpr int kStripWidth = 22;

  // The menu of the process, made at the first call; it goes with the
  // application object, which owns its pop-up menu and image list.
  static TTitleMenu& Instance();
  // Null until the first call of Instance.
  static TTitleMenu* Existing();
  ~TTitleMenu() override;
  TTitleMenu(const TTitleMenu&) = delete;
  TTitleMenu& operator=(const TTitleMenu&) = delete;

  // Binds the menu to Grid and column ACol (-1: right of the last column),
  // sets which items are usable, then pops the menu up at the screen point.
  void Open(TVXGrid& Grid, int ACol, TPoint At);
  // The binding and the item rules alone (Open runs them first).
  void Prepare(TVXGrid& Grid, int ACol);

  // The grid served; null before the first opening and once it is gone.
  TVXGrid* Grid() const { return grid_; }
  // The column the menu was opened for (the pop-up menu's Tag).
  int Column() const;
  TPopupMenu* Menu() const { return menu_; }
  TImageList* Images() const { return images_; }
  TMenuItem* Item(TItemIndex Index) const;

  // The four choices, for the served grid and column; nothing without a grid.
  void HideColumnClick(TObject* Sender);
  void ShowAllColumnsClick(TObject* Sender);
  void FixColumnsClick(TObject* Sender);
  void ForgetWidthsClick(TObject* Sender);

  // Every item: the caption's width + 40 (a shortcut adds its width + 10)
  // by 22 pixels.
  void MeasureItem(TObject* Sender, TCanvas* ACanvas, int& Width, int& Height);
  // Paints the item Sender into ARect of ACanvas, through an off-screen
  // bitmap of the item's size.
  void AdvancedDrawItem(TObject* Sender, TCanvas* ACanvas, const TRect& ARect, TOwnerDrawState State);
  // The shadow of image Index (16 x 16) at (X, Y): the selected fill where
  // the image is transparent, that fill darkened by 40 % where it is not.
  void DrawShadow(TCanvas& Canvas, int X, int Y, int Index) const;

 private:
  class Watch;

  TTitleMenu();
  TMenuItem* AddItem(const char* Caption, int ImageIndex, void (TTitleMenu::*Click)(TObject*));
  void Serve(TVXGrid* Grid);
  // A component the menu relies on is being destroyed.
  void Forget(TComponent* Gone);

  TVXGrid* grid_ = nullptr;       // not owned; cleared when the grid goes
  TPopupMenu* menu_ = nullptr;    // owned by the application object
  TImageList* images_ = nullptr;  // owned by the application object
  Watch* watch_ = nullptr;        // tells of the three going away
};

// Opens the title menu of Grid for column ACol (-1: right of the last
// column) at the screen point At.
void ShowTitleMenu(TVXGrid& Grid, int ACol, TPoint At);

}  // namespace vcl
