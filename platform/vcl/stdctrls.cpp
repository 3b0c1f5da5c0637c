/*
 * Standard controls, each wrapping one Qt widget made through Bridge or ScrollBridge and installed
 * with SetWidget. Qt signals become the controls' events (Change, Click, Select, DropDown,
 * OnScroll), run through Protect and skipped while the control is Destroying. Item lists (items_,
 * lines_) push their edits into the widget through OnChange, and syncing_ flags keep the widget's
 * own change signals from echoing back into those events. The edit's context menu, keys and middle
 * button send paste and the other edit commands to the control's own methods. Each class builds
 * its published-property table once, chained to its parent class's table.
 */
#include "platform/vcl/stdctrls.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "platform/gdi/metafile.h"
#include "platform/vcl/forms.h"

namespace vcl {

namespace {

// Reads the std::string as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Gives every row of a list box the box's item height, so that a row's
// place is its index times the height, as the box's users count.
class ItemHeightDelegate : public QStyledItemDelegate {
 public:
  // Holds the box by reference; it is parented to the box's own list widget.
  ItemHeightDelegate(const TListBox& Box, QObject* Parent) : QStyledItemDelegate(Parent), box_(Box) {}
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    // Only the height is overridden. With an item height of 16, row 5 starts 80 pixels below the
    // first row.
    return {QStyledItemDelegate::sizeHint(Option, Index).width(), box_.ItemHeight()};
  }

 private:
  const TListBox& box_;
};

}  // namespace

bool IsPasteAction(const QAction* a) { return EditMenuActionOf(a) == TEditMenuAction::Paste; }

// A match on the object name, or on the menu text with '&' removed, decides. "&Paste" followed by
// a shortcut still starts with "Paste". The first kind that matches, in table order, wins;
// anything else answers None.
TEditMenuAction EditMenuActionOf(const QAction* a) {
  struct Kind {
    const char* name;
    const char* text;
    TEditMenuAction action;
  } static const kinds[] = {{"edit-undo", "Undo", TEditMenuAction::Undo},
                            {"edit-cut", "Cut", TEditMenuAction::Cut},
                            {"edit-paste", "Paste", TEditMenuAction::Paste},
                            {"edit-delete", "Delete", TEditMenuAction::Delete}};
  QString text = a->text();
  text.remove(QLatin1Char('&'));
  for (const Kind& k : kinds)
    if (a->objectName() == QLatin1String(k.name) || text.startsWith(QLatin1String(k.text))) return k.action;
  return TEditMenuAction::None;
}

namespace {

void SetRole(QWidget* w, QPalette::ColorRole role, TColor c) {
  // The widget's current palette is copied and only the one role is replaced, so its other colours
  // stay.
  QPalette pal = w->palette();
  pal.setColor(role, gdi::ToQColor(ColorToRGB(c)));
  w->setPalette(pal);
}

}  // namespace

// ---------------------------------------------------------------- TCustomEdit

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) {
  edit_ = new Bridge<QLineEdit>(this);
  edit_->setFrame(false);
  // 32767 is the limit in force whenever MaxLength is 0; see SetMaxLength.
  edit_->setMaxLength(32767);
  edit_->setContextMenuPolicy(Qt::DefaultContextMenu);
  SetWidget(edit_);
  SetTabStop(true);
  SetBorderStyle(bsSingle);
  SetColor(clWindow);
  SetBounds(0, 0, 121, 21);
  // textChanged fires for text set from code as well as typed text, so SetText also raises Change.
  QObject::connect(edit_, &QLineEdit::textChanged, edit_, [this](const QString&) {
    if (!Destroying()) Protect(this, [this] { Change(); });
  });
}

std::string TCustomEdit::GetText() const { return edit_->text().toStdString(); }

void TCustomEdit::SetText(const std::string& s) {
  QString t = Q(s);
  // The case rule is applied before comparing, so text that only differs in case from what is
  // shown, once converted, sets nothing and raises no Change.
  if (charCase_ == ecUpperCase) t = t.toUpper();
  if (charCase_ == ecLowerCase) t = t.toLower();
  if (t == edit_->text()) return;
  edit_->setText(t);
}

void TCustomEdit::ApplyColor() {
  TWinControl::ApplyColor();
  SetRole(edit_, QPalette::Base, Color());
}

int TCustomEdit::SelStart() const {
  // Without a selection the start is the cursor position.
  return edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
}

void TCustomEdit::SetSelStart(int v) {
  edit_->deselect();
  // Example: with "hello", -3 puts the cursor at 0 and 9 puts it at 5.
  edit_->setCursorPosition(std::clamp(v, 0, static_cast<int>(edit_->text().size())));
}

int TCustomEdit::SelLength() const { return edit_->hasSelectedText() ? static_cast<int>(edit_->selectionLength()) : 0; }

void TCustomEdit::SetSelLength(int v) {
  const int start = SelStart();
  if (v <= 0) {
    edit_->deselect();
    edit_->setCursorPosition(start);
    return;
  }
  // The length is cut at the end of the text: with "hello", start 2 and length 10 select 3
  // characters.
  edit_->setSelection(start, std::min(v, static_cast<int>(edit_->text().size()) - start));
}

std::string TCustomEdit::SelText() const { return edit_->selectedText().toStdString(); }

void TCustomEdit::SetSelText(const std::string& s) { edit_->insert(Q(s)); }

void TCustomEdit::SelectAll() { edit_->selectAll(); }

void TCustomEdit::SetMaxLength(int v) {
  // Negative values become 0, and 0 means the edit's own 32767 limit.
  maxLength_ = std::max(0, v);
  edit_->setMaxLength(maxLength_ == 0 ? 32767 : maxLength_);
}

bool TCustomEdit::ReadOnly() const { return edit_->isReadOnly(); }
void TCustomEdit::SetReadOnly(bool v) { edit_->setReadOnly(v); }

void TCustomEdit::SetCharCase(TEditCharCase v) {
  charCase_ = v;
  // Only an upper or lower case rule recases the current text; going back to ecNormal leaves it as
  // it is.
  if (v != ecNormal) SetText(GetText());
}

void TCustomEdit::SetPasswordChar(char c) {
  passwordChar_ = c;
  // Any non-zero character turns on Qt's password echo. The character itself is only stored.
  edit_->setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal);
}

bool TCustomEdit::Modified() const { return edit_->isModified(); }
void TCustomEdit::SetModified(bool v) { edit_->setModified(v); }

void TCustomEdit::SetMargins(int left, int right) {
  // A negative side keeps its current margin. EM_SETMARGINS passes -1 for each side its flags
  // leave out.
  if (left >= 0) leftMargin_ = left;
  if (right >= 0) rightMargin_ = right;
  edit_->setTextMargins(leftMargin_, 0, rightMargin_, 0);
}

void TCustomEdit::CopyToClipboard() { edit_->copy(); }
void TCustomEdit::Cut() { edit_->cut(); }
void TCustomEdit::DeleteSelection() {
  if (edit_->hasSelectedText()) edit_->del();
}
void TCustomEdit::UndoEdit() { edit_->undo(); }

void TCustomEdit::Paste() { edit_->paste(); }

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

intptr_t TCustomEdit::Perform(unsigned Msg, intptr_t WParam, intptr_t LParam) {
  if (Msg == EM_SETMARGINS) {
    // The left margin is LParam's low word and the right its high word. Example: 0x00050003 with
    // both flags gives left 3 and right 5.
    const int left = (WParam & EC_LEFTMARGIN) ? static_cast<int>(LParam & 0xFFFF) : -1;
    const int right = (WParam & EC_RIGHTMARGIN) ? static_cast<int>((LParam >> 16) & 0xFFFF) : -1;
    SetMargins(left, right);
    return 0;
  }
  return TWinControl::Perform(Msg, WParam, LParam);
}

void TCustomEdit::DefaultKeyAction(QKeyEvent* e, const BaseHandler& base) {
  // The keydown-driven clipboard keys; the paste among them goes through Paste.
  if (e->key() == Qt::Key_Insert && (e->modifiers() & Qt::ShiftModifier)) {
    Paste();
    return;
  }
  if (e->matches(QKeySequence::Paste)) {
    Paste();
    return;
  }
  base(e);
}

void TCustomEdit::DefaultCharAction(WideChar Key, QKeyEvent* e, const BaseHandler& base) {
  // Control characters typed with Ctrl run the edit commands: 3 copies, 22 pastes, 24 cuts and 26
  // undoes. Cut and undo do nothing on a read-only edit.
  switch (Key) {
    case 3: CopyToClipboard(); return;
    case 22: Paste(); return;
    case 24:
      if (!ReadOnly()) CutToClipboard();
      return;
    case 26:
      if (!ReadOnly()) Undo();
      return;
    case 8: {
      // 8 is replayed as a plain Backspace key press, so the base handler deletes as the key
      // would.
      QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, "\b");
      base(&back);
      return;
    }
    case 13:
    case 27: return;  // a single-line edit takes no action on these
    default: break;
  }
  // Any other character below 0x20 is dropped.
  if (Key < 0x20) return;
  QChar c(static_cast<char16_t>(Key));
  if (charCase_ == ecUpperCase) c = c.toUpper();
  if (charCase_ == ecLowerCase) c = c.toLower();
  // Checked after the case mapping; a read-only edit inserts nothing.
  if (edit_->isReadOnly()) return;
  // Insertion replaces the selection; the edit's own rules (MaxLength) hold.
  QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
  (void)e;
  base(&typed);
}

bool TCustomEdit::HandleEvent(QEvent* e, const BaseHandler& base) {
  switch (e->type()) {
    case QEvent::ContextMenu: {
      auto* ce = static_cast<QContextMenuEvent*>(e);
      // The menu is freed when it closes (WA_DeleteOnClose). Actions it does not recognise keep
      // Qt's own behaviour.
      QMenu* menu = edit_->createStandardContextMenu();
      menu->setAttribute(Qt::WA_DeleteOnClose);
      for (QAction* a : menu->actions()) {
        const TEditMenuAction action = EditMenuActionOf(a);
        if (action == TEditMenuAction::None) continue;
        // Qt's own handlers for this action are removed first, so only the control's method runs.
        // guard turns the action into a no-op if the edit has been destroyed by the time it fires.
        QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
        QPointer<QLineEdit> guard = edit_;
        QObject::connect(a, &QAction::triggered, edit_, [this, guard, action] {
          if (!guard) return;
          Protect(this, [this, action] {
            switch (action) {
              case TEditMenuAction::Undo: UndoEdit(); break;
              case TEditMenuAction::Cut: Cut(); break;
              case TEditMenuAction::Paste: Paste(); break;
              default: DeleteSelection(); break;
            }
          });
        });
      }
      // popup does not block; returning true keeps the event from reaching the base handler.
      menu->popup(ce->globalPos());
      return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
      auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() == Qt::MiddleButton) {
        // The middle button's paste is one more route to Paste.
        if (e->type() == QEvent::MouseButtonRelease) Paste();
        return true;
      }
      return TWinControl::HandleEvent(e, base);
    }
    default: return TWinControl::HandleEvent(e, base);
  }
}

const TPropTable& TCustomEdit::ClassPublished() {
  // Built once on first call; a function-local static is initialised only once even with threads.
  // The MaxLength setter uses std::stoi, which throws on text that is not a number.
  static const TPropTable table = [] {
    TPropTable t("TCustomEdit", &TWinControl::ClassPublished());
    t.Add({"MaxLength", "int", "0",
           [](const TComponent& c) { return std::to_string(static_cast<const TCustomEdit&>(c).MaxLength()); },
           [](TComponent& c, const std::string& v) { static_cast<TCustomEdit&>(c).SetMaxLength(std::stoi(v)); }});
    t.Add({"ReadOnly", "bool", "false",
           [](const TComponent& c) { return static_cast<const TCustomEdit&>(c).ReadOnly() ? "true" : "false"; },
           [](TComponent& c, const std::string& v) { static_cast<TCustomEdit&>(c).SetReadOnly(v == "true"); }});
    t.Add({"Text", "string", "", [](const TComponent& c) { return static_cast<const TCustomEdit&>(c).Text(); },
           [](TComponent& c, const std::string& v) { static_cast<TCustomEdit&>(c).SetTextProp(v); }});
    return t;
  }();
  return table;
}

// ---------------------------------------------------------------- TButton

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
  button_ = new Bridge<QPushButton>(this);
  SetWidget(button_);
  SetTabStop(true);
  ControlStyle &= ~csClickEvents;  // the button's own clicked signal makes Click
  SetBounds(0, 0, 75, 25);
  QObject::connect(button_, &QPushButton::clicked, button_, [this] {
    if (!Destroying()) Protect(this, [this] { Click(); });
  });
}

std::string TButton::GetText() const { return button_->text().toStdString(); }
void TButton::SetText(const std::string& s) { button_->setText(Q(s)); }
bool TButton::Default() const { return button_->isDefault(); }
void TButton::SetDefault(bool v) { button_->setDefault(v); }

void TButton::Click() {
  // The modal result goes to the parent form before TWinControl::Click, and so before OnClick
  // runs; mrNone leaves the form untouched.
  if (ModalResult != mrNone)
    if (TCustomForm* f = GetParentForm(this)) f->SetModalResult(ModalResult);
  TWinControl::Click();
}

TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner), glyph_(std::make_unique<TBitmap>()) {
  // Any change to the glyph rebuilds the button's icon.
  glyph_->OnChange = [this](TObject*) { UpdateIcon(); };
}

void TBitBtn::SetGlyph(const TBitmap& b) { glyph_->Assign(b); }

void TBitBtn::SetNumGlyphs(int n) {
  // Kept within 1 to 4; the glyph is cut into that many equal cells and only the first becomes the
  // icon.
  numGlyphs_ = std::clamp(n, 1, 4);
  UpdateIcon();
}

void TBitBtn::SetKind(TBitBtnKind k) {
  kind_ = k;
  static const struct {
    TBitBtnKind kind;
    const char* caption;
    TModalResult result;
  } kinds[] = {{bkOK, "OK", mrOk},          {bkCancel, "Cancel", mrCancel}, {bkYes, "&Yes", mrYes},
               {bkNo, "&No", mrNo},         {bkAbort, "Abort", mrAbort},    {bkRetry, "&Retry", mrRetry},
               {bkIgnore, "&Ignore", mrIgnore}, {bkAll, "&All", mrAll},     {bkClose, "&Close", mrNone},
               {bkHelp, "&Help", mrNone}};
  for (const auto& d : kinds)
    if (d.kind == k) {
      // A caption is only filled in when empty. ModalResult is always replaced, and bkClose and
      // bkHelp set mrNone.
      if (Caption().empty()) SetCaption(d.caption);
      ModalResult = d.result;
    }
  // The OK kind is the dialog's default button, the Cancel kind its cancel button.
  if (k == bkOK) SetDefault(true);
  if (k == bkCancel) Cancel = true;
}

void TBitBtn::UpdateIcon() {
  if (glyph_->Empty()) {
    Button()->setIcon(QIcon());
    return;
  }
  // Example: a 64-pixel-wide glyph with 4 glyphs gives a 16-pixel cell, columns 0 to 15.
  const int cell = glyph_->Width() / numGlyphs_;
  QImage image = glyph_->Image().copy(0, 0, cell, glyph_->Height()).convertToFormat(QImage::Format_ARGB32);
  // Colours are compared on RGB only; each matching pixel becomes 0, fully transparent black.
  const QRgb key = gdi::ToQColor(ColorToRGB(glyph_->TransparentColor())).rgb() & 0xFFFFFF;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == key) image.setPixel(x, y, 0);
  Button()->setIcon(QIcon(QPixmap::fromImage(image)));
  Button()->setIconSize(image.size());
}

// ---------------------------------------------------------------- TCheckBox

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner) {
  box_ = new Bridge<QCheckBox>(this);
  SetWidget(box_);
  SetTabStop(true);
  ControlStyle &= ~csClickEvents;
  SetBounds(0, 0, 97, 17);
  QObject::connect(box_, &QCheckBox::clicked, box_, [this] {
    // SetChecked raises Click itself, so this signal path is held off while it sets the box.
    if (!Destroying() && !settingChecked_) Protect(this, [this] { Click(); });
  });
}

bool TCheckBox::Checked() const { return box_->isChecked(); }

void TCheckBox::SetChecked(bool v) {
  // Setting the same value raises no Click; Click fires only on a real change.
  if (v == Checked()) return;
  settingChecked_ = true;
  box_->setChecked(v);
  settingChecked_ = false;
  Click();
  Invalidate();
}

TCheckBoxState TCheckBox::State() const {
  switch (box_->checkState()) {
    case Qt::Checked: return cbChecked;
    case Qt::PartiallyChecked: return cbGrayed;
    default: return cbUnchecked;
  }
}

void TCheckBox::SetAlignment(TAlignment a) {
  alignment_ = a;
  // Left-justified caption: the box sits at the right.
  box_->setLayoutDirection(a == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
  Invalidate();
}

std::string TCheckBox::GetText() const { return box_->text().toStdString(); }
void TCheckBox::SetText(const std::string& s) { box_->setText(Q(s)); }

// ---------------------------------------------------------------- TLabel

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  // A label has no Qt widget, so its clicks come from the generic mouse path.
  ControlStyle |= csClickEvents;
  SetBounds(0, 0, 65, 13);
}

unsigned TLabel::DrawFlags() const {
  // DT_NOCLIP is always set; left alignment adds no flag.
  unsigned f = gdi::DT_NOCLIP;
  if (Alignment == taCenter) f |= gdi::DT_CENTER;
  if (Alignment == taRightJustify) f |= gdi::DT_RIGHT;
  if (WordWrap) f |= gdi::DT_WORDBREAK;
  if (!ShowAccelChar) f |= gdi::DT_NOPREFIX;
  return f;
}

void TLabel::SetAutoSize(bool v) {
  autoSize_ = v;
  AdjustBounds();
}

void TLabel::AdjustBounds() {
  if (!autoSize_) return;
  gdi::MetafileDc measure;
  measure.SelectObject(Font()->Handle());
  // Width 0 measures the caption on one line. With WordWrap the current width is kept and only the
  // height follows the text.
  TRect r{0, 0, WordWrap ? Width() : 0, 0};
  // An empty caption is measured as a space, so the label keeps one line's height; without
  // ShowAccelChar it stays empty.
  const std::string text = Caption().empty() && ShowAccelChar ? std::string(" ") : Caption();
  measure.DrawText(text, r, DrawFlags() | gdi::DT_CALCRECT);
  int left = Left();
  // A right-justified label keeps its right edge: Left 10 and Width 100, shrinking to 60, moves
  // Left to 50.
  if (Alignment == taRightJustify) left += Width() - r.Width();
  SetBounds(left, Top(), r.Width(), r.Height());
}

void TLabel::Paint() {
  TCanvas& c = *Canvas();
  if (!Transparent) {
    c.Brush->Color = Color();
    c.Brush->Style = bsSolid;
    c.FillRect(ClientRect());
  }
  c.Brush->Style = bsClear;
  c.Font->Assign(*Font());
  if (!Enabled()) c.Font->SetColor(clGrayText);
  gdi::Dc* dc = c.Handle();
  dc->SelectObject(c.Font->Handle());
  dc->SetTextColor(ColorToRGB(c.Font->Color()));
  dc->SetBkMode(gdi::TRANSPARENT);
  TRect r = ClientRect();
  if (Layout != tlTop) {
    TRect calc = r;
    dc->DrawText(Caption(), calc, DrawFlags() | gdi::DT_CALCRECT);
    const int h = calc.Height();
    // Example: a client height of 40 and a text height of 13 put the top at 13 for tlCenter and at
    // 27 otherwise.
    r.Top = Layout == tlCenter ? (r.Height() - h) / 2 : r.Height() - h;
  }
  dc->DrawText(Caption(), r, DrawFlags());
}

void TLabel::CMTextChanged() {
  // Text and font changes both measure again before repainting, since either can change the auto
  // size.
  AdjustBounds();
  Invalidate();
}

void TLabel::CMFontChanged() {
  AdjustBounds();
  Invalidate();
}

// ---------------------------------------------------------------- TComboBox

class ComboWidget : public Bridge<QComboBox> {
 public:
  explicit ComboWidget(TComboBox* owner) : Bridge<QComboBox>(owner), owner_(owner) {}
  void showPopup() override {
    // OnDropDown runs before Qt opens the list, so a handler can still change the items.
    if (control_) Protect(owner_, [this] { owner_->DropDown(); });
    Bridge<QComboBox>::showPopup();
  }

 private:
  TComboBox* owner_;
};

TComboBox::TComboBox(TComponent* AOwner) : TWinControl(AOwner) {
  combo_ = new ComboWidget(this);
  // A new box is editable, matching the csDropDown and csSimple styles.
  combo_->setEditable(true);
  combo_->setInsertPolicy(QComboBox::NoInsert);
  SetWidget(combo_);
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 145, 21);
  // Every change to items_ rebuilds the whole Qt list.
  items_.OnChange = [this] { SyncItems(); };
  // activated comes only from a user's pick; it raises Select (OnSelect, then Click) and then
  // Change.
  QObject::connect(combo_, qOverload<int>(&QComboBox::activated), combo_, [this](int) {
    if (Destroying()) return;
    Protect(this, [this] {
      Select();
      Change();
    });
  });
  QObject::connect(combo_, &QComboBox::editTextChanged, combo_, [this](const QString&) {
    // Only user edits count: isModified is set by typing, and syncing_ covers text set from code.
    if (!Destroying() && !syncing_ && combo_->isEditable() && combo_->lineEdit() && combo_->lineEdit()->isModified())
      Protect(this, [this] { Change(); });
  });
}

// Cleared so that items_ being torn down afterwards does not rebuild the combo.
TComboBox::~TComboBox() { items_.OnChange = nullptr; }

void TComboBox::SyncItems() {
  // Clearing and refilling would emit edit-text signals; syncing_ keeps them from raising Change.
  syncing_ = true;
  const QString text = combo_->currentText();
  const int index = combo_->currentIndex();
  combo_->clear();
  for (int i = 0; i < items_.Count(); ++i) combo_->addItem(Q(items_[i]));
  // List styles keep the old index only while it still exists: index 5 with 3 items left becomes
  // -1. Editable styles keep the typed text instead.
  if (style_ == csDropDownList || style_ == csOwnerDrawFixed)
    combo_->setCurrentIndex(index < combo_->count() ? index : -1);
  else
    combo_->setEditText(text);
  syncing_ = false;
}

int TComboBox::ItemIndex() const {
  // In an editable box, text typed away from the current item makes the index -1.
  if (combo_->isEditable() && combo_->currentIndex() >= 0 &&
      combo_->currentText() != combo_->itemText(combo_->currentIndex()))
    return -1;
  return combo_->currentIndex();
}

void TComboBox::SetItemIndex(int i) {
  syncing_ = true;
  // An out-of-range index clears both the selection and the edit text.
  combo_->setCurrentIndex(i >= 0 && i < combo_->count() ? i : -1);
  if (combo_->isEditable()) combo_->setEditText(i >= 0 && i < combo_->count() ? combo_->itemText(i) : QString());
  syncing_ = false;
}

void TComboBox::SetStyle(TComboBoxStyle s) {
  style_ = s;
  // Only csDropDown and csSimple are editable; the other styles choose from the list.
  combo_->setEditable(s == csDropDown || s == csSimple);
}

bool TComboBox::DroppedDown() const { return combo_->view() && combo_->view()->isVisible(); }

void TComboBox::SetDroppedDown(bool v) {
  if (v)
    combo_->showPopup();
  else
    combo_->hidePopup();
}

int TComboBox::SelStart() const {
  QLineEdit* e = combo_->lineEdit();
  return e ? (e->hasSelectedText() ? e->selectionStart() : e->cursorPosition()) : 0;
}
void TComboBox::SetSelStart(int v) {
  if (QLineEdit* e = combo_->lineEdit()) e->setCursorPosition(v);
}
int TComboBox::SelLength() const {
  QLineEdit* e = combo_->lineEdit();
  return e && e->hasSelectedText() ? static_cast<int>(e->selectionLength()) : 0;
}
void TComboBox::SetSelLength(int v) {
  if (QLineEdit* e = combo_->lineEdit()) e->setSelection(SelStart(), v);
}

std::string TComboBox::GetText() const { return combo_->currentText().toStdString(); }

void TComboBox::SetText(const std::string& s) {
  syncing_ = true;
  if (combo_->isEditable()) {
    combo_->setEditText(Q(s));
  } else {
    // findText answers -1 for text that is not in the list, which clears the selection.
    combo_->setCurrentIndex(combo_->findText(Q(s)));
  }
  syncing_ = false;
  // Change is raised on every call, whether or not the text differed, after syncing_ has been
  // reset.
  Protect(this, [this] { Change(); });
}

void TComboBox::ApplyColor() {
  TWinControl::ApplyColor();
  // The edit part and the list window take the colour alike.
  SetRole(combo_, QPalette::Base, Color());
  if (combo_->lineEdit()) SetRole(combo_->lineEdit(), QPalette::Base, Color());
  if (combo_->view()) SetRole(combo_->view(), QPalette::Base, Color());
}

void TComboBox::DropDown() {
  if (OnDropDown) OnDropDown(this);
}
void TComboBox::Change() {
  if (OnChange) OnChange(this);
}
void TComboBox::Select() {
  if (OnSelect) OnSelect(this);
  Click();
}

// ---------------------------------------------------------------- TListBox

TListBox::TListBox(TComponent* AOwner) : TWinControl(AOwner) {
  list_ = new ScrollBridge<QListWidget>(this);
  list_->setFrameShape(QFrame::NoFrame);
  // With scrolling by item, the vertical bar's value is an item index, which TopIndex relies on.
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  list_->setUniformItemSizes(true);
  // The delegate is parented to the list, so Qt deletes it with the list.
  list_->setItemDelegate(new ItemHeightDelegate(*this, list_));
  SetWidget(list_);
  SetBorderStyle(bsSingle);
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 121, 97);
  items_.OnChange = [this] { SyncItems(); };
  ControlStyle &= ~csClickEvents;
  QObject::connect(list_, &QListWidget::itemClicked, list_, [this](QListWidgetItem*) {
    if (!Destroying()) Protect(this, [this] { Click(); });
  });
}

void TListBox::SyncItems() {
  const int index = list_->currentRow();
  list_->clear();
  for (int i = 0; i < items_.Count(); ++i) list_->addItem(Q(items_[i]));
  // The old row is restored only if it is still in range. A row of -1 also passes, leaving no
  // selection.
  if (index < list_->count()) list_->setCurrentRow(index);
}

int TListBox::ItemIndex() const { return list_->currentRow(); }
void TListBox::SetItemIndex(int i) { list_->setCurrentRow(i >= 0 && i < list_->count() ? i : -1); }
// An item height of 0 means the font's line height.
int TListBox::ItemHeight() const { return itemHeight_ > 0 ? itemHeight_ : list_->fontMetrics().height(); }

void TListBox::SetItemHeight(int Value) {
  if (Value <= 0 || Value == itemHeight_) return;
  itemHeight_ = Value;
  // Relayout makes the delegate's new height take effect; zero, negative and unchanged values are
  // ignored.
  list_->doItemsLayout();
}

// The list scrolls by whole items, so the scroll position is the top item.
int TListBox::TopIndex() const {
  // The layout is forced first so the bar's range reflects the current items.
  list_->doItemsLayout();
  return list_->verticalScrollBar()->value();
}

void TListBox::SetTopIndex(int Value) {
  if (list_->count() == 0) return;
  list_->doItemsLayout();
  // Clamped to a valid item; the scroll bar then clamps again to its own maximum.
  list_->verticalScrollBar()->setValue(std::clamp(Value, 0, list_->count() - 1));
}

void TListBox::ApplyColor() {
  TWinControl::ApplyColor();
  SetRole(list_, QPalette::Base, Color());
}

// ---------------------------------------------------------------- TMemo

TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner) {
  memo_ = new ScrollBridge<QPlainTextEdit>(this);
  memo_->setFrameShape(QFrame::NoFrame);
  SetWidget(memo_);
  SetBorderStyle(bsSingle);
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 185, 89);
  // Lines are joined with "\n" and no trailing newline. syncing_ stops the reload inside Lines()
  // from writing the text back.
  lines_.OnChange = [this] {
    if (syncing_) return;
    syncing_ = true;
    std::string text;
    for (int i = 0; i < lines_.Count(); ++i) text += (i ? "\n" : "") + lines_[i];
    memo_->setPlainText(Q(text));
    syncing_ = false;
  };
  QObject::connect(memo_, &QPlainTextEdit::textChanged, memo_, [this] {
    if (!Destroying()) Protect(this, [this] { Change(); });
  });
}

sys::TStringList& TMemo::Lines() {
  // Each call reloads lines_ from the widget, so edits typed since the last call are seen. Inside
  // the OnChange above it is skipped.
  if (!syncing_) {
    syncing_ = true;
    lines_.SetText(memo_->toPlainText().toStdString());
    syncing_ = false;
  }
  return lines_;
}

bool TMemo::ReadOnly() const { return memo_->isReadOnly(); }
void TMemo::SetReadOnly(bool v) { memo_->setReadOnly(v); }
bool TMemo::WordWrap() const { return memo_->lineWrapMode() != QPlainTextEdit::NoWrap; }
// Wrapping follows the widget's width.
void TMemo::SetWordWrap(bool v) { memo_->setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap); }
void TMemo::Change() {
  if (OnChange) OnChange(this);
}
std::string TMemo::GetText() const { return memo_->toPlainText().toStdString(); }
void TMemo::SetText(const std::string& s) {
  // Unchanged text is not set again, so no textChanged or Change fires.
  if (Q(s) != memo_->toPlainText()) memo_->setPlainText(Q(s));
}
void TMemo::ApplyColor() {
  TWinControl::ApplyColor();
  SetRole(memo_, QPalette::Base, Color());
}

// ---------------------------------------------------------------- TScrollBar

TScrollBar::TScrollBar(TComponent* AOwner) : TWinControl(AOwner) {
  bar_ = new Bridge<QScrollBar>(this, Qt::Horizontal);
  SetWidget(bar_);
  SetBounds(0, 0, 121, 17);
  bar_->setRange(0, 100);
  // valueChanged fires for values set from code too, so SetPosition and SetParams raise OnChange.
  QObject::connect(bar_, &QScrollBar::valueChanged, bar_, [this](int) {
    if (!Destroying()) Protect(this, [this] {
        if (OnChange) OnChange(this);
      });
  });
  QObject::connect(bar_, &QScrollBar::actionTriggered, bar_, [this](int action) {
    if (Destroying() || !OnScroll) return;
    // Any action not listed is reported as scPosition.
    TScrollCode code = scPosition;
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: code = scLineUp; break;
      case QAbstractSlider::SliderSingleStepAdd: code = scLineDown; break;
      case QAbstractSlider::SliderPageStepSub: code = scPageUp; break;
      case QAbstractSlider::SliderPageStepAdd: code = scPageDown; break;
      case QAbstractSlider::SliderToMinimum: code = scTop; break;
      case QAbstractSlider::SliderToMaximum: code = scBottom; break;
      case QAbstractSlider::SliderMove: code = scTrack; break;
      default: break;
    }
    int pos = bar_->sliderPosition();
    Protect(this, [&] { OnScroll(this, code, pos); });
    // The handler gets pos by reference; whatever it leaves there becomes the slider's position.
    bar_->setSliderPosition(pos);
  });
}

TScrollBarKind TScrollBar::Kind() const { return bar_->orientation() == Qt::Horizontal ? sbHorizontal : sbVertical; }
void TScrollBar::SetKind(TScrollBarKind k) {
  if (k == Kind()) return;
  bar_->setOrientation(k == sbHorizontal ? Qt::Horizontal : Qt::Vertical);
  // The bar turns on the spot: its width and height change places, so a new
  // bar of 121 x 17 made vertical stands 17 wide and 121 high.
  SetBounds(Left(), Top(), Height(), Width());
}
int TScrollBar::Min() const { return bar_->minimum(); }
// Qt's maximum excludes the page. Example: page 10 and Qt maximum 91 give Max 100.
int TScrollBar::Max() const { return bar_->maximum() + bar_->pageStep() - 1; }
int TScrollBar::Position() const { return bar_->value(); }
int TScrollBar::PageSize() const { return bar_->pageStep(); }
void TScrollBar::SetParams(int position, int min, int max) {
  // Example: page 10 and max 100 give Qt the range 0 to 91. A max below min collapses the range to
  // min.
  bar_->setRange(min, std::max(min, max - std::max(0, bar_->pageStep() - 1)));
  bar_->setValue(position);
}
void TScrollBar::SetPosition(int p) { bar_->setValue(p); }
void TScrollBar::SetPageSize(int p) {
  // Max is read before the page changes and set again afterwards, so it survives the new page; the
  // page is at least 1.
  const int max = Max();
  bar_->setPageStep(std::max(1, p));
  SetParams(Position(), Min(), max);
}

// ---------------------------------------------------------------- published tables

const TPropTable& TButton::ClassPublished() {
  static const TPropTable table = [] {
    TPropTable t("TButton", &TWinControl::ClassPublished());
    t.Add(BoolProp<TButton>("Default", false, &TButton::Default, &TButton::SetDefault));
    t.Add(IntProp<TButton>("ModalResult", "TModalResult", "0", &TButton::GetModalResult, &TButton::SetModalResult));
    return t;
  }();
  return table;
}

const TPropTable& TCheckBox::ClassPublished() {
  static const TPropTable table = [] {
    TPropTable t("TCheckBox", &TWinControl::ClassPublished());
    t.Add(IntProp<TCheckBox>("Alignment", "TAlignment", "1", &TCheckBox::Alignment, &TCheckBox::SetAlignment));
    t.Add(BoolProp<TCheckBox>("Checked", false, &TCheckBox::Checked, &TCheckBox::SetChecked));
    return t;
  }();
  return table;
}

const TPropTable& TLabel::ClassPublished() {
  static const TPropTable table = [] {
    // A label is a graphic control, so its table chains to TControl's rather than TWinControl's.
    TPropTable t("TLabel", &TControl::ClassPublished());
    t.Add(BoolProp<TLabel>("AutoSize", true, &TLabel::AutoSize, &TLabel::SetAutoSize));
    t.Add(BoolProp<TLabel>("Transparent", false, &TLabel::GetTransparent, &TLabel::SetTransparent));
    t.Add(BoolProp<TLabel>("WordWrap", false, &TLabel::GetWordWrap, &TLabel::SetWordWrap));
    return t;
  }();
  return table;
}

const TPropTable& TComboBox::ClassPublished() {
  static const TPropTable table = [] {
    TPropTable t("TComboBox", &TWinControl::ClassPublished());
    t.Add(IntProp<TComboBox>("Style", "TComboBoxStyle", "0", &TComboBox::Style, &TComboBox::SetStyle));
    t.Add(IntProp<TComboBox>("ItemIndex", "int", "-1", &TComboBox::ItemIndex, &TComboBox::SetItemIndex));
    t.Add(TextProp<TComboBox>("Text", "", &TComboBox::Text, &TComboBox::SetTextProp));
    return t;
  }();
  return table;
}

}  // namespace vcl
