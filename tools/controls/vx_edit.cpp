/*
 * Implements TVXEdit, an edit that filters each typed or pasted key by its character type and
 * looks up items held in seven parallel string lists. In money mode it reports its text without
 * thousands separators. Each key passes through FilterState, a copy of the text, selection and
 * rules with separators removed, into FilterEditKey. Paste pushes the clipboard text through
 * TypeThrough on the same kind of copy and undoes itself when the text is rejected. Enter and exit
 * match the typed key against the key list and show that item's text, and losing focus turns
 * numeric text that will not convert into 0. An optional speed button at the right edge raises
 * OnButtonClick, and ClassPublished lists the properties stored by name.
 */
#include "tools/controls/vx_edit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

#include <algorithm>
#include <functional>

#include "platform/base/exception.h"
#include "platform/base/numbers.h"
#include "platform/base/text.h"
#include "platform/vcl/forms.h"
#include "tools/controls/control_pictures.h"

using namespace vcl;

namespace {

// Index in the text with the "," removed of a position in the raw text.
int StrippedIndex(const QString& raw, int pos) {
  // Counts the non-comma characters before pos. For raw "1,234" and pos 3, just after the "2", the
  // result is 2; a pos past the end stops at raw's size.
  int n = 0;
  for (int i = 0; i < pos && i < raw.size(); ++i)
    if (raw[i] != QLatin1Char(',')) ++n;
  return n;
}

}  // namespace

TVXEdit::TVXEdit(TComponent* AOwner) : FlatLookControl(AOwner) {
  EnsureControlPictures();
  // Owned by the edit; it stays hidden and without a parent until SetButtonVisible(true).
  button_ = new TSpeedButton(this);
  button_->SetVisible(false);
  // Forwards to ButtonClick, which raises OnButtonClick with the edit as sender.
  button_->OnClick = [this](TObject*) { ButtonClick(this); };
  button_->SetCursor(crHandPoint);
  button_->SetBounds(0, -1, 21, button_->Height());
  button_->SetEnabled(Enabled());
  button_->SetFlat(true);
  button_->SetTransparent(true);
  TBitmap glyph;
  LoadButtonBitmap(&glyph);
  button_->SetGlyph(glyph);
  // Places the button against the current width; Resize repeats this.
  PlaceButton();
}

TVXEdit::~TVXEdit() { BeginDestroy(); }

// A MaxLength of 0 keeps v. Otherwise, decimals that would reach MaxLength with one more character
// become 0: with MaxLength 5, 4 becomes 0 and 3 stays 3.
void TVXEdit::SetDigLen(int v) { digLen_ = (MaxLength() != 0 && v + 1 >= MaxLength()) ? 0 : v; }

void TVXEdit::SetCharType(int t) {
  charType_ = t;
  ApplyCharType(t, isCurrency_, ValidChar, defaultValue_);
}

void TVXEdit::SetDefaultValue(const std::string& v) {
  bool ok = true;
  // The default must parse as the current type's number: an integer for the sign-limited and
  // integer types, a float for the two float types. Any other type only has to lie within
  // ctNormal..ctSelfDefine. On failure it throws and the old default stays.
  switch (charType_) {
    case ctPlus:
    case ctNegative:
    case ctInteger: {
      int n;
      ok = sys::TryStrToInt(v, n);
      break;
    }
    case ctPlusFloat:
    case ctNegativeFloat: {
      double d;
      ok = sys::TryStrToFloat(v, d);
      break;
    }
    default: ok = charType_ >= ctNormal && charType_ <= ctSelfDefine; break;
  }
  if (!ok) throw sys::Exception("数据类型不正确");
  defaultValue_ = v;
}

std::string TVXEdit::GetVxEditText() const {
  const std::string raw = RawText();
  // An empty edit reports the default value instead of an empty string.
  if (raw.empty()) return defaultValue_;
  return MoneyMode() ? StripThousands(raw) : raw;
}

void TVXEdit::SetVxEditText(const std::string& value) {
  std::string v = value;
  if (MoneyMode()) {
    // Always without separators: a grouped amount written into an empty edit
    // must convert as well as one written over another.
    v = StripThousands(v);
    double d;
    // Text that does not convert is stored in its stripped form, without FormatMoney.
    if (sys::TryStrToFloat(v, d)) {
      SetRawText(FormatMoney(d, digLen_));
      return;
    }
  }
  SetRawText(v);
}

void TVXEdit::SetRawText(const std::string& s) {
  // A MaxLength of 0 or less means no limit; otherwise LeftWithinBytes cuts the text before it
  // reaches the base.
  if (MaxLength() <= 0) return TCustomEdit::SetText(s);
  TCustomEdit::SetText(LeftWithinBytes(QString::fromStdString(s), MaxLength()).toStdString());
}

void TVXEdit::SetCurrency(bool v) {
  isCurrency_ = v;
  // Turning currency on clears the text and switches to ctFloat; turning it off keeps the text and
  // the character type.
  if (v) {
    SetVxEditText("");
    SetCharType(ctFloat);
  }
}

void TVXEdit::SetEditFlat(bool v) {
  look_.Flat = v;
  // The flat look draws its own frame, so Ctl3D is switched off; the border inset may change,
  // hence PlaceButton.
  if (v) SetCtl3D(false);
  PlaceButton();
  Invalidate();
}


bool TVXEdit::GetButtonVisible() const { return button_->Visible(); }

void TVXEdit::SetButtonVisible(bool v) {
  // Showing reparents the button into the edit and reserves 18 pixels on the right for it; hiding
  // detaches it and gives the margin back.
  if (v) {
    button_->SetParent(this);
    PlaceButton();
    SetMargins(-1, 18);
  } else {
    button_->SetParent(nullptr);
    SetMargins(-1, 0);
  }
  button_->SetVisible(v);
}

bool TVXEdit::GetButtonFlat() const { return button_->Flat(); }
void TVXEdit::SetButtonFlat(bool v) { button_->SetFlat(v); }
bool TVXEdit::GetButtonTransparent() const { return button_->Transparent(); }
void TVXEdit::SetButtonTransparent(bool v) { button_->SetTransparent(v); }

bool TVXEdit::GetEnabled() const { return TEdit::GetEnabled(); }

void TVXEdit::SetEnabled(bool v) {
  TEdit::SetEnabled(v);
  // Keeps the button's enabled state in step with the edit's.
  if (button_) button_->SetEnabled(v);
}

void TVXEdit::ButtonClick(TObject*) {
  if (OnButtonClick) OnButtonClick(this);
}

void TVXEdit::LoadButtonBitmap(TBitmap* Bitmap) {
  EnsureControlPictures();
  Bitmap->LoadFromResourceName("GRIDDOWN");
}

// ---------------------------------------------------------------- items

void TVXEdit::AddItems(const std::string& s1, const std::string& s2, const std::string& s3, const std::string& s4,
                       const std::string& s5, const std::string& s6, const std::string& s7) {
  // Appends one field to each of the seven lists, so an index names the same item in all of them.
  const std::string* fields[] = {&s1, &s2, &s3, &s4, &s5, &s6, &s7};
  for (std::size_t k = 0; k < 7; ++k) items_[k].Add(*fields[k]);
}

void TVXEdit::AssignItems(const sys::TStringList* L1, const sys::TStringList* L2, const sys::TStringList* L3,
                          const sys::TStringList* L4, const sys::TStringList* L5, const sys::TStringList* L6,
                          const sys::TStringList* L7) {
  const sys::TStringList* lists[] = {L1, L2, L3, L4, L5, L6, L7};
  // List 0 sets the count that the blank padding uses; a null L1 leaves no items.
  items_[0].Clear();
  if (L1) items_[0].Assign(*L1);
  const int count = items_[0].Count();
  bool missing = false;
  for (std::size_t k = 1; k < 7; ++k) {
    // Once a list from L2 on is null, it and every later list get count empty strings, even a
    // later non-null one. For example, with L3 null, items_[1] takes L2 and items_[2] to items_[6]
    // are padded.
    missing = missing || lists[k] == nullptr;
    items_[k].Clear();
    if (!missing) {
      items_[k].Assign(*lists[k]);
    } else {
      // Emptied first, so no field of an earlier item stays behind.
      for (int i = 0; i < count; ++i) items_[k].Add("");
    }
  }
}

void TVXEdit::ClearAll() {
  for (auto& list : items_) list.Clear();
  // No item is current after clearing; the text is left as it is.
  itemIndex_ = -1;
}

std::string TVXEdit::ShownText(int i) const {
  // The key shown always comes from list 0, whatever KeyItem is.
  const std::string key = items_[0][i];
  if (!MultiDisplay) return key;
  const auto& disp = items_[DispItem];
  // With MultiDisplay the text is "<key>" followed by the DispItem field, so key 01 and name Cash
  // give "<01>Cash". A display list too short for i gives just "<01>".
  return "<" + key + ">" + (i < disp.Count() ? disp[i] : std::string());
}

bool TVXEdit::LocateKey(const std::string& key) {
  // Searched in the KeyItem list. A negative result, or a match at or beyond ItemCount, leaves no
  // current item and clears the text.
  const int found = items_[KeyItem].IndexOf(key);
  itemIndex_ = found < ItemCount() ? found : -1;
  SetVxEditText(itemIndex_ >= 0 ? ShownText(itemIndex_) : std::string());
  return itemIndex_ >= 0;
}

void TVXEdit::SetItemIndex(int v) {
  // An out-of-range index clears the selection and the text instead of throwing.
  if (v < 0 || v >= ItemCount()) {
    itemIndex_ = -1;
    SetVxEditText("");
    return;
  }
  itemIndex_ = v;
  SetVxEditText(ShownText(v));
}

std::string TVXEdit::GetItemData(int field) {
  // A field outside 0..6 gives the default. So do no current item and blank text, and those two
  // also clear the text or the selection.
  if (field < 0 || field > 6) return defaultValue_;
  if (itemIndex_ == -1) {
    SetVxEditText("");
    return defaultValue_;
  }
  if (sys::Trim(RawText()).empty()) {
    SetItemIndex(-1);
    return defaultValue_;
  }
  const auto& list = items_[static_cast<std::size_t>(field)];
  // A field list too short for the current index gives an empty string.
  return itemIndex_ < list.Count() ? list[itemIndex_] : std::string();
}

bool TVXEdit::Valid(const std::string& s) const {
  // Except for ctNormal, every character must occur in ValidChar; numeric types must also convert
  // as a whole.
  if (charType_ != ctNormal) {
    for (char c : s)
      if (ValidChar.find(c) == std::string::npos) return false;
  }
  if (IsNumericType(charType_)) {
    double d;
    return sys::TryStrToFloat(s, d);
  }
  return true;
}

// ---------------------------------------------------------------- typing

EditFilterState TVXEdit::FilterState() const {
  // A copy handed to FilterEditKey and TypeThrough, so changes to it never reach the edit.
  EditFilterState s;
  s.charType = charType_;
  s.charCase = CharCase;
  s.digLen = digLen_;
  s.maxLength = MaxLength();
  s.validChar = ValidChar;
  const QString raw = Edit()->text();
  const int start = SelStart(), length = SelLength();
  // In money mode the filter sees no commas. For raw "1,234" with start 2 and length 3, text is
  // "1234", selStart is 1 and selLength is StrippedIndex(raw, 5) - 1 = 3.
  if (MoneyMode()) {
    s.text = raw;
    s.text.remove(QLatin1Char(','));
    s.selStart = StrippedIndex(raw, start);
    s.selLength = StrippedIndex(raw, start + length) - s.selStart;
  } else {
    s.text = raw;
    s.selStart = start;
    s.selLength = length;
  }
  // Committed input-method text comes with no key held, whatever the last
  // keyboard event left behind.
  s.ctrlDown = !inputMethodText_ && GetKeyState(VK_CONTROL) < 0;
  return s;
}

bool TVXEdit::HandleEvent(QEvent* e, const BaseHandler& base) {
  // Only input-method events set the flag; every other event goes straight to the base.
  if (e->type() != QEvent::InputMethod) return TEdit::HandleEvent(e, base);
  // The flag is true while the base handles the committed text. The guard's destructor clears it
  // on return or on an exception, so FilterState sees it only for this event.
  struct Flag {
    bool& f;
    ~Flag() { f = false; }
  } reset{inputMethodText_ = true};
  return TEdit::HandleEvent(e, base);
}

void TVXEdit::KeyPress(WideChar& Key) {
  const EditFilterResult r = FilterEditKey(FilterState(), Key);
  // Enter completes the key lookup, moves to the next control when the edit is a tab stop and
  // showing, and is swallowed.
  if (r.enter) {
    MatchTypedKey();
    if (TabStop() && Showing()) Perform(WM_NEXTDLGCTL, 0, 0);
    Key = 0;
  } else {
    // A key of 0 from the filter rejects the character; the base still runs and receives 0.
    Key = r.key;
    if (Key && r.rewrite) {
      // The negative types: the minus goes in front, the key at the caret.
      SetRawText(r.text.toStdString());
      SetSelStart(r.caret);
    }
  }
  TEdit::KeyPress(Key);
}

void TVXEdit::KeyDown(WORD& Key, TShiftState Shift) {
  TEdit::KeyDown(Key, Shift);
  // Up and Down move focus like Shift+Tab and Tab, since WM_NEXTDLGCTL with 1 goes back and with 0
  // forward. The key is swallowed even when focus cannot move.
  if (Key == VK_DOWN || Key == VK_UP) {
    if (TabStop() && Showing()) Perform(WM_NEXTDLGCTL, Key == VK_UP ? 1 : 0, 0);
    Key = 0;
  }
}

void TVXEdit::Paste() {
  // Pasted text passes the same rules as typed text (sign, decimals, length,
  // case); otherwise the text from before the paste comes back.
  if (ReadOnly()) return;
  // The text and selection are saved so the paste can be undone.
  const std::string before = RawText();
  const int beforeStart = SelStart(), beforeLength = SelLength();
  EditFilterState state = FilterState();
  state.ctrlDown = false;  // Ctrl+V: the pasted text itself is not exempt
  QString typed;
  int caret = 0;
  // The clipboard text is typed through the filter on the pre-paste copy, giving the resulting
  // text and caret; the base paste still runs afterwards.
  const bool accepted = TypeThrough(state, QGuiApplication::clipboard()->text(), typed, caret);
  TEdit::Paste();
  // An empty result is checked as the default value, which is what GetVxEditText would report.
  const std::string result = typed.isEmpty() ? defaultValue_ : typed.toStdString();
  // A rejected key or a result that fails Valid restores the saved text and selection.
  if (!accepted || !Valid(result)) {
    SetRawText(before);
    SetSelStart(beforeStart);
    SetSelLength(beforeLength);
    return;
  }
  // In money mode the base's result is kept; otherwise the filter's version replaces it when the
  // two differ.
  if (!MoneyMode() && RawText() != typed.toStdString()) {
    // Typing would have converted the case or put the minus in front.
    SetRawText(typed.toStdString());
    SetSelStart(caret);
  }
}

// ---------------------------------------------------------------- focus, change, exit

void TVXEdit::SelectWholeText() {
  SetSelStart(0);
  // The length counts the raw text, separators included.
  SetSelLength(static_cast<int>(Edit()->text().size()));
}

void TVXEdit::WMSetFocus() {
  look_.FocusGained(*this);
  SelectWholeText();
}

void TVXEdit::WMKillFocus() {
  look_.FocusLost(*this);
  // The look is updated before an undefined character type throws.
  if (charType_ < ctNormal || charType_ > ctSelfDefine) throw sys::Exception("数据类型未定义");
  if (!IsNumericType(charType_)) return;
  // Any numeric text that does not convert ("", "-", ".", "-.") becomes 0.
  double d;
  const std::string text = GetVxEditText();
  // Empty text here means the default is empty too, since GetVxEditText falls back to it.
  if (text.empty() || !sys::TryStrToFloat(text, d)) SetVxEditText("0");
}

void TVXEdit::MatchTypedKey() {
  if (!Match) return;
  // The shown text of the current item is no key: looking it up again would
  // clear what the last lookup showed (with MultiDisplay, "<key>name").
  if (itemIndex_ >= 0 && RawText() == ShownText(itemIndex_)) return;
  // Looks up the text without separators; a miss clears the text.
  LocateKey(GetVxEditText());
}

void TVXEdit::DoExit() {
  // The match runs first so that the lookup's shown text is what gets rewritten. In money mode
  // SetVxEditText then groups the amount again with DigLen decimals.
  MatchTypedKey();
  SetVxEditText(RawText());
  TEdit::DoExit();
}

void TVXEdit::Change() {
  // Blank text, spaces included, drops the current item, so GetItemData reports the default.
  if (sys::Trim(RawText()).empty()) {
    SetItemIndex(-1);
    SelectWholeText();
  }
  TEdit::Change();
}

void TVXEdit::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TEdit::MouseDown(Button, Shift, X, Y);
  // A left press when HadFocusAtPress is false selects everything, as WMSetFocus does.
  if (Button == mbLeft && !HadFocusAtPress()) SelectWholeText();
}

void TVXEdit::CMMouseEnter() {
  TEdit::CMMouseEnter();
  look_.MouseEnter(*this);
}

void TVXEdit::CMMouseLeave() {
  TEdit::CMMouseLeave();
  look_.MouseLeave(*this);
}

// ---------------------------------------------------------------- painting and size

void TVXEdit::PaintHook(QEvent* e, const BaseHandler& base) {
  // Puts back the 18-pixel right margin if it was reset while the button is shown.
  if (button_->Visible() && RightMargin() != 18) SetMargins(-1, 18);
  TEdit::PaintHook(e, base);
}

void TVXEdit::WMPaint(TCanvas& Canvas) {
  // When flat, the look draws the frame over the client rectangle; when neither flat nor 3D, the
  // border is cleared to the edit's colour; with Ctl3D nothing is drawn here.
  if (look_.Flat)
    look_.PaintFrame(*this, Canvas, ClientRect());
  else if (!Ctl3D())
    ClearCtrlBorder(Canvas, ClientRect(), Color());
}

void TVXEdit::PlaceButton() {
  if (!button_) return;
  // Client coordinates; the child sits inside the edit's border.
  const int inset = BorderInset();
  // The 21-pixel button starts 20 from the right edge, so it overlaps by one, and sits one pixel
  // higher and taller than the edit. Width 120 and inset 2 give x 102, y 1, height Height + 1.
  button_->SetBounds(Width() - 20 + inset, -1 + inset, 21, Height() + 1);
}

void TVXEdit::Resize() {
  TEdit::Resize();
  PlaceButton();
}

// ---------------------------------------------------------------- published properties

const TPropTable& TVXEdit::ClassPublished() {
  static const TPropTable table = [] {
    // Built once; the parent table supplies the TEdit properties.
    TPropTable t("TVXEdit", &TEdit::ClassPublished());
    using Get = std::function<std::string(const TVXEdit&)>;
    using Set = std::function<void(TVXEdit&, const std::string&)>;
    // add wraps typed getter and setter lambdas in the untyped form the table stores, casting the
    // component to TVXEdit.
    auto add = [&t](const char* name, const char* type, const char* def, Get get, Set set) {
      t.Add({name, type, def, [get](const TComponent& c) { return get(static_cast<const TVXEdit&>(c)); },
             [set](TComponent& c, const std::string& v) { set(static_cast<TVXEdit&>(c), v); }});
    };
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    // Base 0 accepts decimal, 0x hex and leading-0 octal, so "0x10" is 16; stoll throws on text
    // that is not a number.
    auto n = [](const std::string& v) { return static_cast<int>(std::stoll(v, nullptr, 0)); };
    add("DataField", "string", "", [](const TVXEdit& e) { return e.DataField; }, [](TVXEdit& e, const std::string& v) { e.DataField = v; });
    add("DigLen", "int", "0", [](const TVXEdit& e) { return std::to_string(e.DigLen()); }, [n](TVXEdit& e, const std::string& v) { e.SetDigLen(n(v)); });
    add("BrowseNo", "string", "", [](const TVXEdit& e) { return e.BrowseNo; }, [](TVXEdit& e, const std::string& v) { e.BrowseNo = v; });
    add("CharType", "euYwCharType", "0", [](const TVXEdit& e) { return std::to_string(e.CharType()); }, [n](TVXEdit& e, const std::string& v) { e.SetCharType(n(v)); });
    add("ValidChar", "string", "", [](const TVXEdit& e) { return e.ValidChar; }, [](TVXEdit& e, const std::string& v) { e.ValidChar = v; });
    add("DateFormat", "string", "", [](const TVXEdit& e) { return e.DateFormat; }, [](TVXEdit& e, const std::string& v) { e.DateFormat = v; });
    add("FormatStr", "string", "", [](const TVXEdit& e) { return e.FormatStr; }, [](TVXEdit& e, const std::string& v) { e.FormatStr = v; });
    // SetDefaultValue throws when the value does not suit the current CharType.
    add("DefaultValue", "string", "", [](const TVXEdit& e) { return e.GetDefaultValue(); }, [](TVXEdit& e, const std::string& v) { e.SetDefaultValue(v); });
    add("ButtonVisible", "bool", "false", [b](const TVXEdit& e) { return b(e.GetButtonVisible()); }, [](TVXEdit& e, const std::string& v) { e.SetButtonVisible(v == "true"); });
    add("ButtonFlat", "bool", "true", [b](const TVXEdit& e) { return b(e.GetButtonFlat()); }, [](TVXEdit& e, const std::string& v) { e.SetButtonFlat(v == "true"); });
    add("ButtonTransparent", "bool", "true", [b](const TVXEdit& e) { return b(e.GetButtonTransparent()); }, [](TVXEdit& e, const std::string& v) { e.SetButtonTransparent(v == "true"); });
    // Item and case indices are clamped into range, so a stored 9 becomes 6 for KeyItem.
    add("KeyItem", "euYwComBoItem", "0", [](const TVXEdit& e) { return std::to_string(e.KeyItem); }, [n](TVXEdit& e, const std::string& v) { e.KeyItem = static_cast<euYwComBoItem>(std::clamp(n(v), 0, 6)); });
    add("DispItem", "euYwComBoItem", "1", [](const TVXEdit& e) { return std::to_string(e.DispItem); }, [n](TVXEdit& e, const std::string& v) { e.DispItem = static_cast<euYwComBoItem>(std::clamp(n(v), 0, 6)); });
    add("CharCase", "euYwCharCase", "0", [](const TVXEdit& e) { return std::to_string(e.CharCase); }, [n](TVXEdit& e, const std::string& v) { e.CharCase = static_cast<euYwCharCase>(std::clamp(n(v), 0, 2)); });
    add("MultiDisplay", "bool", "false", [b](const TVXEdit& e) { return b(e.MultiDisplay); }, [](TVXEdit& e, const std::string& v) { e.MultiDisplay = v == "true"; });
    add("SplitSymbol", "string", " | ", [](const TVXEdit& e) { return e.SplitSymbol; }, [](TVXEdit& e, const std::string& v) { e.SplitSymbol = v; });
    add("Match", "bool", "false", [b](const TVXEdit& e) { return b(e.Match); }, [](TVXEdit& e, const std::string& v) { e.Match = v == "true"; });
    add("Enabled", "bool", "true", [b](const TVXEdit& e) { return b(e.Enabled()); }, [](TVXEdit& e, const std::string& v) { e.SetEnabled(v == "true"); });
    // Text goes through SetVxEditText, so a stored amount is grouped again in money mode.
    add("Text", "string", "", [](const TVXEdit& e) { return e.GetVxEditText(); }, [](TVXEdit& e, const std::string& v) { e.SetVxEditText(v); });
    add("BorderColor", "TColor", "8623776", [](const TVXEdit& e) { return std::to_string(e.BorderColor()); }, [n](TVXEdit& e, const std::string& v) { e.SetBorderColor(n(v)); });
    add("FocusedColor", "TColor", "16777215", [](const TVXEdit& e) { return std::to_string(e.FocusedColor()); }, [n](TVXEdit& e, const std::string& v) { e.SetFocusedColor(n(v)); });
    add("HoverColor", "TColor", "8244729", [](const TVXEdit& e) { return std::to_string(e.HoverColor()); }, [n](TVXEdit& e, const std::string& v) { e.SetHoverColor(n(v)); });
    add("Flat", "bool", "false", [b](const TVXEdit& e) { return b(e.Flat()); }, [](TVXEdit& e, const std::string& v) { e.SetEditFlat(v == "true"); });
    add("IsCurrency", "bool", "false", [b](const TVXEdit& e) { return b(e.IsCurrency()); }, [](TVXEdit& e, const std::string& v) { e.SetCurrency(v == "true"); });
    return t;
  }();
  return table;
}
