// What pop-up menus add to plain captions: shortcut texts, pictures from an
// image list, and items measured and drawn by their owner on a TCanvas. The
// menu stays Qt's own, so its keys (arrows, Enter, Escape, accelerators)
// work as they do in any menu.
#pragma once

#include <functional>
#include <string>

#include "platform/vcl/graphics.h"

class QAction;
class QMenu;
class QWidget;

namespace vcl {

class TMenuItem;

// A key with its modifiers: the virtual-key code in the low byte.
using TShortCut = WORD;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;

// "Shift+Ctrl+Alt+" in that order, then the key's name ("S", "F2", "Del",
// "Enter", ...); "" for 0.
std::string ShortCutToText(TShortCut Value);

enum TOwnerDrawStateItem { odSelected, odGrayed, odDisabled, odChecked };

class TOwnerDrawState {
 public:
  constexpr bool Contains(TOwnerDrawStateItem i) const { return (bits_ & (1u << i)) != 0; }
  constexpr TOwnerDrawState& operator<<(TOwnerDrawStateItem i) {
    bits_ |= 1u << i;
    return *this;
  }
  friend constexpr bool operator==(TOwnerDrawState, TOwnerDrawState) = default;

 private:
  unsigned bits_ = 0;
};

// Width and Height come in as the menu's own size of the item.
using TMenuMeasureItemEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, int& Width, int& Height)>;
// ARect is the item's place in the menu; the handler paints all of it.
using TAdvancedMenuDrawItemEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, const TRect& ARect, TOwnerDrawState State)>;

// The widget of a pop-up menu (owned by parent when given); an owner-drawn
// one asks its items' OnMeasureItem and OnAdvancedDrawItem.
QMenu* NewMenuWidget(bool OwnerDraw, QWidget* Parent);
// Ties an action of such a menu to the item it shows.
void BindMenuItem(QAction* Action, TMenuItem* Item);

}  // namespace vcl
