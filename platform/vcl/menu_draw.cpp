/*
 * Builds pop-up menu widgets whose bound TMenuItems can measure and paint themselves on a TCanvas,
 * while QMenu itself still handles keys, selection and accelerators. BindMenuItem stores an item
 * pointer as a property on its QAction, and ItemOf reads it back. An owner-drawn menu installs
 * MeasureStyle. Its initStyleOption override records which action is about to be measured, so
 * sizeFromContents can find that action's item and call OnMeasureItem. paintEvent lets QMenu paint
 * first, then paints each visible bound item over again through OnAdvancedDrawItem, clipped to its
 * rectangle.
 */
#include "platform/vcl/menu_draw.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include <algorithm>

#include "platform/gdi/painter_device.h"
#include "platform/vcl/comctrls.h"

namespace vcl {
namespace {

// BindMenuItem and ItemOf must use this same property name.
constexpr char kItemProperty[] = "kwMenuItem";

TMenuItem* ItemOf(const QAction* action) {
  // An action that was never bound has no such property; the invalid QVariant yields a null
  // pointer, so callers skip it.
  return action ? static_cast<TMenuItem*>(action->property(kItemProperty).value<void*>()) : nullptr;
}

// Digits and letters map to themselves, F1 to F24 to "F1" to "F24", and numpad digits to "Num 0"
// to "Num 9". A fixed set of other keys gets short names, and anything else gets "", which
// ShortCutToText treats as no shortcut.
std::string KeyName(WORD key) {
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, static_cast<char>(key));
  // key - VK_F1 + 1 numbers the keys from 1, so VK_F1 + 1 gives "F2".
  if (key >= VK_F1 && key < VK_F1 + 24) return "F" + std::to_string(key - VK_F1 + 1);
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) return "Num " + std::to_string(key - VK_NUMPAD0);
  switch (key) {
    case VK_BACK: return "BkSp";
    case VK_TAB: return "Tab";
    case VK_RETURN: return "Enter";
    case VK_ESCAPE: return "Esc";
    case VK_SPACE: return "Space";
    case VK_PRIOR: return "PgUp";
    case VK_NEXT: return "PgDn";
    case VK_END: return "End";
    case VK_HOME: return "Home";
    case VK_LEFT: return "Left";
    case VK_UP: return "Up";
    case VK_RIGHT: return "Right";
    case VK_DOWN: return "Down";
    case VK_INSERT: return "Ins";
    case VK_DELETE: return "Del";
    case VK_MULTIPLY: return "Num *";
    case VK_ADD: return "Num +";
    case VK_SUBTRACT: return "Num -";
    case VK_DECIMAL: return "Num Del";
    case VK_DIVIDE: return "Num /";
    default: return "";
  }
}

// Declared early so MeasureStyle can name it; the style's method body follows the menu's
// definition.
class OwnerDrawMenu;

// Gives an owner-drawn item the size its OnMeasureItem asks for.
class MeasureStyle : public QProxyStyle {
 public:
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
};

class OwnerDrawMenu : public QMenu {
 public:
  // setStyle does not take ownership, so parenting the style to the menu deletes it with the menu.
  explicit OwnerDrawMenu(QWidget* parent) : QMenu(parent), style_(new MeasureStyle) {
    style_->setParent(this);
    setStyle(style_);
  }
  // The action whose size the style is asked for next: the menu prepares
  // an item's options just before it measures the item.
  const QAction* Measured() const { return measured_; }

 protected:
  // Qt prepares an item's options just before sizing it, so remembering the action here is how the
  // style learns which item it measures. The member is mutable because this override is const.
  void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override {
    QMenu::initStyleOption(option, action);
    measured_ = action;
  }

  // The base paint draws captions, icons and shortcut texts first, and owner-drawn items are then
  // painted over within their own rectangles.
  void paintEvent(QPaintEvent* e) override {
    QMenu::paintEvent(e);
    QPainter painter(this);
    gdi::PainterDc dc(painter, gdi::ScreenInfo(), true);
    for (QAction* action : actions()) {
      TMenuItem* item = ItemOf(action);
      if (!item || !item->OnAdvancedDrawItem || action->isSeparator() || !action->isVisible()) continue;
      const QRect r = actionGeometry(action);
      // Only items that meet the area being repainted are drawn again.
      if (r.isEmpty() || !e->rect().intersects(r)) continue;
      TOwnerDrawState state;
      const bool selected = action == activeAction();
      if (selected) state << odSelected;
      // A disabled action carries both odGrayed and odDisabled.
      if (!action->isEnabled()) state << odGrayed << odDisabled;
      if (item->Checked) state << odChecked;
      // A fresh canvas for each item keeps one handler's Pen, Brush or Font changes from reaching
      // the next item.
      TCanvas canvas;
      canvas.SetHandle(&dc);
      canvas.Brush->Color = selected ? clHighlight : clMenu;
      canvas.Font->SetColor(selected ? clHighlightText : clMenuText);
      // QRect's right and bottom are inclusive and TRect's are exclusive: an item at left 0 with
      // right() 149 becomes Left 0, Right 150.
      const TRect rect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
      // The clip keeps a handler inside its item, and the restore drops the clip before the next
      // item.
      painter.save();
      painter.setClipRect(r);
      Protect(item, [&] { item->OnAdvancedDrawItem(item, &canvas, rect, state); });
      painter.restore();
      canvas.SetHandle(nullptr);
    }
  }

 private:
  MeasureStyle* style_;
  mutable const QAction* measured_ = nullptr;
};

// Starts from the base style's size, so a handler that leaves Width and Height alone keeps it.
// Text can be measured on a 1x1 scratch image because nothing is shown. Negative results are
// clamped, so a width of -5 becomes 0.
QSize MeasureStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                     const QWidget* widget) const {
  QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
  const auto* menu = dynamic_cast<const OwnerDrawMenu*>(widget);
  // Other content types, and widgets that are not owner-drawn menus, keep the base size.
  if (type != CT_MenuItem || !menu) return s;
  const QAction* action = menu->Measured();
  TMenuItem* item = ItemOf(action);
  if (!item || !item->OnMeasureItem || action->isSeparator()) return s;
  QImage scratch(1, 1, QImage::Format_RGB32);
  gdi::ImageDc dc(scratch);
  TCanvas canvas;
  canvas.SetHandle(&dc);
  int width = s.width();
  int height = s.height();
  Protect(item, [&] { item->OnMeasureItem(item, &canvas, width, height); });
  canvas.SetHandle(nullptr);
  return {std::max(width, 0), std::max(height, 0)};
}

}  // namespace

// A key with no name gives "" even with modifiers: scCtrl | 0xE5 yields "" rather than "Ctrl+".
std::string ShortCutToText(TShortCut Value) {
  const std::string key = KeyName(static_cast<WORD>(Value & 0xFF));
  if (key.empty()) return "";
  std::string text;
  if (Value & scShift) text += "Shift+";
  if (Value & scCtrl) text += "Ctrl+";
  if (Value & scAlt) text += "Alt+";
  return text + key;
}

QMenu* NewMenuWidget(bool OwnerDraw, QWidget* Parent) {
  return OwnerDraw ? new OwnerDrawMenu(Parent) : new QMenu(Parent);
}

// ItemOf casts this raw pointer back, so the item must stay alive while the action can be measured
// or painted.
void BindMenuItem(QAction* Action, TMenuItem* Item) {
  Action->setProperty(kItemProperty, QVariant::fromValue(static_cast<void*>(Item)));
}

}  // namespace vcl
