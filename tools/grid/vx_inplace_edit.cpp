/*
 * In-place cell editor of the data-entry grid. It shows a dot or drop-down button chosen by the
 * column's edit type, opens the matching pop-up on a click or Ctrl+Down, and filters typed, pasted
 * and deleted text by the column's rules. BoundsChanged records the grid's current cell in col_
 * and row_, and Column() reads them back. Every handler stops when Column() gives null. Choices
 * from the list or pop-ups pass the MayModify gate, write the grid cell, and raise the grid's
 * OnEditControlChange only when the text changed. Date columns send each character through date
 * typing instead of inserting it.
 */
#include "tools/grid/vx_inplace_edit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>

#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "tools/controls/combo_box.h"
#include "tools/controls/control_pictures.h"
#include "tools/controls/drop_down.h"
#include "tools/grid/grid_date_typing.h"
#include "tools/grid/grid_key_filter.h"
#include "tools/grid/vx_grid.h"
#include "tools/grid/vx_grid_popups.h"

namespace vcl {

namespace {

constexpr int kButtonWidth = 15;
// Space kept free at the right of the text for the button, 3 more than its width, so typed text
// does not run under it.
constexpr int kButtonMargin = 18;
constexpr int kListWidth = 150;
// The list shows at most this many rows at once.
constexpr int kListRowsShown = 8;

// Edit types that own a pop-up and the drop-down button. vxEdit can have only the dot button, and
// vxNone has no button.
bool HasDropDown(TEditType Type) {
  switch (Type) {
    case vxComboBox:
    case vxDateTime:
    case vxTime:
    case vxComboList:
    case vxDropGrid: return true;
    default: return false;
  }
}

}  // namespace

// ---------------------------------------------------------------- construction

TVXInplaceEdit::TVXInplaceEdit(TComponent* AOwner) : TKWInplaceEdit(AOwner) {
  // The pictures are made available before makeButton loads the glyphs by resource name.
  EnsureControlPictures();
  auto makeButton = [this](const char* picture) {
    auto* b = new TSpeedButton(this);
    TBitmap glyph;
    glyph.LoadFromResourceName(picture);
    b->SetGlyph(glyph);
    b->SetTransparent(true);
    b->SetFlat(true);
    b->SetVisible(false);
    b->OnClick = [this](TObject* Sender) { ButtonClick(Sender); };
    return b;
  };
  dropButton_ = makeButton("GRIDDOWN");
  dotButton_ = makeButton("GRIDDOT");

  // The list starts empty; ShowList fills it from the current column each time.
  listPopup_ = new TMYPopupForm(this, sys::TStringList());
  listPopup_->Font()->SetCharset(134);  // GB2312
  listPopup_->Font()->SetName("宋体");
  listPopup_->Font()->SetSize(9);
  listPopup_->SetParentFont(true);
  listPopup_->OnShow = [this](TObject*) { SizeListPopup(); };
  TListBox* list = listPopup_->ListBox();
  list->SetCtl3D(false);
  list->SetBorderStyle(bsNone);
  list->Font()->Assign(*listPopup_->Font());
  list->SetParentFont(true);
  list->OnMouseMove = [list](TObject*, TShiftState, int X, int Y) {
    // The selection follows the pointer.
    const int row = list->List()->indexAt(QPoint(X, Y)).row();
    // indexAt gives row -1 where no item lies under the pointer, which leaves the selection as it
    // was.
    if (row >= 0) list->SetItemIndex(row);
  };
  // Writes the selected item, if any, to the cell. It then gives the focus back to the grid and
  // sends it kWMListClick.
  auto choose = [this, list] {
    if (list->ItemIndex() >= 0) ChooseListItem(list->ItemIndex());
    TVXGrid* g = VXGrid();
    if (!g) return;
    g->SetFocus();
    g->Perform(kWMListClick, 0, 0);
  };
  list->OnMouseDown = [choose](TObject*, TMouseButton, TShiftState, int, int) { choose(); };
  list->OnKeyDown = [this, choose](TObject*, WORD& Key, TShiftState) {
    // Setting Key to 0 keeps the list from handling Enter and Escape any further. Escape closes
    // the list without choosing.
    if (Key == VK_RETURN) {
      Key = 0;
      choose();
    } else if (Key == VK_ESCAPE) {
      Key = 0;
      listPopup_->Close();
      if (TVXGrid* g = VXGrid()) g->SetFocus();
    }
  };
  list->OnExit = [this](TObject*) {
    listPopup_->Close();
    if (TVXGrid* g = VXGrid()) g->SetFocus();
  };
}

TVXInplaceEdit::~TVXInplaceEdit() {
  BeginDestroy();
  // Notification sets these pointers to null when their objects are removed first, so each one is
  // deleted at most once.
  delete listPopup_;
  delete dropButton_;
  delete dotButton_;
}

TVXGrid* TVXInplaceEdit::VXGrid() const { return dynamic_cast<TVXGrid*>(Grid()); }

TVXColumn* TVXInplaceEdit::Column() const {
  TVXGrid* g = VXGrid();
  // Gives null while row_ is -1, which BoundsChanged sets for a fixed or out-of-range current
  // cell.
  return g && row_ >= 0 ? g->ColumnOf(col_) : nullptr;
}

// ---------------------------------------------------------------- placement

void TVXInplaceEdit::BoundsChanged() {
  TVXGrid* g = VXGrid();
  if (!g) return;
  const int col = g->Col(), row = g->Row();
  // Outside the editable cells, both indexes become -1, so Column() is null and no column rule or
  // button applies.
  if (col < g->FixedCols() || col >= g->ColCount() || row < g->FixedRows() || row >= g->RowCount()) {
    col_ = -1;
    row_ = -1;
    return;
  }
  col_ = col;
  row_ = row;
  // The background follows the grid's banding colours by row parity.
  SetColor(ColorToRGB(g->IsOddRow(row) ? g->EvenGridColor() : g->OddGridColor()));
  LayoutButtons();
}

void TVXInplaceEdit::PlaceButton(TSpeedButton* Button) {
  // Inside the editor's frame, at the right edge of its client area.
  Button->SetParent(this);
  Button->SetBounds(ClientWidth() - kButtonWidth, 0, kButtonWidth, ClientHeight());
  Button->SetCursor(crHandPoint);
  Button->SetVisible(true);
}

void TVXInplaceEdit::LayoutButtons() {
  TVXColumn* c = Column();
  if (!c) return;
  // Both buttons are hidden first, so a change of edit type never leaves the old button showing.
  dropButton_->SetVisible(false);
  dotButton_->SetVisible(false);
  SetMaxLength(c->MaxLen());
  const TEditType type = c->EditType();
  if (type == vxNone || (type == vxEdit && !c->EditButtonVisible())) {
    SetMargins(-1, 0);
  } else if (type == vxEdit) {
    PlaceButton(dotButton_);
    SetMargins(-1, kButtonMargin);
  } else if (HasDropDown(type)) {
    PlaceButton(dropButton_);
    SetMargins(-1, kButtonMargin);
  } else {
    // Any edit type not handled above is refused with an exception.
    throw sys::Exception(vx_texts::kEditTypeUndefined);
  }
}

// ---------------------------------------------------------------- the button and the list

void TVXInplaceEdit::ButtonClick(TObject*) {
  TVXColumn* c = Column();
  TVXGrid* g = VXGrid();
  if (!c || !g) return;
  const TEditType type = c->EditType();
  switch (type) {
    case vxComboBox:
    // The grid's current pop-up is set before OnButtonDown runs, whatever that handler decides.
    case vxComboList: g->SetCurrentPopup(listPopup_); break;
    case vxDateTime: g->SetCurrentPopup(GetDateSelectForm()); break;
    case vxTime: g->SetCurrentPopup(GetTimeSelectForm()); break;
    case vxDropGrid: g->SetCurrentPopup(GetDropGridForm()); break;
    default: break;
  }
  if (c->OnButtonDown) {
    bool doDefault = true;
    c->OnButtonDown(g, c, doDefault);
    // The handler can cancel the default pop-up by clearing doDefault.
    if (!doDefault) return;
  }
  // The handler may have changed the columns; and a grid that may not
  // change the cell opens no pop-up.
  c = Column();
  // vxEdit, the dot button, ends here after the handler. It opens no pop-up of its own.
  if (!c || !HasDropDown(type) || !MayModify()) return;
  switch (type) {
    case vxComboBox:
    case vxComboList:
      // The list opens only when the current column has a column object.
      if (g->Col() < g->Columns()->Count()) ShowList();
      break;
    case vxDateTime: GetDateSelectForm()->ShowFor(this); break;
    case vxTime: GetTimeSelectForm()->ShowFor(this); break;
    case vxDropGrid:
      if (c->DropGrid()) GetDropGridForm()->ShowFor(this, c->DropGrid());
      break;
    default: break;
  }
}

void TVXInplaceEdit::SizeListPopup() {
  const int n = listPopup_->ListBox()->Items().Count();
  if (n <= 0) return;
  // Example: 5 items give 5 rows and 12 items give 8. The height is rows times item height plus 2.
  const int rows = n > kListRowsShown - 1 ? kListRowsShown : n;
  listPopup_->SetBounds(listPopup_->Left(), listPopup_->Top(), kListWidth,
                        rows * listPopup_->ListBox()->ItemHeight() + 2);
}

void TVXInplaceEdit::ShowList() {
  TVXColumn* c = Column();
  // A list without items is not shown: it would only take the focus.
  if (!c || c->ListItemCount() == 0) return;
  listPopup_->ListBox()->Items().Assign(c->ListItems());
  SizeListPopup();
  // The list is sized before it is placed, so PopupPlace works from its final width and height.
  const TPoint at = PopupPlace(*this, listPopup_->Width(), listPopup_->Height(), 0);
  listPopup_->SetBounds(at.x, at.y, listPopup_->Width(), listPopup_->Height());
  ShowListItems();
}

void TVXInplaceEdit::ShowListItems() {
  TVXColumn* c = Column();
  TVXGrid* g = VXGrid();
  if (!c || !g) return;
  TListBox* list = listPopup_->ListBox();
  list->Items().Assign(c->ListItems());
  // Preselects the item whose key matches the cell's text. A miss gives -1 and leaves no item
  // selected.
  const int found = c->LocateComboxByKey(QString::fromStdString(g->Cells(g->Col(), g->Row())));
  list->SetItemIndex(found);
  listPopup_->Show();
  list->SetFocus();
}

void TVXInplaceEdit::ChooseListItem(int Index) {
  TVXColumn* c = Column();
  TVXGrid* g = VXGrid();
  if (!c || !g || Index < 0 || Index >= c->ListItemCount() || !MayModify()) return;
  // The chosen item is the located one, even where another item has its key.
  c->SetLocatedIndex(Index);
  // The value is read after the located index is set, so it comes from the chosen item.
  const std::string value = c->GetComboxItems(0).toString().toStdString();
  const std::string old = g->Cells(g->Col(), g->Row());
  // The grid shows the text it is given in the editor open on the cell.
  g->SetCells(g->Col(), g->Row(), value);
  // If the text is unchanged or the grid has no OnEditControlChange handler, the editor text and
  // the saved text are left as they are.
  if (value == old || !g->OnEditControlChange) return;
  SetTextSilently(value);
  g->OnEditControlChange(listPopup_, g->Col(), g->Row(), Text());
  SetSavedText(Text());
}

// Returns false only when there is no grid or the grid refuses the change. An unchanged text still
// returns true but raises neither event.
bool TVXInplaceEdit::CommitChoice(TObject* Sender, const std::string& Text) {
  TVXGrid* g = VXGrid();
  if (!g || !MayModify()) return false;
  const std::string old = g->Cells(g->Col(), g->Row());
  SetTextSilently(Text);
  g->SetCells(g->Col(), g->Row(), Text);
  if (Text == old) return true;
  if (g->OnEditControlChange) {
    g->OnEditControlChange(Sender, g->Col(), g->Row(), Text);
    SetSavedText(Text);
  }
  if (OnChange) OnChange(this);
  return true;
}

// ---------------------------------------------------------------- the gate

bool TVXInplaceEdit::MayModify() {
  TVXGrid* g = VXGrid();
  return g && g->CanEditModify();
}

bool TVXInplaceEdit::DeleteKeyRefused() const {
  const TVXColumn* c = Column();
  // Combo-list and date columns get their text only from the list or from date typing, so Cut and
  // DeleteSelection do nothing in them.
  return c && (c->EditType() == vxComboList || c->EditType() == vxDateTime);
}

void TVXInplaceEdit::SetTypedText(const std::string& Text, int Caret) {
  SetText(Text);
  SetSelStart(Caret);
}

void TVXInplaceEdit::Paste() {
  if (!MayModify()) return;
  const TVXColumn* c = Column();
  if (!c) {
    TKWInplaceEdit::Paste();
    return;
  }
  // Typed through the column's filter, taken whole or not at all.
  const auto pasted = GridPasteText(KeyColumnOf(*c), EditState(), QGuiApplication::clipboard()->text());
  if (pasted) SetTypedText(pasted->Text.toStdString(), pasted->Caret);
}

void TVXInplaceEdit::Cut() {
  if (DeleteKeyRefused()) return;
  TKWInplaceEdit::Cut();
}

void TVXInplaceEdit::DeleteSelection() {
  if (DeleteKeyRefused()) return;
  TKWInplaceEdit::DeleteSelection();
}

void TVXInplaceEdit::Notification(TComponent* AComponent, TOperation Operation) {
  TKWInplaceEdit::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == listPopup_) listPopup_ = nullptr;
  if (AComponent == dropButton_) dropButton_ = nullptr;
  if (AComponent == dotButton_) dotButton_ = nullptr;
}

// ---------------------------------------------------------------- keys

void TVXInplaceEdit::KeyDown(WORD& Key, TShiftState Shift) {
  const TVXColumn* c = Column();
  // Ctrl+Down opens the pop-up just as a click on the drop-down button does.
  if (Key == VK_DOWN && Shift.Contains(ssCtrl) && c && HasDropDown(c->EditType())) {
    Key = 0;
    ButtonClick(dropButton_);
    return;
  }
  // Enter is noted before ColumnKeyDown, which may set Key to 0.
  const bool enter = Key == VK_RETURN;
  ColumnKeyDown(Key, Shift);
  if (enter)
    if (TVXGrid* g = VXGrid()) g->MoveToNextShownCell();
}

void TVXInplaceEdit::ColumnKeyDown(WORD& Key, TShiftState Shift) {
  TVXGrid* g = VXGrid();
  const TVXColumn* c = Column();
  // Left with the caret at the start and no selection, or Right with the selection ending at the
  // text's end, moves to the next column in that direction that has a positive width. If SetCol
  // leaves the column unchanged, the loop stops and the key is handled normally.
  if (g && (Key == VK_LEFT || Key == VK_RIGHT)) {
    const int len = static_cast<int>(Edit()->text().size());
    const int start = SelStart(), end = start + SelLength();
    const bool atStart = Key == VK_LEFT && SelLength() == 0 && start == 0;
    const bool atEnd = Key == VK_RIGHT && end == len;
    if (atStart || atEnd) {
      const int step = Key == VK_LEFT ? -1 : 1;
      for (int col = g->Col() + step; col >= 0 && col < g->ColCount(); col += step) {
        if (g->ColWidths(col) <= 0) continue;
        const int before = g->Col();
        g->SetCol(col);
        // Moved: the key is used up (the new cell's editor must not move on).
        if (g->Col() != before) {
          Key = 0;
          return;
        }
        break;
      }
    }
  }
  // In a combo-list column, Delete is swallowed before the base editor sees it.
  if (c && c->EditType() == vxComboList && Key == VK_DELETE) {
    Key = 0;
    return;
  }
  TKWInplaceEdit::KeyDown(Key, Shift);
  if (Key == 0 || !c || c->EditType() != vxDateTime) return;
  switch (Key) {
    case VK_DELETE: Key = 0; break;
    case VK_LEFT:
      // In date columns, Left and Right at caret positions 4 or 7 take one extra step, so the
      // caret moves two places. Delete is swallowed after base handling.
      if (SelStart() == 4 || SelStart() == 7) SetSelStart(SelStart() - 1);
      break;
    case VK_RIGHT:
      if (SelStart() == 4 || SelStart() == 7) SetSelStart(SelStart() + 1);
      break;
    default: break;
  }
}

void TVXInplaceEdit::KeyPress(WideChar& Key) {
  const TVXColumn* c = Column();
  if (c && c->EditType() == vxDateTime) {
    // Date typing takes every character; none is inserted as typed.
    const WideChar key = Key;
    Key = 0;
    DateChar(key);
    return;
  }
  // FilterChar may replace or zero the key before the base editor handles it.
  FilterChar(Key);
  TKWInplaceEdit::KeyPress(Key);
}

// Feeds a character as if typed. After KeyPress filters it, the character is applied here: 8
// deletes backwards, codes of 32 and up are inserted, and other control codes are dropped.
void TVXInplaceEdit::TypeChar(WideChar Ch) {
  KeyPress(Ch);
  if (Ch == 0 || ReadOnly()) return;
  if (Ch == 8)
    Edit()->backspace();
  else if (Ch >= 32)
    Edit()->insert(QString(QChar(static_cast<char16_t>(Ch))));
}

TGridEditState TVXInplaceEdit::EditState() const { return {Edit()->text(), SelStart(), SelLength()}; }

void TVXInplaceEdit::FilterChar(WideChar& Key) {
  const TVXColumn* c = Column();
  if (!c) {
    // Without a column no column rule applies; Enter still hands over.
    if (Key == 13) {
      if (TVXGrid* g = VXGrid()) g->SetFocus();
      Key = 0;
    }
    return;
  }
  // The filter returns either a replacement key or a rewritten text with a caret. It may also ask
  // for the focus to go back to the grid.
  const TGridKeyResult r = GridFilterKey(KeyColumnOf(*c), EditState(), Key);
  if (r.FocusGrid)
    if (TVXGrid* g = VXGrid()) g->SetFocus();
  if (!r.Rewrite) {
    Key = r.Key;
    return;
  }
  // The minus in front and the key after it: one typed change of the cell.
  Key = 0;
  if (!MayModify()) return;
  QString text = r.Text;
  int caret = r.Caret;
  // Example: text "-12", caret 3 and key '5' give "-125" with the caret at 4.
  if (r.Key) text.insert(caret++, QChar(static_cast<char16_t>(r.Key)));
  SetTypedText(text.toStdString(), caret);
}

void TVXInplaceEdit::DateChar(WideChar Key) {
  if (ReadOnly() || !MayModify()) return;
  // No result means the key is ignored. Otherwise the text and caret change, or only the caret
  // moves.
  const auto step = DateTypingKey(Edit()->text(), SelStart(), Key);
  if (!step) return;
  if (step->TextChanged)
    SetTypedText(step->Text.toStdString(), step->Caret);
  else
    SetSelStart(step->Caret);
}

}  // namespace vcl
