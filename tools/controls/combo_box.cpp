/*
 * Implements a combo box whose items carry six extra text fields, kept in fields_ parallel to
 * Items, with an upper-cased copy of the key field in keys_ for case-insensitive lookup. Setting
 * any item's level switches on tree mode: a drop-down then shows a TComboPopupForm whose tree is
 * built from those levels, and the list that would open is hidden again. Picking a node sets the
 * combo's selection, fires its change event and closes the pop-up. The rest paints a flat border
 * and arrow, filters typed characters and publishes properties; TItemObject holds seven
 * range-checked variant slots.
 */
#include "tools/controls/combo_box.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cmath>

#include "platform/base/exception.h"
#include "platform/base/text.h"
#include "tools/controls/control_pictures.h"

using namespace vcl;

namespace {

// Item index kept in a tree node; the root holds -1.
int NodeItem(const TTreeNode* node) {
  // A null node reads as -1, the same as the root, so both mean no item.
  return node ? static_cast<int>(reinterpret_cast<intptr_t>(node->Data)) : -1;
}
// Stores the index itself in the pointer-sized Data field; NodeItem reads it back.
void* ItemData(int item) { return reinterpret_cast<void*>(static_cast<intptr_t>(item)); }

// The tree's nodes in preorder, in one walk.
std::vector<TTreeNode*> Preorder(TVXTreeView* tree) {
  std::vector<TTreeNode*> out;
  // QTreeWidgetItemIterator visits every item depth first, parents before children, which
  // BuildTree's parent search relies on.
  for (QTreeWidgetItemIterator it(tree->Tree()); *it; ++it) out.push_back(tree->Items()->NodeOf(*it));
  return out;
}

}  // namespace

// ---------------------------------------------------------------- TVXComboBox

TVXComboBox::TVXComboBox(TComponent* AOwner) : FlatLookControl(AOwner) {
  EnsureControlPictures();
  // The drop-down hook opens the tree pop-up in tree mode; DropDown checks that OnDropDown is
  // still set before hiding the list.
  OnDropDown = [this](TObject* Sender) { ComboBoxOnOnDropDown(Sender); };
}

TVXComboBox::~TVXComboBox() { BeginDestroy(); }

void TVXComboBox::SetReadOnly(bool v) {
  readOnly_ = v;
  // Only an editable combo has a line edit; KeyPress drops typed keys when read-only whatever the
  // style.
  if (QLineEdit* e = Combo()->lineEdit()) e->setReadOnly(v);
}

void TVXComboBox::SetComboBoxFlat(bool v) {
  look_.Flat = v;
  // Turning flat on takes the parent's colour and drops the 3D frame; turning it off leaves both
  // as they are.
  if (v) {
    SetCtl3D(false);
    SetParentColor(true);
  }
  Invalidate();
}

const sys::TStringList& TVXComboBox::Field(int f) {
  // f 0 is Items and 1 to 6 the extra fields; GetItemData checks the range before calling.
  return f == 0 ? Items() : fields_[static_cast<std::size_t>(f - 1)];
}

void TVXComboBox::AddItems(const std::string& s1, const std::string& s2, const std::string& s3,
                           const std::string& s4, const std::string& s5, const std::string& s6,
                           const std::string& s7) {
  const std::string* all[] = {&s1, &s2, &s3, &s4, &s5, &s6, &s7};
  Items().Add(s1);
  // s2 to s7 go to the six fields in order, and the new item starts at level 0.
  for (std::size_t k = 0; k < 6; ++k) fields_[k].Add(*all[k + 1]);
  levels_.push_back(0);
  // KeyItem 0 to 6 picks which of s1 to s7 is the key, stored upper-cased.
  keys_.Add(sys::UpperCase(*all[KeyItem]));
  RebuildTree();
}

void TVXComboBox::AssignItems(const sys::TStringList* L1, const sys::TStringList* L2, const sys::TStringList* L3,
                              const sys::TStringList* L4, const sys::TStringList* L5, const sys::TStringList* L6,
                              const sys::TStringList* L7) {
  const sys::TStringList* lists[] = {L2, L3, L4, L5, L6, L7};
  sys::TStringList first;
  // A null L1 leaves the list empty, and count then 0.
  if (L1) first.Assign(*L1);
  Items().Assign(first);
  const int count = Items().Count();
  // Levels, fields and keys start again, so no earlier item's data stays.
  levels_.assign(static_cast<std::size_t>(count), 0);
  bool missing = false;
  for (std::size_t k = 0; k < 6; ++k) {
    // Once a list is null, it and every later one become count blanks: with L3 null, the fields
    // for L3 to L7 are blank even if L4 is given.
    missing = missing || lists[k] == nullptr;
    fields_[k].Clear();
    if (!missing)
      fields_[k].Assign(*lists[k]);
    else
      for (int i = 0; i < count; ++i) fields_[k].Add("");
  }
  keys_.Clear();
  const sys::TStringList& keyField = Field(KeyItem);
  // A key field shorter than Items gives empty keys for the rest.
  for (int i = 0; i < count; ++i) keys_.Add(sys::UpperCase(i < keyField.Count() ? keyField[i] : std::string()));
  RebuildTree();
}

void TVXComboBox::ClearAll() {
  Items().Clear();
  for (auto& f : fields_) f.Clear();
  keys_.Clear();
  SetText("");
  SetItemIndex(-1);
  // Tree mode stays off until SetLayer is called again.
  treeMode_ = false;
  levels_.clear();
}

bool TVXComboBox::LocateKey(const std::string& key) {
  // The selection is cleared first, so a failed lookup leaves nothing selected.
  SetItemIndex(-1);
  int found = -1;
  if (CaseSensitive) {
    const sys::TStringList& list = Field(KeyItem);
    found = list.IndexOf(key);  // the list's own comparison
  } else {
    found = keys_.IndexOf(sys::UpperCase(key));
  }
  // Key fields may be longer than Items; a match past the last item counts as not found.
  if (found >= Items().Count()) found = -1;
  SetItemIndex(found);
  return found >= 0;
}

std::string TVXComboBox::GetItemData(int f) {
  if (f < 0 || f > 6 || ItemIndex() == -1) return {};
  // A blank edit text also clears the selection, as Change does.
  if (sys::Trim(Text()).empty()) {
    SetItemIndex(-1);
    return {};
  }
  const sys::TStringList& list = Field(f);
  const int i = ItemIndex();
  // A field shorter than Items gives an empty string.
  return i < list.Count() ? list[i] : std::string();
}

int TVXComboBox::GetLayer(int i) const {
  // Outside tree mode every item reads as level -1, which BuildTree hangs under the root like
  // level 0.
  if (!treeMode_ || i < 0 || i >= static_cast<int>(levels_.size())) return -1;
  return levels_[static_cast<std::size_t>(i)];
}

void TVXComboBox::SetLayer(int i, int level) {
  if (i < 0 || i >= static_cast<int>(levels_.size()) || level < 0) return;
  // Any valid call enters tree mode; negative levels are ignored.
  treeMode_ = true;
  levels_[static_cast<std::size_t>(i)] = level;
  RebuildTree();
}

void TVXComboBox::RebuildTree() {
  // Without a pop-up nothing is built now; the first drop-down builds the tree.
  if (treeMode_ && popup_) popup_->BuildTree();
}

void TVXComboBox::ComboBoxOnOnDropDown(TObject*) {
  if (!treeMode_) return;
  if (!popup_) {
    // The pop-up is made once, as wide as the combo and 150 pixels high, and placed again on each
    // drop-down.
    popup_ = new TComboPopupForm(this);
    popup_->SetBounds(popup_->Left(), popup_->Top(), Width(), 150);
    popup_->SetColor(clWhite);
    popup_->BuildTree();
  }
  const TPoint at = PopupPlace(*this, popup_->Width(), popup_->Height(), 0);
  popup_->SetBounds(at.x, at.y, popup_->Width(), popup_->Height());
  popup_->ShowTree();
}

void TVXComboBox::DropDown() {
  TComboBox::DropDown();
  // A flat combo in a style other than csDropDown shows its focused colour while dropped.
  if (look_.Flat && Style() != csDropDown) {
    // A dropped list shows the focused colour, as does the list itself.
    look_.Focused = true;
    SetColor(look_.FocusedColor);
  }
  Invalidate();
  if (treeMode_ && OnDropDown) {
    // The tree stands in for the list: the list that the base opens next
    // is closed again at once.
    QPointer<QComboBox> combo = Combo();
    // Runs after the base list has opened; the guarded pointer skips the hide if the combo is gone
    // by then.
    QTimer::singleShot(0, combo, [combo] {
      if (combo) combo->hidePopup();
    });
  }
}

void TVXComboBox::KeyPress(WideChar& Key) {
  // Enter acts as a click and, for a tab stop, moves focus on; the key itself is swallowed.
  if (Key == 13) {
    Click();
    if (TabStop()) Perform(WM_NEXTDLGCTL, 0, 0);
    Key = 0;
  } else if (readOnly_) {
    // Read-only swallows every other key, Backspace included.
    Key = 0;
  } else if (Key != 8) {
    // Backspace passes unfiltered; other keys are case-converted first, then ctCharacter drops
    // digits and ctLetter drops all but ASCII letters.
    Key = ConvertCase(Key, CharCase);
    const bool digit = Key >= u'0' && Key <= u'9';
    const bool letter = (Key >= u'A' && Key <= u'Z') || (Key >= u'a' && Key <= u'z');
    if (CharType == ctCharacter && digit) Key = 0;
    if (CharType == ctLetter && !letter) Key = 0;
  }
  TComboBox::KeyPress(Key);
}

void TVXComboBox::Change() {
  TComboBox::Change();
  // Clearing the text clears the selection, so GetItemData returns nothing.
  if (sys::Trim(Text()).empty()) SetItemIndex(-1);
}

void TVXComboBox::WMSetFocus() {
  look_.FocusGained(*this);
  Invalidate();
}

void TVXComboBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TComboBox::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft) {
    look_.FocusGained(*this);
    Invalidate();
  }
}

void TVXComboBox::WMKillFocus() {
  // The flat look stays focused while the list is dropped or focus remains.
  if (!look_.Flat || DroppedDown() || Focused()) return;
  look_.FocusLost(*this);
}

void TVXComboBox::CMMouseEnter() {
  TComboBox::CMMouseEnter();
  look_.MouseEnter(*this);
}

void TVXComboBox::CMMouseLeave() {
  TComboBox::CMMouseLeave();
  if (!look_.Flat) return;
  look_.Hovered = false;
  // On leave the focused colour stays while dropped or focused; otherwise the parent's colour
  // returns.
  if (DroppedDown() || Focused())
    SetColor(look_.FocusedColor);
  else
    SetParentColor(true);
}

void TVXComboBox::WMPaint(TCanvas& Canvas) {
  // With Ctl3D on, the native frame is left as drawn.
  if (Ctl3D()) return;
  if (look_.Flat)
    DrawComboBoxFlat(Canvas);
  else
    ClearBorder(Canvas);
}

void TVXComboBox::DrawComboBoxFlat(TCanvas& Canvas) {
  gdi::Dc* dc = Canvas.Handle();
  if (!dc) return;
  if (!look_.Hovered && !look_.Focused) SetParentColor(true);
  const TRect r = ClientRect();
  const int L = r.Left, T = r.Top, Rt = r.Right, B = r.Bottom;
  const gdi::COLORREF inner = ColorToRGB(Color());
  const gdi::COLORREF border = ColorToRGB(look_.BorderColor);
  auto line = [&](gdi::COLORREF c, std::initializer_list<gdi::TPoint> pts) {
    gdi::SelectGuard pen(*dc, gdi::CreatePen(gdi::PS_SOLID, 1, c));
    dc->Polyline(pts.begin(), static_cast<int>(pts.size()));
  };
  // Lines in the control's colour one pixel inside cover the native frame; the border colour then
  // goes on the outer edge and bottom.
  line(inner, {{L + 1, B - 1}, {L + 1, T + 1}, {Rt - 1, T + 1}, {Rt - 1, B - 1}});
  line(border, {{L, B}, {L, T}, {Rt - 1, T}, {Rt - 1, B}});
  line(inner, {{L + 1, B - 2}, {Rt - 1, B - 2}});
  line(border, {{L, B - 1}, {Rt - 1, B - 1}});
  // The button face is the 18 pixels from Rt - 19 to Rt - 1.
  dc->FillRect({Rt - 19, T + 1, Rt - 1, B - 1}, gdi::CreateSolidBrush(gdi::RGB(217, 214, 197)));
  line(border, {{Rt - 19, T + 1}, {Rt - 19, B - 1}});
  const int m = T + (B - T) / 2;
  // Truncation puts the arrow's flat top 2 pixels above the middle and its tip 1 below: with m =
  // 10, y1 = 8 and y2 = 11.
  const int y1 = static_cast<int>(m - 1.5), y2 = static_cast<int>(m + 1.5);
  gdi::SelectGuard pen(*dc, gdi::GetStockObject(gdi::BLACK_PEN));
  gdi::SelectGuard brush(*dc, gdi::GetStockObject(gdi::BLACK_BRUSH));
  // A downward triangle 6 pixels wide, centred at Rt - 10 on the button face.
  const gdi::TPoint tri[] = {{Rt - 13, y1}, {Rt - 7, y1}, {Rt - 10, y2}};
  dc->Polygon(tri, 3);
}

void TVXComboBox::ClearBorder(TCanvas& Canvas) {
  gdi::Dc* dc = Canvas.Handle();
  if (!dc) return;
  const TRect r = ClientRect();
  const int L = r.Left, T = r.Top, Rt = r.Right, B = r.Bottom;
  const gdi::COLORREF inner = ColorToRGB(Color());
  {
    // For a system colour this line is drawn in the control's own colour, otherwise in the border
    // colour.
    gdi::SelectGuard pen(*dc, gdi::CreatePen(gdi::PS_SOLID, 1, IsSystemColor(Color()) ? inner : ColorToRGB(look_.BorderColor)));
    dc->MoveToEx(Rt - 1, T);
    dc->LineTo(Rt - 1, B - 1);
    dc->MoveToEx(L, B - 2);
    dc->LineTo(Rt, B - 2);
  }
  {
    // A 3-pixel pen in the control colour covers the native frame on the left and top.
    gdi::SelectGuard pen(*dc, gdi::CreatePen(gdi::PS_SOLID, 3, inner));
    const gdi::TPoint pts[] = {{L, B - 1}, {L, T}, {Rt - 1, T}};
    dc->Polyline(pts, 3);
  }
  {
    gdi::SelectGuard pen(*dc, gdi::CreatePen(gdi::PS_SOLID, 1, inner));
    dc->MoveToEx(L, B - 2);
    dc->LineTo(Rt, B - 2);
  }
  gdi::SelectGuard pen(*dc, gdi::GetStockObject(gdi::BLACK_PEN));
  dc->MoveToEx(L, B - 1);
  // The black bottom line stops at Rt - 20, short of the button area.
  dc->LineTo(Rt - 20, B - 1);
}

// ---------------------------------------------------------------- TComboPopupForm

TComboPopupForm::TComboPopupForm(TVXComboBox* combo) : TClosingPopupForm(combo), combo_(combo) {
  // Image 0 is the root picture and 1 the item picture, as BuildTree assigns them.
  images_ = std::make_unique<TImageList>(16, 16);
  for (const char* name : {"TREEROOT", "TREENODE"}) {
    TBitmap b;
    b.LoadFromResourceName(name);
    images_->AddMasked(b, b.TransparentColor());
  }
  tree_ = new TVXTreeView(this);
  tree_->SetParent(this);
  tree_->SetAlign(alClient);
  tree_->SetCtl3D(false);
  tree_->SetFont(*Font());
  tree_->ReadOnly = true;
  tree_->SetImages(images_.get());
  tree_->OnChange = [this](TObject*, TTreeNode* node) { TreeChange(node); };
  // The edit button exists only if the combo had an edit handler when the pop-up was made; the
  // click checks it again before calling.
  if (combo->OnEditButtonClick) {
    editButton_ = new TVXSpeedButton(this);
    editButton_->SetParent(this);
    editButton_->SetAlign(alBottom);
    editButton_->SetCaption("编辑");
    TBitmap glyph;
    glyph.LoadFromResourceName("EDITBTNMAP");
    editButton_->SetGlyph(glyph);
    editButton_->SetFlat(false);
    editButton_->SetFont(*Font());
    editButton_->OnClick = [this](TObject* sender) {
      if (combo_->OnEditButtonClick) combo_->OnEditButtonClick(sender);
    };
  }
}

TComboPopupForm::~TComboPopupForm() {
  BeginDestroy();
  // Unhooking OnChange keeps the tree's teardown from reaching TreeChange on this form.
  if (tree_) tree_->OnChange = nullptr;
}

void TComboPopupForm::BuildTree() {
  // building_ blocks TreeChange while nodes are cleared and added, and the combo's OnChange is
  // parked and restored over the same span.
  building_ = true;
  TNotifyEvent change = std::move(combo_->OnChange);
  combo_->OnChange = nullptr;
  TTreeNodes* nodes = tree_->Items();
  nodes->Clear();
  TTreeNode* root = nodes->AddChild(nullptr, "列表");
  // The root holds -1, so picking it clears the combo's selection.
  root->Data = ItemData(-1);
  root->SetImageIndex(0);
  const sys::TStringList& items = combo_->Items();
  for (int i = 0; i < items.Count(); ++i) {
    const int level = combo_->GetLayer(i);
    TTreeNode* parent = root;
    if (level > 0) {
      parent = nullptr;
      // The latest earlier node (in tree order) whose item is one level up.
      const std::vector<TTreeNode*> order = Preorder(tree_);
      // Searches back from the last node in preorder, stopping before the root at 0: with levels
      // 0, 1, 1, 2 both level-1 items hang under item 0 and the level-2 item under the second
      // level-1 item.
      for (std::size_t n = order.size(); n-- > 1 && !parent;)
        if (combo_->GetLayer(NodeItem(order[n])) == level - 1) parent = order[n];
    }
    // With no such node, Add places the item as a sibling of the root; levels 0 and -1 go directly
    // under the root.
    TTreeNode* node = parent ? nodes->AddChild(parent, items[i]) : nodes->Add(root, items[i]);
    // Each node knows its own item, whatever its place in the tree.
    node->Data = ItemData(i);
    node->SetImageIndex(1);
  }
  combo_->OnChange = std::move(change);
  building_ = false;
}

void TComboPopupForm::ShowTree() {
  // building_ keeps the selection made here from firing TreeChange and closing the pop-up.
  building_ = true;
  Show();
  const int current = combo_->ItemIndex();
  if (current >= 0) {
    for (TTreeNode* node : Preorder(tree_))
      if (NodeItem(node) == current) tree_->SetSelected(node);
  }
  building_ = false;
}

void TComboPopupForm::TreeChange(TTreeNode* node) {
  if (building_ || !node) return;
  const int item = NodeItem(node);
  // Reselecting the current item does nothing.
  if (item == combo_->ItemIndex()) return;
  combo_->SetItemIndex(item);
  combo_->FireChange(this);  // kept: the pop-up form is the sender
  // Posted, so the form closes after this handler returns.
  PostMessage(this, WM_CLOSE, 0, 0);
}

// Sets the edit's right margin to 18 pixels, packed in the high word as EM_SETMARGINS expects,
// matching the button face width.
void TComboPopupForm::Closing() { combo_->Perform(EM_SETMARGINS, EC_RIGHTMARGIN, 18 << 16); }

// ---------------------------------------------------------------- TItemObject

void TItemObject::SetItem(int index, const QVariant& value) {
  // Seven slots, 0 to 6.
  if (index < 0 || index > 6) throw sys::ERangeError("Variant or safe array index out of bounds");
  items_[static_cast<std::size_t>(index)] = value;
}

QVariant TItemObject::GetItem(int index) const {
  if (index < 0 || index > 6) throw sys::ERangeError("Variant or safe array index out of bounds");
  return items_[static_cast<std::size_t>(index)];
}

// ---------------------------------------------------------------- published properties

namespace {
template <class T>
TPropInfo MemberProp(const char* name, const char* type, const char* def, T TVXComboBox::*member) {
  // The getter widens the member to long long for its text; the setter parses base 0 and casts
  // back, so enum members round-trip as numbers.
  return {name, type, def, [member](const TComponent& c) { return std::to_string(static_cast<long long>(static_cast<const TVXComboBox&>(c).*member)); },
          [member](TComponent& c, const std::string& v) {
            static_cast<TVXComboBox&>(c).*member = static_cast<T>(std::stoll(v, nullptr, 0));
          }};
}
}  // namespace

const TPropTable& TVXComboBox::ClassPublished() {
  static const TPropTable table = [] {
    // Built once on the first call on top of the TComboBox table; defaults are decimal strings.
    TPropTable t("TVXComboBox", &TComboBox::ClassPublished());
    t.Add(MemberProp("DispItem", "euYwComBoItem", "0", &TVXComboBox::DispItem));
    t.Add(MemberProp("KeyItem", "euYwComBoItem", "0", &TVXComboBox::KeyItem));
    t.Add(MemberProp("CharType", "euYwCharType", "0", &TVXComboBox::CharType));
    t.Add(MemberProp("CharCase", "euYwCharCase", "0", &TVXComboBox::CharCase));
    t.Add(BoolProp<TVXComboBox>("ReadOnly", false, &TVXComboBox::ReadOnly, &TVXComboBox::SetReadOnly));
    t.Add({"DataField", "string", "", [](const TComponent& c) { return static_cast<const TVXComboBox&>(c).DataField; },
           [](TComponent& c, const std::string& v) { static_cast<TVXComboBox&>(c).DataField = v; }});
    t.Add(BoolProp<TVXComboBox>("CaseSensitive", false, &TVXComboBox::CaseSensitiveProp, &TVXComboBox::SetCaseSensitive));
    t.Add(IntProp<TVXComboBox>("BorderColor", "TColor", "8623776", &TVXComboBox::BorderColor, &TVXComboBox::SetBorderColor));
    t.Add(IntProp<TVXComboBox>("FocusedColor", "TColor", "16777215", &TVXComboBox::FocusedColor, &TVXComboBox::SetFocusedColor));
    t.Add(IntProp<TVXComboBox>("HoverColor", "TColor", "8244729", &TVXComboBox::HoverColor, &TVXComboBox::SetHoverColor));
    t.Add(BoolProp<TVXComboBox>("Flat", false, &TVXComboBox::Flat, &TVXComboBox::SetComboBoxFlat));
    return t;
  }();
  return table;
}
