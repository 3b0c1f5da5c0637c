/*
 * Builds a paging strip of four flat speed buttons, a drop-down list holding the page numbers 1 to
 * n, and an auto-sized label over the list. The list's ItemIndex is the only page state. PageIndex
 * and PageCount read it, and the buttons move it through GoTo, which then reports OnPageChange and
 * refreshes the label. A choice in the list reports through PageChanged. Hovering over or clicking
 * the label swaps in the list, and leaving the list swaps the label back.
 */
#include "tools/grid/vx_pager.h"

#include <QImage>

#include "platform/base/numbers.h"

namespace vcl {

namespace {

// A button's width and the step between button lefts; with the 100-pixel list the whole row spans
// 4 x 23 + 100 = 192 pixels.
constexpr int kButtonStep = 23;
constexpr int kListWidth = 100;

// A 16 x 16 page glyph: a triangle pointing left or right, with a bar at
// its point for the first and last page. Magenta is the transparent key.
QImage PageGlyph(bool right, bool bar) {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(QColor(255, 0, 255));
  const QColor ink(0, 0, 0);
  const int tip = right ? 10 : 5;
  // Column d spans rows 8 - d to 7 + d, so d = 0 draws nothing. A right triangle runs from rows
  // 7..8 at column 9 to rows 4..11 at column 6, and a left one mirrors it from column 6 to column
  // 9.
  for (int d = 0; d <= 4; ++d)  // the triangle's columns from its point back
    for (int y = 8 - d; y <= 7 + d; ++y) image.setPixelColor(right ? tip - d : tip + d, y, ink);
  if (bar)
    for (int y = 3; y <= 12; ++y) image.setPixelColor(right ? 12 : 3, y, ink);
  return image;
}

}  // namespace

void RegisterPagerPictures() {
  // A function-local static runs its initializer once, so every strip after the first skips the
  // four registrations.
  static const bool done = [] {
    RegisterPicture("PAGERFIRST", PageGlyph(false, true));
    RegisterPicture("PAGERPREV", PageGlyph(false, false));
    RegisterPicture("PAGERNEXT", PageGlyph(true, false));
    RegisterPicture("PAGERLAST", PageGlyph(true, true));
    return true;
  }();
  (void)done;
}

TvxPagerPanel::TvxPagerPanel(TWinControl* AOwner) : TPanel(AOwner) {
  RegisterPagerPictures();
  SetParent(AOwner);
  SetBevelOuter(bvNone);
  SetColor(clWindow);
  struct ButtonSpec {
    const char* glyph;
    const char* hint;
    void (TvxPagerPanel::*click)();
  } const specs[4] = {{"PAGERFIRST", "首页", &TvxPagerPanel::FirstPage},
                      {"PAGERPREV", "上页", &TvxPagerPanel::PriorPage},
                      {"PAGERNEXT", "下页", &TvxPagerPanel::NextPage},
                      {"PAGERLAST", "末页", &TvxPagerPanel::LastPage}};
  for (int i = 0; i < 4; ++i) {
    auto* b = new TSpeedButton(this);
    b->SetParent(this);
    b->SetFlat(true);
    b->ShowHint = true;
    b->SetHint(specs[i].hint);
    b->Glyph()->LoadFromResourceName(specs[i].glyph);
    b->SetBounds(0, 0, kButtonStep, Height());
    // Copied out so the lambda holds the member pointer by value, not a reference into specs,
    // which ends with the constructor.
    const auto click = specs[i].click;
    b->OnClick = [this, click](TObject*) { (this->*click)(); };
    buttons_[i] = b;
  }
  list_ = new TComboBox(this);
  list_->SetParent(this);
  list_->SetStyle(csDropDownList);
  list_->SetWidth(kListWidth);
  list_->OnChange = [this](TObject*) { PageChanged(); };
  list_->OnExit = [this](TObject*) { ShowLabel(); };
  label_ = new TLabel(this);
  label_->SetParent(this);
  label_->SetAutoSize(true);
  auto showList = [this](TObject*) { ShowList(); };
  label_->OnMouseEnter = showList;
  label_->OnClick = showList;
  label_->OnMouseMove = [this](TObject*, TShiftState, int, int) { ShowList(); };
  ShowLabel();
  LayoutButtons();
}

// Clears the handlers that call back into this object, so list events raised while the owned
// children are torn down reach no callback.
TvxPagerPanel::~TvxPagerPanel() {
  OnPageChange = nullptr;
  list_->OnChange = nullptr;
  list_->OnExit = nullptr;
}

void TvxPagerPanel::SetPageCount(int Value) {
  if (Value < 0) Value = 0;
  if (Value == PageCount()) return;
  // A moved-from std::function is not guaranteed empty, so the member is then nulled explicitly;
  // rebuilding the items and resetting the index report no change.
  auto change = std::move(list_->OnChange);
  list_->OnChange = nullptr;
  try {
    const int i = list_->ItemIndex();
    sys::TStringList& items = list_->Items();
    items.BeginUpdate();
    items.Clear();
    for (int n = 1; n <= Value; ++n) items.Add(sys::IntToStr(n));
    items.EndUpdate();
    // Index 7 with 5 pages becomes 4, no selection with 3 pages becomes 0, and 0 pages leaves -1.
    list_->SetItemIndex(Value == 0 ? -1 : i < 0 ? 0 : std::min(i, Value - 1));
    if (LabelShowing()) RefreshLabel();
  } catch (...) {
    list_->OnChange = std::move(change);
    throw;
  }
  list_->OnChange = std::move(change);
}

void TvxPagerPanel::SetButtonAlign(TAlign Value) {
  buttonAlign_ = Value;
  LayoutButtons();
}

void TvxPagerPanel::SetStripWidth(int Value) {
  if (Value == Width()) return;
  SetWidth(Value);
  LayoutButtons();
}

void TvxPagerPanel::SetStripHeight(int Value) {
  if (Value == Height()) return;
  // The label is centred on its height from before this call: a 13-pixel label in a 30-pixel strip
  // gets top 15 - 6 = 9.
  const int labelHeight = label_->Height();
  SetHeight(Value);
  for (TSpeedButton* b : buttons_) b->SetHeight(Value);
  list_->SetTop(Value / 2 - list_->Height() / 2);
  label_->SetTop(Value / 2 - labelHeight / 2);
  label_->SetHeight(Value);
}

void TvxPagerPanel::SetShown(bool Value) {
  if (shown_ == Value) return;
  shown_ = Value;
  SetLeft(Value ? 0 : -20000);
}

void TvxPagerPanel::LayoutButtons() {
  const int w = Width();
  int first, prev, list, next, last;
  if (buttonAlign_ == alLeft) {
    first = 0, prev = kButtonStep, list = 2 * kButtonStep, next = list + kListWidth, last = next + kButtonStep;
  } else if (buttonAlign_ == alRight) {
    last = w - kButtonStep, next = last - kButtonStep, list = next - kListWidth, prev = list - kButtonStep,
    first = prev - kButtonStep;
  } else {
    // Centres the row: width 500 gives lefts 154, 177, 200, 300 and 323, and the row ends at 346 =
    // 250 + 96.
    first = w / 2 - 96, prev = first + kButtonStep, list = prev + kButtonStep, next = list + kListWidth,
    last = next + kButtonStep;
  }
  buttons_[0]->SetLeft(first);
  buttons_[1]->SetLeft(prev);
  list_->SetLeft(list);
  buttons_[2]->SetLeft(next);
  buttons_[3]->SetLeft(last);
  label_->SetLeft(list - label_->Width() / 2 + kListWidth / 2);
}

void TvxPagerPanel::RefreshLabel() {
  const int i = list_->ItemIndex();
  label_->SetCaption(i < 0 ? std::string("1页/1页")
                           : sys::IntToStr(i + 1) + "页/" + sys::IntToStr(PageCount()) + "页");
  // The auto-sized label changes width with its caption, so it is centred over the list again.
  label_->SetLeft(list_->Left() - label_->Width() / 2 + kListWidth / 2);
}

void TvxPagerPanel::ShowLabel() {
  list_->SetVisible(false);
  label_->SetVisible(true);
  RefreshLabel();
}

void TvxPagerPanel::ShowList() {
  list_->SetVisible(true);
  label_->SetVisible(false);
}

void TvxPagerPanel::PageChanged() {
  if (OnPageChange) OnPageChange(list_->ItemIndex());
}

void TvxPagerPanel::GoTo(int Index) {
  list_->SetItemIndex(Index);
  PageChanged();
  if (LabelShowing()) RefreshLabel();
}

// With no pages PageIndex and PageCount - 1 are both -1, so none of the four buttons acts; at
// either end the guards skip reporting an unchanged page.
void TvxPagerPanel::FirstPage() {
  if (PageIndex() > 0) GoTo(0);
}
void TvxPagerPanel::PriorPage() {
  if (PageIndex() > 0) GoTo(PageIndex() - 1);
}
void TvxPagerPanel::NextPage() {
  if (PageIndex() < PageCount() - 1) GoTo(PageIndex() + 1);
}
void TvxPagerPanel::LastPage() {
  if (PageIndex() < PageCount() - 1) GoTo(PageCount() - 1);
}

}  // namespace vcl
