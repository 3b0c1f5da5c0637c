// TVXComboBox: the combo box whose items carry seven text fields, with a key
// lookup, simple character filtering, a flat look and, once items have
// levels, a tree pop-up; and TItemObject, the seven-field list item of the
// grid's columns.
#pragma once

#include <QVariant>

#include <array>
#include <vector>

#include "platform/base/string_list.h"
#include "platform/vcl/stdctrls.h"
#include "tools/controls/char_type.h"
#include "tools/controls/flat_look.h"
#include "tools/controls/popup_form.h"
#include "tools/controls/thin_controls.h"

class TVXComboBox;

class TComboPopupForm : public TClosingPopupForm {
 public:
  explicit TComboPopupForm(TVXComboBox* combo);
  ~TComboPopupForm() override;
  TVXTreeView* Tree() const { return tree_; }
  TVXSpeedButton* EditButton() const { return editButton_; }
  // Empties the tree and adds the root and one node per item.
  void BuildTree();
  // Shows the form with the current item's node selected.
  void ShowTree();

 protected:
  void Closing() override;

 private:
  void TreeChange(vcl::TTreeNode* node);
  TVXComboBox* combo_;
  TVXTreeView* tree_;
  TVXSpeedButton* editButton_ = nullptr;
  std::unique_ptr<vcl::TImageList> images_;
  bool building_ = false;
};

class TVXComboBox : public FlatLookControl<vcl::TComboBox, FlatRedraw::Later> {
 public:
  explicit TVXComboBox(vcl::TComponent* AOwner);
  ~TVXComboBox() override;

  int CharType = ctNormal;
  euYwCharCase CharCase = ccNormal;
  euYwComBoItem KeyItem = cbItem1;
  euYwComBoItem DispItem = cbItem1;  // stored only
  std::string DataField;
  bool CaseSensitive = false;
  bool CaseSensitiveProp() const { return CaseSensitive; }
  void SetCaseSensitive(bool v) { CaseSensitive = v; }
  vcl::TNotifyEvent OnEditButtonClick;

  bool ReadOnly() const { return readOnly_; }
  // Read-only refuses every editing path of the edit part; choosing from the
  // list stays allowed.
  void SetReadOnly(bool v);
  void SetComboBoxFlat(bool v);

  void AddItems(const std::string& s1, const std::string& s2 = "", const std::string& s3 = "",
                const std::string& s4 = "", const std::string& s5 = "", const std::string& s6 = "",
                const std::string& s7 = "");
  void AssignItems(const sys::TStringList* L1, const sys::TStringList* L2 = nullptr,
                   const sys::TStringList* L3 = nullptr, const sys::TStringList* L4 = nullptr,
                   const sys::TStringList* L5 = nullptr, const sys::TStringList* L6 = nullptr,
                   const sys::TStringList* L7 = nullptr);
  void ClearAll();
  bool LocateKey(const std::string& key);
  std::string GetItemData(int field);
  int GetLayer(int i) const;
  void SetLayer(int i, int level);
  bool TreeMode() const { return treeMode_; }
  TComboPopupForm* Popup() const { return popup_; }
  const sys::TStringList& KeyList() const { return keys_; }

  // The drop-down handler installed as OnDropDown: the tree pop-up in tree mode.
  void ComboBoxOnOnDropDown(vcl::TObject* Sender);
  // For the pop-up: OnChange with the given sender.
  void FireChange(vcl::TObject* Sender) {
    if (OnChange) OnChange(Sender);
  }

  static const vcl::TPropTable& ClassPublished();
  const vcl::TPropTable& Published() const override { return ClassPublished(); }
 protected:
  void KeyPress(vcl::WideChar& Key) override;
  void Change() override;
  void DropDown() override;
  void WMSetFocus() override;
  void WMKillFocus() override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void WMPaint(vcl::TCanvas& Canvas) override;

 private:
  friend class TComboPopupForm;
  void DrawComboBoxFlat(vcl::TCanvas& Canvas);
  void ClearBorder(vcl::TCanvas& Canvas);
  void RebuildTree();
  const sys::TStringList& Field(int f);
  std::array<sys::TStringList, 6> fields_;  // fields 2 to 7
  sys::TStringList keys_;
  std::vector<int> levels_;
  bool readOnly_ = false;
  bool treeMode_ = false;
  TComboPopupForm* popup_ = nullptr;
};

// One list item of seven variant fields, indexes 0 to 6.
class TItemObject {
 public:
  TItemObject() = default;
  ~TItemObject() { for (auto& v : items_) v.clear(); }
  // Outside 0..6: the variant array's bounds error.
  void SetItem(int index, const QVariant& value);
  QVariant GetItem(int index) const;

 private:
  std::array<QVariant, 7> items_;
};
