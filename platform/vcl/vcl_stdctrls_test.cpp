// The standard controls' own behaviour that the tools library relies on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>

#include "platform/base/exception.h"
#include "platform/gdi/metafile.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace vcl {
namespace {

// Each test gets a shown 400x300 form that is waited on until exposed, so controls placed on it
// have real widgets to measure and paint; the unique_ptr destroys the form when the test ends.
class VclStd : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetBounds(0, 0, 400, 300);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
  }
  // Creates a T with the form as owner, parents it to the form and sets its bounds, so a test
  // needs one call per control.
  template <class T>
  T* Place(int l, int t, int w, int h) {
    auto* c = new T(form_.get());
    c->SetParent(form_.get());
    c->SetBounds(l, t, w, h);
    return c;
  }
  std::unique_ptr<TForm> form_;
};

// Changing a scroll bar's kind turns it on the spot; setting the kind it has
// changes nothing.
TEST_F(VclStd, ScrollBarKindSwapsWidthAndHeight) {
  auto* bar = new TScrollBar(form_.get());
  bar->SetParent(form_.get());
  struct Step {
    TScrollBarKind kind;
    int width, height;
  };
  // From the default, horizontal gives 121x17, vertical swaps it to 17x121, vertical again changes
  // nothing, and horizontal swaps back.
  const Step steps[] = {{sbHorizontal, 121, 17}, {sbVertical, 17, 121}, {sbVertical, 17, 121}, {sbHorizontal, 121, 17}};
  for (const Step& s : steps) {
    bar->SetKind(s.kind);
    EXPECT_EQ(bar->Kind(), s.kind);
    EXPECT_EQ(bar->Width(), s.width) << "kind " << s.kind;
    EXPECT_EQ(bar->Height(), s.height) << "kind " << s.kind;
  }
  // At 5,6 with 200x20, turning vertical keeps the top-left and swaps the size: right 5+20=25,
  // bottom 6+200=206.
  bar->SetBounds(5, 6, 200, 20);
  bar->SetKind(sbVertical);
  EXPECT_EQ(bar->BoundsRect(), (TRect{5, 6, 25, 206}));
}

TEST_F(VclStd, ParentColorFollowsTheParentUntilAColourIsSet) {
  auto* panel = Place<TPanel>(0, 0, 200, 100);
  auto* label = new TLabel(form_.get());
  label->SetParent(panel);
  EXPECT_TRUE(label->ParentColor());
  panel->SetColor(clYellow);
  EXPECT_EQ(label->Color(), clYellow);
  // Setting the label's own colour clears ParentColor, so the panel's next colour no longer
  // reaches it; setting ParentColor back adopts the panel's current colour.
  label->SetColor(clRed);
  EXPECT_FALSE(label->ParentColor());
  panel->SetColor(clAqua);
  EXPECT_EQ(label->Color(), clRed);
  label->SetParentColor(true);
  EXPECT_EQ(label->Color(), clAqua);
}

TEST_F(VclStd, LabelAutoSizeFitsTheCaption) {
  auto* label = Place<TLabel>(10, 10, 5, 5);
  TFont f;
  f.SetName(gdi::kTestFontFace);
  f.SetHeight(-12);
  label->SetFont(f);
  // The size comes from the caption and font, not the 5x5 bounds given at placement; the second
  // caption ends up 18 wide against 24 for the first.
  label->SetCaption("ab中");
  EXPECT_EQ(label->Width(), 24);
  EXPECT_EQ(label->Height(), 12);
  label->SetCaption("a&&b");
  EXPECT_EQ(label->Width(), 18) << "&& shows one ampersand";
}

TEST_F(VclStd, SpeedButtonClicksOnlyOnAReleaseInside) {
  auto* button = Place<TSpeedButton>(10, 10, 23, 22);
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  QTest::mouseClick(button->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(clicks, 1);
  QTest::mousePress(button->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(button->State(), bsDown);
  // The release at x 40 lies outside the 23-wide button, so it returns the button to bsUp without
  // a click.
  QTest::mouseRelease(button->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 5));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(button->State(), bsUp);
}

TEST_F(VclStd, TreeViewNumbersNodesInPreorder) {
  auto* tree = Place<TTreeView>(0, 0, 200, 200);
  std::vector<std::string> deleted;
  tree->OnDeletion = [&](TObject*, TTreeNode* n) { deleted.push_back(n->Text()); };
  TTreeNode* root = tree->Items()->Add(nullptr, "列表");
  TTreeNode* a = tree->Items()->AddChild(root, "a");
  TTreeNode* a1 = tree->Items()->AddChild(a, "a1");
  TTreeNode* b = tree->Items()->AddChild(root, "b");
  // Add with root as the reference node makes a sibling of root, so "top" follows root's whole
  // subtree: preorder is root 0, a 1, a1 2, b 3, top 4, and a1 sits at level 2.
  TTreeNode* top = tree->Items()->Add(root, "top");
  EXPECT_EQ(root->AbsoluteIndex(), 0);
  EXPECT_EQ(a->AbsoluteIndex(), 1);
  EXPECT_EQ(a1->AbsoluteIndex(), 2);
  EXPECT_EQ(b->AbsoluteIndex(), 3);
  EXPECT_EQ(top->AbsoluteIndex(), 4);
  EXPECT_EQ(tree->Items()->Item(3), b);
  EXPECT_EQ(a1->Level(), 2);

  std::vector<std::string> changes;
  tree->OnChange = [&](TObject*, TTreeNode* n) { changes.push_back(n ? n->Text() : "-"); };
  tree->SetSelected(b);
  EXPECT_EQ(changes, (std::vector<std::string>{"b"}));
  EXPECT_TRUE(b->Selected());
  tree->OnChange = nullptr;
  // Clear runs with no OnChange hook set and fires OnDeletion once for each of the five nodes.
  tree->Items()->Clear();
  EXPECT_EQ(tree->Items()->Count(), 0);
  EXPECT_EQ(deleted.size(), 5u);
}

// Each hook logs Date() as it stands when the hook runs, showing whether the calendar already
// stored the new date.
class RecordingCalendar : public TMonthCalendar {
 public:
  using TMonthCalendar::TMonthCalendar;
  std::vector<std::string> log;

 protected:
  void SelChange() override { log.push_back("SelChange " + std::to_string(static_cast<int>(Date()))); }
  void Select() override { log.push_back("Select " + std::to_string(static_cast<int>(Date()))); }
};

TEST_F(VclStd, MonthCalendarNotifiesAfterItsOwnHandling) {
  auto* cal = Place<RecordingCalendar>(0, 0, 267, 153);
  cal->SetDate(45000);  // 2023-03-15
  EXPECT_TRUE(cal->log.empty()) << "setting the date in code notifies nothing";
  EXPECT_EQ(static_cast<int>(cal->Date()), 45000);
  cal->Calendar()->setFocus();
  // Keys go to the calendar's focus widget when it has one, else to the calendar; Right moves the
  // selection one day (SelChange), Return confirms it (Select).
  QTest::keyClick(cal->Calendar()->focusWidget() ? cal->Calendar()->focusWidget() : cal->Calendar(), Qt::Key_Right);
  QTest::keyClick(cal->Calendar()->focusWidget() ? cal->Calendar()->focusWidget() : cal->Calendar(), Qt::Key_Return);
  ASSERT_EQ(cal->log.size(), 2u);
  EXPECT_EQ(cal->log[0], "SelChange 45001") << "the new date is in place when the hook runs";
  EXPECT_EQ(cal->log[1], "Select 45001");
}

TEST_F(VclStd, UpDownRefusalKeepsThePosition) {
  auto* edit = Place<TEdit>(10, 10, 60, 21);
  auto* ud = Place<TUpDown>(0, 0, 17, 21);
  ud->Min = 0;
  ud->Max = 9999;
  // With Thousands off the edit shows "1999" with no separator.
  ud->Thousands = false;
  ud->SetAssociate(edit);
  ud->SetPosition(1999);
  EXPECT_EQ(edit->Text(), "1999");
  // The associate spans 10 to 10+60, so the up-down is moved to left 70.
  EXPECT_EQ(ud->Left(), 70) << "placed beside the associate";
  ud->OnChangingEx = [](TObject*, bool& allow, int next) { allow = next != 2000; };
  // The hook vetoes a next position of 2000, so stepping up from 1999 is refused and the position
  // stays; stepping down to 1998 is allowed and reaches the edit.
  ud->Step(btNext);
  EXPECT_EQ(ud->Position(), 1999);
  ud->Step(btPrev);
  EXPECT_EQ(ud->Position(), 1998);
  EXPECT_EQ(edit->Text(), "1998");
}

TEST_F(VclStd, UpDownForgetsAnAssociateThatIsFreed) {
  auto* edit = Place<TEdit>(10, 10, 60, 21);
  auto* ud = Place<TUpDown>(0, 0, 17, 21);
  ud->SetAssociate(edit);
  delete edit;
  EXPECT_EQ(ud->Associate(), nullptr);
  // Deleting the edit cleared Associate(), so the new position is stored only in the up-down.
  ud->SetPosition(5);  // must not reach the freed edit
  EXPECT_EQ(ud->Position(), 5);
}

TEST_F(VclStd, TimerExceptionsReachTheHandler) {
  int ticks = 0;
  std::vector<std::string> seen;
  EnsureApplication()->OnException = [&](TObject*, const std::exception& e) { seen.push_back(e.what()); };
  TTimer timer(nullptr);
  // With a 1 ms interval the timer throws on its second tick; reaching a third tick shows the
  // exception went to OnException and the timer kept firing.
  timer.SetInterval(1);
  timer.SetOnTimer([&](TObject*) {
    if (++ticks == 2) throw sys::Exception("tick");
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }));
  timer.SetEnabled(false);
  EXPECT_EQ(seen, (std::vector<std::string>{"tick"}));
  // The application outlives the test, so the handler capturing local `seen` is removed.
  EnsureApplication()->OnException = nullptr;
}

class DropDownCombo : public TComboBox {
 public:
  using TComboBox::TComboBox;
  // Starts true so the test fails if the DropDown override never runs.
  bool wasShownAtDropDown = true;

 protected:
  // Records whether the list was already open before the base handling runs.
  void DropDown() override {
    wasShownAtDropDown = DroppedDown();
    TComboBox::DropDown();
  }
};

TEST_F(VclStd, ComboDropDownRunsBeforeTheListShows) {
  auto* combo = Place<DropDownCombo>(10, 10, 120, 21);
  combo->Items().Add("一");
  combo->Items().Add("二");
  EXPECT_EQ(combo->Combo()->count(), 2);
  int dropDowns = 0;
  combo->OnDropDown = [&](TObject*) { ++dropDowns; };
  combo->SetDroppedDown(true);
  EXPECT_EQ(dropDowns, 1);
  EXPECT_FALSE(combo->wasShownAtDropDown);
  combo->SetDroppedDown(false);
  combo->SetItemIndex(1);
  EXPECT_EQ(combo->Text(), "二");
  EXPECT_EQ(combo->ItemIndex(), 1);
}

TEST_F(VclStd, PopupMenuItemsCarryTheirTags) {
  TPopupMenu menu(form_.get());
  // Triggering the fifth action (index 4) runs that item's OnClick with the item as sender, whose
  // Tag is 5.
  menu.AutoHotkeys = false;
  int chosen = 0;
  for (int i = 1; i <= 12; ++i) {
    auto* item = new TMenuItem(&menu);
    item->Caption = std::to_string(i) + " 月";
    item->Tag = i;
    item->OnClick = [&](TObject* s) { chosen = static_cast<int>(static_cast<TMenuItem*>(s)->Tag); };
    menu.Items()->Add(item);
  }
  menu.Popup(100, 100);
  // Popup exposes the menu it built through ShownMenu, which the test closes at the end.
  ASSERT_NE(menu.ShownMenu(), nullptr);
  ASSERT_EQ(menu.ShownMenu()->actions().size(), 12);
  menu.ShownMenu()->actions()[4]->trigger();
  EXPECT_EQ(chosen, 5);
  menu.ShownMenu()->close();
}

// The top index scrolls by whole items and stops where the last item shows.
TEST_F(VclStd, ListBoxTopIndexScrollsByItems) {
  // Six 16-pixel rows tall; on an empty list any top index stays 0.
  auto* list = Place<TListBox>(10, 10, 120, 6 * 16);
  EXPECT_EQ(list->TopIndex(), 0);
  list->SetTopIndex(5);
  EXPECT_EQ(list->TopIndex(), 0);  // empty: nothing to scroll
  for (int i = 0; i < 40; ++i) list->Items().Add("item " + std::to_string(i));
  const struct {
    int set;
    int top;
  } cases[] = {{12, 12}, {-3, 0}, {1, 1}};
  for (const auto& c : cases) {
    list->SetTopIndex(c.set);
    EXPECT_EQ(list->TopIndex(), c.top) << c.set;
  }
  // An oversized top index stops where item 39's row still ends inside the viewport, somewhere
  // between 31 and 38.
  list->SetTopIndex(1000);
  const int last = list->TopIndex();
  EXPECT_GT(last, 30);
  EXPECT_LT(last, 39);
  const QRect row = list->List()->visualItemRect(list->List()->item(39));
  EXPECT_LE(row.bottom(), list->List()->viewport()->height());
  list->SetItemIndex(3);
  list->List()->scrollToItem(list->List()->item(3));
  EXPECT_EQ(list->TopIndex(), 3);
}

// Every row is exactly one item height, so a row's index is its y divided
// by the height plus the top index.
TEST_F(VclStd, ListBoxRowsAreOneItemHeightEach) {
  auto* list = Place<TListBox>(10, 10, 120, 100);
  for (int i = 0; i < 20; ++i) list->Items().Add("item " + std::to_string(i));
  // Checks rows 0, 1 and 5 start at index times height, then with top index 3 a point in the third
  // visible row (y = 2*height+1) hits item 3+2 = 5.
  const auto rowsOf = [&](int height) {
    for (int i : {0, 1, 5}) {
      const QRect row = list->List()->visualItemRect(list->List()->item(i));
      EXPECT_EQ(row.top(), i * height) << i;
      EXPECT_EQ(row.height(), height) << i;
    }
    list->SetTopIndex(3);
    EXPECT_EQ(list->List()->itemAt(QPoint(5, 2 * height + 1)), list->List()->item(5));
    list->SetTopIndex(0);
  };
  EXPECT_EQ(list->ItemHeight(), list->List()->fontMetrics().height()) << "the font's height at first";
  rowsOf(list->ItemHeight());
  list->SetItemHeight(23);
  EXPECT_EQ(list->ItemHeight(), 23);
  rowsOf(23);
  // Heights of 0 and -4 are ignored, so 23 stays.
  list->SetItemHeight(0);
  list->SetItemHeight(-4);
  EXPECT_EQ(list->ItemHeight(), 23) << "no height below 1";
}

TEST_F(VclStd, CheckBoxSetCheckedFiresOnClick) {
  auto* box = Place<TCheckBox>(10, 10, 100, 17);
  int clicks = 0;
  box->OnClick = [&](TObject*) { ++clicks; };
  // OnClick fires only when the state changes, so the repeated true adds nothing; the mouse click
  // then toggles back to unchecked.
  box->SetChecked(true);
  box->SetChecked(true);
  EXPECT_EQ(clicks, 1);
  QTest::mouseClick(box->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(box->Checked());
}

TEST_F(VclStd, EditRightMarginAndClientGeometry) {
  auto* edit = Place<TEdit>(20, 30, 121, 21);
  // EM_SETMARGINS with EC_RIGHTMARGIN reads the right margin from the high word of lparam: 18<<16
  // gives 18.
  edit->Perform(EM_SETMARGINS, EC_RIGHTMARGIN, 18 << 16);
  EXPECT_EQ(edit->RightMargin(), 18);
  EXPECT_EQ(edit->Edit()->textMargins().right(), 18);
  // 121 minus 2 pixels of edge on each side is 117; the client origin is the widget's point 2,2 on
  // screen.
  EXPECT_EQ(edit->ClientWidth(), 117) << "inside the 2-px sunken edge";
  const TPoint origin = edit->ClientOrigin();
  const QPoint expected = edit->Widget()->mapToGlobal(QPoint(2, 2));
  EXPECT_EQ(origin, (TPoint{expected.x(), expected.y()}));
  edit->SetCtl3D(false);
  // Without Ctl3D the border is 1 pixel a side: 121-2 = 119.
  EXPECT_EQ(edit->ClientWidth(), 119) << "a single 1-px border";
}

TEST_F(VclStd, ChildPositionsAreClientCoordinatesInsideTheBorder) {
  auto* edit = Place<TEdit>(20, 30, 121, 21);
  auto* button = new TSpeedButton(edit);
  button->SetParent(edit);
  // Left is 121-20 = 101 and top -1 in the edit's client coordinates, one pixel up into the
  // border.
  button->SetBounds(edit->Width() - 20, -1, 21, edit->Height() + 1);
  EXPECT_EQ(button->Top(), -1);
  // Widget y is the client top -1 plus the 2-pixel edge, giving 1; ClientOrigin maps client point
  // 101,-1 to screen.
  EXPECT_EQ(button->Widget()->y(), 1) << "one pixel above the client area, inside the 2-px edge";
  EXPECT_EQ(button->ClientOrigin(), edit->ClientToScreen({101, -1}));
  edit->SetCtl3D(false);
  EXPECT_EQ(button->Top(), -1) << "the button keeps its client position when the frame changes";
  // With the 1-pixel flat border the same client top -1 lands at widget y 0.
  EXPECT_EQ(button->Widget()->y(), 0);

  // BorderWidth is part of the non-client border.
  auto* custom = Place<TCustomControl>(0, 100, 315, 165);
  custom->SetBorderWidth(2);
  // A BorderWidth of 2 on each side takes 4 from each dimension: 165-4 = 161 and 315-4 = 311.
  EXPECT_EQ(custom->ClientHeight(), 161);
  EXPECT_EQ(custom->ClientWidth(), 311);
}

TEST_F(VclStd, NamedPicturesAndMaskedImageLists) {
  QImage arrow(32, 16, QImage::Format_RGB32);
  arrow.fill(qRgb(0, 128, 128));
  arrow.setPixel(3, 3, qRgb(255, 0, 0));
  // Registering the image makes it loadable by name; an unregistered name loads nothing and
  // returns false.
  RegisterPicture("TESTARROW", arrow);
  TBitmap bmp;
  EXPECT_FALSE(bmp.LoadFromResourceName("NOSUCHPICTURE"));
  ASSERT_TRUE(bmp.LoadFromResourceName("TESTARROW"));
  EXPECT_EQ(bmp.TransparentColor(), static_cast<TColor>(RGB(0, 128, 128))) << "bottom-left pixel";
  TImageList list(16, 16);
  // The 32x16 picture splits into two 16x16 cells and AddMasked returns the first cell's index;
  // teal pixels become fully transparent while the red pixel at 3,3 stays.
  EXPECT_EQ(list.AddMasked(bmp, bmp.TransparentColor()), 0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(qAlpha(list.Image(0).pixel(0, 0)), 0);
  EXPECT_EQ(list.Image(0).pixel(3, 3) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(VclStd, ImageListCellsBeyondALowerStripAreTransparentAndTheOwnerFreesTheList) {
  // The strip is 48x15, one row short of the 16-pixel cells; the blue pixel at i*16+5 on row 14
  // lands at 5,14 in each of the three cells.
  QImage strip(48, 15, QImage::Format_RGB32);
  strip.fill(qRgb(255, 0, 255));
  for (int i = 0; i < 3; ++i) strip.setPixel(i * 16 + 5, 14, qRgb(0, 0, 255));
  TBitmap bmp;
  bmp.LoadFromImage(strip);
  auto owner = std::make_unique<TComponent>(nullptr);
  auto* list = new TImageList(owner.get(), 16, 16);
  EXPECT_EQ(list->Owner(), owner.get());
  for (bool masked : {true, false}) {
    list->Clear();
    EXPECT_EQ(masked ? list->AddMasked(bmp, static_cast<TColor>(RGB(255, 0, 255))) : list->Add(bmp), 0);
    ASSERT_EQ(list->Count(), 3);
    for (int i = 0; i < 3; ++i) {
      const QImage& cell = list->Image(i);
      ASSERT_EQ(cell.size(), QSize(16, 16));
      EXPECT_EQ(cell.pixel(5, 14), 0xFF0000FFu) << i;
      // Masked adding makes the magenta corner transparent while plain Add keeps it opaque; row
      // 15, absent from the strip, is transparent either way.
      EXPECT_EQ(qAlpha(cell.pixel(0, 0)), masked ? 0 : 255) << i;
      for (int x = 0; x < 16; ++x) EXPECT_EQ(qAlpha(cell.pixel(x, 15)), 0) << "the row the strip lacks, " << i;
    }
  }
  owner.reset();  // frees the list with it
}

class FramedMemo : public TMemo {
 public:
  using TMemo::TMemo;
  std::vector<TPoint> downs;

 protected:
  // Red frame on the client rectangle and blue frame on the whole widget, so a grab shows where
  // each paint lands.
  void WMPaint(TCanvas& Canvas) override {
    Canvas.Brush->Color = clRed;
    Canvas.FrameRect(ClientRect());
  }
  void WMNCPaint(TCanvas& Canvas) override {
    Canvas.Brush->Color = clBlue;
    Canvas.FrameRect({0, 0, Width(), Height()});
  }
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    downs.push_back({X, Y});
    TMemo::MouseDown(Button, Shift, X, Y);
  }
};

TEST_F(VclStd, ScrollingControlsPaintAndClickInTheirClientArea) {
  auto* memo = Place<FramedMemo>(10, 10, 120, 80);
  memo->SetCtl3D(false);  // a single 1-px border, as the flat look sets it
  EXPECT_EQ(memo->ClientWidth(), 118);
  const QImage shot = memo->Widget()->grab().toImage();
  // With a 1-pixel border the client area runs from widget x 1 to 118: x 0 is the blue non-client
  // frame, 1 and 118 are the red client frame.
  EXPECT_EQ(shot.pixel(0, 40) & 0xFFFFFF, 0x0000FFu) << "WMNCPaint on the window edge";
  EXPECT_EQ(shot.pixel(1, 40) & 0xFFFFFF, 0xFF0000u) << "WMPaint on the client edge (the viewport)";
  EXPECT_EQ(shot.pixel(118, 40) & 0xFFFFFF, 0xFF0000u);
  auto* viewport = static_cast<QAbstractScrollArea*>(memo->Widget())->viewport();
  // A click at viewport point 7,9 must reach MouseDown once, unchanged.
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(7, 9));
  ASSERT_EQ(memo->downs.size(), 1u);
  EXPECT_EQ(memo->downs[0], (TPoint{7, 9})) << "client coordinates";
}

class ThrowingPaint : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;

 protected:
  void Paint() override { throw sys::Exception("条形图形状未定义"); }
};

TEST_F(VclStd, ExceptionInPaintReachesTheHandler) {
  std::vector<std::string> seen;
  EnsureApplication()->OnException = [&](TObject*, const std::exception& e) { seen.push_back(e.what()); };
  auto* c = Place<ThrowingPaint>(0, 0, 50, 50);
  c->Widget()->grab();
  // The handler is removed before the assertions, so an early return from a failed ASSERT cannot
  // leave it capturing the dead local `seen`.
  EnsureApplication()->OnException = nullptr;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0], "条形图形状未定义");
}

TEST_F(VclStd, TransparentBitmapsDrawThroughTheirMaskOnAnyDc) {
  QImage picture(4, 2, QImage::Format_RGB32);
  picture.fill(qRgb(255, 0, 255));
  picture.setPixel(1, 0, qRgb(0, 0, 255));
  TBitmap bmp;
  bmp.LoadFromImage(picture);
  // The 4x2 picture is magenta except blue at 1,0.
  bmp.Transparent = true;  // tmAuto: the bottom-left pixel, magenta
  QImage target(10, 10, QImage::Format_RGB32);
  target.fill(Qt::white);
  {
    gdi::ImageDc dc(target);
    TCanvas canvas;
    canvas.SetHandle(&dc);
    // Drawn at 2,3, picture pixel 1,0 lands at 3,3 and stays blue; magenta pixel 0,0 lands at 2,3
    // and is masked, leaving white.
    canvas.Draw(2, 3, bmp);
  }
  EXPECT_EQ(target.pixel(3, 3) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(target.pixel(2, 3) & 0xFFFFFF, 0xFFFFFFu) << "masked out";
  gdi::MetafileDc meta;
  TCanvas recorded;
  recorded.SetHandle(&meta);
  // On a metafile DC the masked draw is recorded as a single Blt.
  recorded.Draw(0, 0, bmp);
  ASSERT_EQ(meta.Records().size(), 1u);
  EXPECT_EQ(meta.Records()[0].kind, gdi::RecordKind::Blt);
}

TEST_F(VclStd, CanvasPenInXorModeTakesItsOwnLineAway) {
  QImage target(10, 4, QImage::Format_RGB32);
  target.fill(qRgb(0x40, 0x80, 0xC0));
  const QImage before = target.copy();
  gdi::ImageDc dc(target);
  TCanvas canvas;
  canvas.SetHandle(&dc);
  // TColor holds red in its low byte, so 0x00FFFF is RGB FFFF00; XOR with 0x4080C0 gives 0xBF7FC0,
  // and a second pass XORs it back to the original.
  canvas.Pen->Color = static_cast<TColor>(0x00FFFF);  // yellow
  canvas.Pen->Mode = pmXor;
  canvas.MoveTo(0, 1);
  canvas.LineTo(10, 1);
  EXPECT_EQ(target.pixel(4, 1) & 0xFFFFFF, 0xBF7FC0u) << "0x4080C0 XOR yellow";
  canvas.MoveTo(0, 1);
  canvas.LineTo(10, 1);
  EXPECT_EQ(target, before);
  canvas.Pen->Mode = pmCopy;
  canvas.MoveTo(0, 1);
  canvas.LineTo(10, 1);
  EXPECT_EQ(target.pixel(4, 1) & 0xFFFFFF, 0xFFFF00u);
}

TEST_F(VclStd, PublishedTablesReadAndWriteStoredValues) {
  auto* panel = Place<TPanel>(0, 0, 100, 50);
  // Values arrive as strings: BevelOuter "1" is bvLowered, and BorderWidth 3 leaves a client width
  // of 100-6 = 94.
  panel->LoadProperties({{"BevelOuter", "1"}, {"BorderWidth", "3"}, {"Caption", "面板"}});
  EXPECT_EQ(panel->BevelOuter(), bvLowered);
  EXPECT_EQ(panel->ClientWidth(), 94);
  EXPECT_EQ(panel->Caption(), "面板");
  auto* box = Place<TCheckBox>(0, 60, 100, 17);
  box->LoadProperties({{"Checked", "true"}, {"Alignment", "0"}});
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(box->Alignment(), taLeftJustify);
  // The lookup in lower case still finds the Checked property, whose getter gives "true" and whose
  // stored default is "false".
  const TPropInfo* checked = box->Published().Find("checked");
  ASSERT_NE(checked, nullptr);
  EXPECT_EQ(checked->Get(*box), "true");
  EXPECT_EQ(checked->Default, "false");
  auto* speed = Place<TSpeedButton>(0, 80, 23, 22);
  std::vector<std::string> own;
  for (const TPropInfo* p : speed->Published().All()) own.push_back(p->Name);
  // A speed button's published list ends with its own five properties.
  const std::vector<std::string> tail(own.end() - 5, own.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"GroupIndex", "Down", "Flat", "NumGlyphs", "Transparent"}));
}

TEST(VclScreen, WorkAreaCanBePinned) {
  // The first rectangle sets the screen size and the second the work area, also reported for a
  // null monitor; Screen is shared, so the override is cleared at the end.
  Screen->SetOverride({0, 0, 800, 600}, {0, 0, 800, 560});
  EXPECT_EQ(Screen->Height(), 600);
  EXPECT_EQ(Screen->WorkAreaRect().Bottom, 560);
  EXPECT_EQ(Screen->MonitorWorkArea(nullptr).Bottom, 560);
  Screen->ClearOverride();
}

}  // namespace
}  // namespace vcl
