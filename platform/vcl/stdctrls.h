#pragma once
// The standard controls: edit, combo box, list box, memo, buttons, check
// box, label and scroll bar, each a thin class over its Qt widget.

#include <QComboBox>
#include <QLineEdit>

#include <memory>
#include <string>

#include "platform/base/string_list.h"
#include "platform/vcl/controls.h"

class QPushButton;
class QCheckBox;
class QListWidget;
class QPlainTextEdit;
class QScrollBar;

class QAction;

namespace vcl {

// Whether an action of a standard context menu is its Paste.
bool IsPasteAction(const QAction* a);

// The edit actions of a standard context menu that change the text.
enum class TEditMenuAction { None, Undo, Cut, Paste, Delete };
TEditMenuAction EditMenuActionOf(const QAction* a);

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

// The edit: the class library's two-stage key model, and one Paste hook that
// every paste route reaches (Ctrl+V, Shift+Insert, the context menu, the
// middle button, PasteFromClipboard); likewise one hook each for cut, delete
// and undo, which the context menu and the public calls reach.
class TCustomEdit : public TWinControl {
 public:
  explicit TCustomEdit(TComponent* AOwner);
  QLineEdit* Edit() const { return edit_; }

  int SelStart() const;
  void SetSelStart(int v);
  int SelLength() const;
  void SetSelLength(int v);
  std::string SelText() const;
  void SetSelText(const std::string& s);
  void SelectAll();
  // As WM_CLEAR: goes through DeleteSelection.
  void ClearSelection() { DeleteSelection(); }
  void Clear() { SetText(""); }
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int v);
  bool ReadOnly() const;
  void SetReadOnly(bool v);
  TEditCharCase CharCase() const { return charCase_; }
  void SetCharCase(TEditCharCase v);
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char c);
  bool AutoSelect = true;
  bool Modified() const;
  void SetModified(bool v);
  // EM_SETMARGINS: text margins in pixels (-1 leaves one unchanged).
  void SetMargins(int left, int right);
  int RightMargin() const { return rightMargin_; }

  void CopyToClipboard();
  // As WM_CUT: goes through Cut.
  void CutToClipboard() { Cut(); }
  // As WM_PASTE: goes through Paste.
  void PasteFromClipboard() { Paste(); }
  // As WM_UNDO: goes through UndoEdit.
  void Undo() { UndoEdit(); }

  intptr_t Perform(unsigned Msg, intptr_t WParam, intptr_t LParam) override;

  TNotifyEvent OnChange;

  static const TPropTable& ClassPublished();
  const TPropTable& Published() const override { return ClassPublished(); }

 protected:
  // WM_PASTE: the base inserts the clipboard's text at the caret.
  virtual void Paste();
  // WM_CUT: the base moves the selection to the clipboard.
  virtual void Cut();
  // WM_CLEAR (the menu's Delete): the base deletes the selection.
  virtual void DeleteSelection();
  // WM_UNDO: the base undoes the last change.
  virtual void UndoEdit();
  // The text changed (by the user or by code); fires OnChange.
  virtual void Change();

  std::string GetText() const override;
  void SetText(const std::string& s) override;
  void ApplyColor() override;
  void DefaultKeyAction(QKeyEvent* e, const BaseHandler& base) override;
  void DefaultCharAction(WideChar Key, QKeyEvent* e, const BaseHandler& base) override;
  bool HandleEvent(QEvent* e, const BaseHandler& base) override;

 private:
  QLineEdit* edit_;
  int maxLength_ = 0;
  int leftMargin_ = 0, rightMargin_ = 0;
  TEditCharCase charCase_ = ecNormal;
  char passwordChar_ = 0;
};

class TEdit : public TCustomEdit {
 public:
  using TCustomEdit::TCustomEdit;
};

// An edit with an input mask; the mask is kept for the caller.
class TMaskEdit : public TCustomEdit {
 public:
  using TCustomEdit::TCustomEdit;
  std::string EditMask;
};

class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* AOwner);
  TModalResult ModalResult = mrNone;
  bool Default() const;
  void SetDefault(bool v);
  // As a click by the user (a dialog key, an accelerator).
  void PerformClick() { Click(); }
  TModalResult GetModalResult() const { return ModalResult; }
  void SetModalResult(TModalResult v) { ModalResult = v; }
  static const TPropTable& ClassPublished();
  const TPropTable& Published() const override { return ClassPublished(); }
  bool Cancel = false;
  QPushButton* Button() const { return button_; }

 protected:
  void Click() override;
  std::string GetText() const override;
  void SetText(const std::string& s) override;

 private:
  QPushButton* button_;
};

enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };
enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

class TBitBtn : public TButton {
 public:
  explicit TBitBtn(TComponent* AOwner);
  TBitmap* Glyph() const { return glyph_.get(); }
  void SetGlyph(const TBitmap& b);
  int NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(int n);
  TBitBtnKind Kind() const { return kind_; }
  void SetKind(TBitBtnKind k);
  TButtonLayout Layout = blGlyphLeft;
  int Spacing = 4;
  int Margin = -1;

 private:
  void UpdateIcon();
  std::unique_ptr<TBitmap> glyph_;
  int numGlyphs_ = 1;
  TBitBtnKind kind_ = bkCustom;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public TWinControl {
 public:
  explicit TCheckBox(TComponent* AOwner);
  bool Checked() const;
  // Setting a new value fires OnClick, as the class library does.
  virtual void SetChecked(bool v);
  TCheckBoxState State() const;
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  QCheckBox* Box() const { return box_; }
  static const TPropTable& ClassPublished();
  const TPropTable& Published() const override { return ClassPublished(); }

 protected:
  std::string GetText() const override;
  void SetText(const std::string& s) override;

 private:
  QCheckBox* box_;
  TAlignment alignment_ = taRightJustify;
  bool settingChecked_ = false;
};

enum TTextLayout { tlTop, tlCenter, tlBottom };

// A label: a graphic control that draws its caption; AutoSize fits the
// bounds to the text.
class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* AOwner);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  TAlignment Alignment = taLeftJustify;
  TTextLayout Layout = tlTop;
  bool WordWrap = false;
  bool Transparent = false;
  bool ShowAccelChar = true;
  TWinControl* FocusControl = nullptr;
  // Fits the size to the caption (when AutoSize).
  virtual void AdjustBounds();
  bool GetWordWrap() const { return WordWrap; }
  void SetWordWrap(bool v) {
    WordWrap = v;
    AdjustBounds();
  }
  bool GetTransparent() const { return Transparent; }
  void SetTransparent(bool v) {
    Transparent = v;
    Invalidate();
  }
  static const TPropTable& ClassPublished();
  const TPropTable& Published() const override { return ClassPublished(); }

 protected:
  void Paint() override;
  void CMTextChanged() override;
  void CMFontChanged() override;
  unsigned DrawFlags() const;

 private:
  bool autoSize_ = true;
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TComboBox : public TWinControl {
 public:
  explicit TComboBox(TComponent* AOwner);
  ~TComboBox() override;
  sys::TStringList& Items() { return items_; }
  int ItemIndex() const;
  void SetItemIndex(int i);
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle s);
  bool DroppedDown() const;
  void SetDroppedDown(bool v);
  int DropDownCount = 8;
  QComboBox* Combo() const { return combo_; }
  static const TPropTable& ClassPublished();
  const TPropTable& Published() const override { return ClassPublished(); }
  int SelStart() const;
  void SetSelStart(int v);
  int SelLength() const;
  void SetSelLength(int v);

  TNotifyEvent OnChange;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnSelect;

 protected:
  // Before the list shows: fires OnDropDown.
  virtual void DropDown();
  virtual void Change();
  virtual void Select();
  std::string GetText() const override;
  void SetText(const std::string& s) override;
  void ApplyColor() override;

 private:
  friend class ComboWidget;
  void SyncItems();
  QComboBox* combo_;
  sys::TStringList items_;
  TComboBoxStyle style_ = csDropDown;
  bool syncing_ = false;
};

class TListBox : public TWinControl {
 public:
  explicit TListBox(TComponent* AOwner);
  sys::TStringList& Items() { return items_; }
  int ItemIndex() const;
  void SetItemIndex(int i);
  // The height of every row: the font's height until set to a positive
  // value (other values are ignored).
  int ItemHeight() const;
  void SetItemHeight(int Value);
  // The first item shown at the top; setting it scrolls as far towards the
  // item as the list allows (0 when the list is empty).
  int TopIndex() const;
  void SetTopIndex(int Value);
  QListWidget* List() const { return list_; }

 protected:
  void ApplyColor() override;

 private:
  void SyncItems();
  QListWidget* list_;
  sys::TStringList items_;
  int itemHeight_ = 0;  // 0: the font's height
};

class TMemo : public TWinControl {
 public:
  explicit TMemo(TComponent* AOwner);
  // The lines as a list; changes to the list reach the memo.
  sys::TStringList& Lines();
  bool ReadOnly() const;
  void SetReadOnly(bool v);
  bool WordWrap() const;
  void SetWordWrap(bool v);
  QPlainTextEdit* Memo() const { return memo_; }
  TNotifyEvent OnChange;

 protected:
  bool WantsAllKeys() const override { return true; }
  virtual void Change();
  std::string GetText() const override;
  void SetText(const std::string& s) override;
  void ApplyColor() override;

 private:
  QPlainTextEdit* memo_;
  sys::TStringList lines_;
  bool syncing_ = false;
};

enum TScrollBarKind { sbHorizontal, sbVertical };
enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };

class TScrollBar : public TWinControl {
 public:
  explicit TScrollBar(TComponent* AOwner);
  TScrollBarKind Kind() const;
  void SetKind(TScrollBarKind k);
  int Min() const;
  int Max() const;
  int Position() const;
  int PageSize() const;
  void SetParams(int position, int min, int max);
  void SetPosition(int p);
  void SetPageSize(int p);
  int SmallChange = 1;
  int LargeChange = 1;
  TNotifyEvent OnChange;
  std::function<void(TObject* Sender, TScrollCode Code, int& Pos)> OnScroll;

 private:
  QScrollBar* bar_;
};

}  // namespace vcl
