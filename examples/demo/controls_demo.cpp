/*
 * Builds one form holding the input controls, shows it, gives two of them the focused and hover
 * looks, and saves a grab of it. It then opens the drop-down, date and combo pop-ups one after
 * another, saving each grab and keeping it in a list, and finally saves one picture with the form
 * on top and the pop-ups in a row beneath. The drop-down and date pop-ups are hidden before the
 * next one opens. The combo pop-up stays open until the combined picture is written, and the
 * shared date pop-up is deleted at the end. Returns 1 when the folder cannot be made, 2 when the
 * form never shows, 3 when any picture fails.
 */
#include "examples/demo/controls_demo.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QElapsedTimer>
#include <QEnterEvent>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/vcl/forms.h"
#include "tools/controls/cn_calendar.h"
#include "tools/controls/combo_box.h"
#include "tools/controls/date_edit.h"
#include "tools/controls/drop_down.h"
#include "tools/controls/flat_controls.h"
#include "tools/controls/thin_controls.h"
#include "tools/controls/vx_edit.h"
#include "tools/controls/xp_button.h"

using namespace vcl;

namespace {

// Parent first, then bounds, so x and y are taken within the parent.
void Place(TWinControl* parent, TControl* c, int x, int y, int w, int h) {
  c->SetParent(parent);
  c->SetBounds(x, y, w, h);
}

// Returns the same pointer with its own type, so a control can be created, placed and kept in one
// statement.
template <class T>
T* Put(TWinControl* parent, T* c, int x, int y, int w, int h) {
  Place(parent, c, x, y, w, h);
  return c;
}

// Starts the label 80 px left of the control and 70 px wide, so with the controls at x = 100 it
// begins at x = 20. It then binds the label to the control with the given alignment; the taller
// memo and list pass vbaMin.
TVXLabel* Caption(TForm* form, TControl* bound, const std::string& text, TVXLBindAlign align = vbaMiddle) {
  auto* label = new TVXLabel(form);
  label->SetParent(form);
  label->SetCaption(text);
  label->SetBounds(bound->Left() - 80, bound->Top(), 70, 14);
  label->SetBindPos(vbpRight);
  label->SetBindAlternation(6);
  label->SetBindAlign(align);
  label->SetBindControl(bound);
  return label;
}

// Runs the event loop until done() holds or two seconds have passed.
template <class F>
bool WaitFor(F done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 2000) return false;
    // Each pass handles events for at most 20 ms, so the two-second limit is checked often.
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Both the form's own Visible flag and the Qt widget's visibility must hold.
bool WaitShown(TForm* f) { return WaitFor([f] { return f->Visible() && f->Widget()->isVisible(); }); }

// Five passes of pending events let queued paints and layouts run before a grab; it does not wait
// for any time to pass.
void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Reports the path on stderr and returns false, so the callers can combine the results into one
// exit code.
bool Save(const QImage& image, const QString& path) {
  if (image.save(path, "PNG")) return true;
  std::fprintf(stderr, "controls demo: cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int RunControlsDemo(const std::string& outDir) {
  EnsureApplication();
  const QString dir = QString::fromStdString(outDir);
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(dir)) return 1;
  auto file = [&](const char* name) { return QDir(dir).filePath(QString::fromLatin1(name)); };

  // The form lives on the stack for the whole run; every control below is created with it as
  // owner.
  TForm form(nullptr);
  form.SetCaption("输入控件");
  form.SetBounds(40, 40, 760, 460);
  form.SetColor(static_cast<TColor>(gdi::RGB(236, 233, 216)));

  // Left column: the edits.
  auto* plain = Put(&form, new TVXEdit(&form), 100, 16, 180, 21);
  plain->SetEditFlat(true);
  plain->SetCharType(ctCharacter);
  plain->SetTextProp("项目名称");
  Caption(&form, plain, "名称");

  auto* money = Put(&form, new TVXEdit(&form), 100, 46, 180, 21);
  money->SetEditFlat(true);
  money->SetCurrency(true);
  money->SetDigLen(2);
  money->SetTextProp("1234567.5");
  Caption(&form, money, "金额");

  auto* code = Put(&form, new TVXEdit(&form), 100, 76, 180, 21);
  code->SetEditFlat(true);
  code->SetCharType(ctID);
  code->AddItems("A01", "土建工程");
  code->AddItems("B02", "安装工程");
  code->MultiDisplay = true;
  code->SetButtonVisible(true);
  code->LocateKey("a01");
  Caption(&form, code, "编码");

  auto* drop = Put(&form, new TVXDropDown(&form), 100, 106, 180, 21);
  drop->SetEditFlat(true);
  drop->SetButtonVisible(true);
  drop->SetTextProp("选择负责人");
  drop->OnInitData = [](TVXDropDown*, TMYPopupForm* popup) {
    auto* list = new TVXListBox(popup);
    list->SetParent(popup);
    list->SetAlign(alClient);
    list->SetListFlat(true);
    for (const char* name : {"张工", "李工", "王经理", "赵会计"}) list->Items().Add(name);
    list->SetItemIndex(1);
  };
  Caption(&form, drop, "下拉");

  auto* date = Put(&form, new TVXDateEdit(&form), 100, 136, 180, 21);
  date->SetDateEditFlat(true);
  date->SetDate("2024-05-08");
  Caption(&form, date, "日期");

  auto* combo = Put(&form, new TVXComboBox(&form), 100, 166, 180, 21);
  combo->SetComboBoxFlat(true);
  const char* items[][2] = {{"总部", "0"}, {"工程部", "1"}, {"一项目部", "2"}, {"二项目部", "2"},
                            {"财务部", "1"}, {"分公司", "0"}, {"市场部", "1"}};
  for (const auto& item : items) combo->AddItems(item[0]);
  // Turns the single digit in each pair's second string into the level number, e.g. '2' - '0'
  // gives 2 for the fourth item. The count 7 must match the number of rows in items.
  for (int i = 0; i < 7; ++i) combo->SetLayer(i, items[i][1][0] - '0');
  combo->OnEditButtonClick = [](TObject*) {};
  // Index 2 selects the third item, which sits on level 2.
  combo->SetItemIndex(2);
  Caption(&form, combo, "部门");

  auto* memo = Put(&form, new TVXMemo(&form), 100, 198, 180, 60);
  memo->SetMemoFlat(true);
  memo->SetTextProp("备注：平面风格的多行编辑。");
  Caption(&form, memo, "备注", vbaMin);

  auto* list = Put(&form, new TVXListBox(&form), 100, 266, 180, 64);
  list->SetListFlat(true);
  for (const char* s : {"进行中", "已完成", "已暂停"}) list->Items().Add(s);
  Caption(&form, list, "状态", vbaMin);

  auto* check = Put(&form, new TVXCheckBox(&form), 100, 338, 180, 17);
  check->SetCaption("关键任务");
  check->SetAlignment(taLeftJustify);
  check->SetCheckBoxFlat(true);
  check->SetChecked(true);

  // Buttons along the bottom.
  auto* ok = Put(&form, new TVXButton(&form), 20, 380, 80, 26);
  ok->SetCaption("确定(&O)");
  ok->SetButtonFlat(true);
  auto* bit = Put(&form, new TVXBitBtn(&form), 110, 380, 90, 26);
  bit->SetCaption("保存");
  // A 16×16 glyph: a fuchsia border around a navy square from 3 to 13.
  TBitmap glyph;
  glyph.SetSize(16, 16);
  glyph.Canvas()->Brush->Color = clFuchsia;
  glyph.Canvas()->FillRect({0, 0, 16, 16});
  glyph.Canvas()->Brush->Color = clNavy;
  glyph.Canvas()->FillRect({3, 3, 13, 13});
  bit->SetGlyph(glyph);
  bit->SetBitBtnFlat(true);
  auto* xp = new TVXXPButton(&form);
  xp->SetBounds(210, 380, 80, 26);
  xp->SetCaption("打印");
  auto* xpHot = new TVXXPButton(&form);
  xpHot->SetBounds(300, 380, 80, 26);
  xpHot->SetCaption("预览");
  auto* timer = new TVXTimerXPButton(&form);
  timer->SetBounds(390, 380, 60, 26);
  timer->SetCaption("＋");
  timer->TimeBtnState = tbAllowTimer;

  // Right: the lunar calendar, a picture panel and a status bar.
  auto* cal = Put(&form, new TCnCalendar(&form), 320, 16, 315, 165);
  cal->SetCurrDate(sys::EncodeDate(2024, 5, 8));
  auto* panel = Put(&form, new TVXPanel(&form), 320, 200, 315, 60);
  // A 20×20 tile with two darker 10×10 squares in opposite corners, so tiling gives a checked
  // pattern.
  TBitmap tile;
  tile.SetSize(20, 20);
  tile.Canvas()->Brush->Color = static_cast<TColor>(gdi::RGB(225, 235, 245));
  tile.Canvas()->FillRect({0, 0, 20, 20});
  tile.Canvas()->Brush->Color = static_cast<TColor>(gdi::RGB(200, 215, 235));
  tile.Canvas()->FillRect({0, 0, 10, 10});
  tile.Canvas()->FillRect({10, 10, 20, 20});
  panel->SetPicture(tile);
  panel->SetStyle(vxpsTile);
  auto* status = new TVXStatusBar(&form);
  status->SetParent(&form);
  // Two panels, each 150 px wide; UpdatePanels runs once they are all added.
  for (const char* s : {"就绪", "输入控件演示"}) {
    TStatusPanel* p = status->AddPanel();
    p->Text = s;
    p->Width = 150;
  }
  status->UpdatePanels();

  form.Show();
  // Only the visibility wait can fail the run; the result of the wait for activation below is
  // ignored.
  if (!WaitFor([&] { return form.Widget()->isVisible(); })) return 2;
  WaitFor([&] { return form.Active(); });
  money->SetFocus();  // the focused colour
  // The enter event is sent straight to the widget at local point (3,3), so the hover look appears
  // without moving the real mouse. The same is done for xpHot below, so the picture shows it
  // unlike its neighbour xp.
  QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), code->Widget()->mapToGlobal(QPointF(3, 3)));
  QCoreApplication::sendEvent(code->Widget(), &enter);  // the hover colour
  QEnterEvent enterXp(QPointF(3, 3), QPointF(3, 3), xpHot->Widget()->mapToGlobal(QPointF(3, 3)));
  QCoreApplication::sendEvent(xpHot->Widget(), &enterXp);
  Settle();
  // The form alone is grabbed before any pop-up opens.
  bool ok1 = Save(form.Widget()->grab().toImage(), file("controls_form.png"));

  // One pop-up grab, together with the pop-up's Left/Top at the time it was taken.
  struct Shot {
    QImage image;
    QPoint at;
  };
  std::vector<Shot> shots;
  // Gives false when there is no pop-up or it is not shown within two seconds; otherwise it waits
  // for events, grabs, keeps the shot and saves it.
  auto shoot = [&](TForm* popup, const char* name) {
    if (!popup || !WaitShown(popup)) return false;
    Settle();
    const QImage image = popup->Widget()->grab().toImage();
    shots.push_back({image, QPoint(popup->Left(), popup->Top())});
    return Save(image, file(name));
  };

  drop->DropDownOnButtonClick(drop);
  bool ok2 = shoot(drop->Popup(), "controls_dropdown.png");
  drop->Popup()->Hide();

  // The date edit's pop-up is the shared TKWPopupForm instance, which is deleted at the end.
  date->ButtonClick(date);
  bool ok3 = shoot(TKWPopupForm::Instance(), "controls_date_popup.png");
  TKWPopupForm::Instance()->Hide();

  // This pop-up is left open until the combined picture is written.
  combo->ComboBoxOnOnDropDown(combo);
  bool ok4 = shoot(combo->Popup(), "controls_combo_tree.png");

  // One picture: the form, and under it each pop-up as it opened.
  const QImage formImage = form.Widget()->grab().toImage();
  // Width is the larger of the form and the pop-up row, which has 10 px before each shot and after
  // the last. Pop-ups 180, 220 and 200 wide give 10+190+230+210 = 640, so a 760 px form keeps 760.
  // Height adds the tallest pop-up and 20 px of margin.
  int width = formImage.width(), height = 0;
  for (const Shot& s : shots) height = std::max(height, s.image.height());
  int rowWidth = 10;
  for (const Shot& s : shots) rowWidth += s.image.width() + 10;
  width = std::max(width, rowWidth);
  QImage all(width, formImage.height() + height + 20, QImage::Format_RGB32);
  // The grey fill shows in the gaps around the pop-ups.
  all.fill(QColor(110, 110, 110));
  {
    QPainter p(&all);
    p.drawImage(0, 0, formImage);
    int x = 10;
    for (const Shot& s : shots) {
      p.drawImage(x, formImage.height() + 10, s.image);
      x += s.image.width() + 10;
    }
  }
  bool ok5 = Save(all, file("controls_demo.png"));
  combo->Popup()->Hide();
  delete TKWPopupForm::Instance();
  // Every picture must be written for a result of 0.
  return ok1 && ok2 && ok3 && ok4 && ok5 ? 0 : 3;
}
