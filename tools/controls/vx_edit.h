// TVXEdit: the single-line edit that filters typing by a character type,
// keeps numbers well formed, shows money with thousands separators, carries
// items of seven text fields for key lookup, and may show a button at its
// right end.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/base/string_list.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"
#include "tools/controls/char_type.h"
#include "tools/controls/flat_look.h"

class TVXEdit : public FlatLookControl<vcl::TEdit, FlatRedraw::Later> {
 public:
  explicit TVXEdit(vcl::TComponent* AOwner);
  ~TVXEdit() override;

  std::string DataField, BrowseNo, FormatStr, DateFormat;
  std::string SplitSymbol = " | ";  // stored only
  bool MultiDisplay = false;
  bool Match = false;
  euYwComBoItem KeyItem = cbItem1;
  euYwComBoItem DispItem = cbItem2;
  euYwCharCase CharCase = ccNormal;
  std::string ValidChar;
  vcl::TNotifyEvent OnButtonClick;

  int DigLen() const { return digLen_; }
  void SetDigLen(int v);
  int CharType() const { return charType_; }
  void SetCharType(int t);
  std::string GetDefaultValue() const { return defaultValue_; }
  void SetDefaultValue(const std::string& v);
  std::string GetVxEditText() const;
  void SetVxEditText(const std::string& v);
  bool IsCurrency() const { return isCurrency_; }
  void SetCurrency(bool v);
  void SetEditFlat(bool v);
  bool GetButtonVisible() const;
  void SetButtonVisible(bool v);
  bool GetButtonFlat() const;
  void SetButtonFlat(bool v);
  bool GetButtonTransparent() const;
  void SetButtonTransparent(bool v);
  bool GetEnabled() const override;
  void SetEnabled(bool v) override;
  vcl::TSpeedButton* Button() const { return button_; }

  // The edit's own text, as the control shows it (with "," in money mode).
  std::string RawText() const { return TCustomEdit::GetText(); }

  void AddItems(const std::string& s1, const std::string& s2 = "", const std::string& s3 = "",
                const std::string& s4 = "", const std::string& s5 = "", const std::string& s6 = "",
                const std::string& s7 = "");
  // Lists after the first missing one are not used; the rest of the fields
  // become empty texts.
  void AssignItems(const sys::TStringList* L1, const sys::TStringList* L2 = nullptr,
                   const sys::TStringList* L3 = nullptr, const sys::TStringList* L4 = nullptr,
                   const sys::TStringList* L5 = nullptr, const sys::TStringList* L6 = nullptr,
                   const sys::TStringList* L7 = nullptr);
  void ClearAll();
  bool LocateKey(const std::string& key);
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int v);
  std::string GetItemData(int field);
  const sys::TStringList& ItemList(euYwComBoItem field) const { return items_[field]; }
  int ItemCount() const { return items_[0].Count(); }

  bool Valid(const std::string& s) const;
  static std::string GetDoublevalue(const std::string& s) { return StripThousands(s); }

  virtual void ButtonClick(vcl::TObject* Sender);
  virtual void LoadButtonBitmap(vcl::TBitmap* Bitmap);

  // The published properties in the order a stored form sets them.
  static const vcl::TPropTable& ClassPublished();
  const vcl::TPropTable& Published() const override { return ClassPublished(); }

 protected:
  std::string GetText() const override { return GetVxEditText(); }
  void SetText(const std::string& s) override { SetVxEditText(s); }
  // The raw text as written, cut to MaxLength GBK bytes in whole characters.
  void SetRawText(const std::string& s);
  void Change() override;
  void DoExit() override;
  void KeyDown(vcl::WORD& Key, vcl::TShiftState Shift) override;
  void KeyPress(vcl::WideChar& Key) override;
  void Paste() override;
  void WMSetFocus() override;
  void WMKillFocus() override;
  void WMPaint(vcl::TCanvas& Canvas) override;
  void PaintHook(QEvent* e, const vcl::BaseHandler& base) override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void Resize() override;
  bool HandleEvent(QEvent* e, const vcl::BaseHandler& base) override;

  // The filter's view of the edit: the raw text, without "," in money mode,
  // with the caret and selection mapped into it.
  EditFilterState FilterState() const;
  bool MoneyMode() const { return isCurrency_ && (charType_ == ctFloat || charType_ == ctPlusFloat); }
  std::string ShownText(int index) const;
  void SelectWholeText();
  void MatchTypedKey();
  void PlaceButton();

 private:
  vcl::TSpeedButton* button_;
  std::array<sys::TStringList, 7> items_;
  int digLen_ = 0;
  int charType_ = ctNormal;
  std::string defaultValue_;
  int itemIndex_ = -1;
  bool isCurrency_ = false;
  bool inputMethodText_ = false;
};
