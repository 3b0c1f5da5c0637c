/*
 * Tests the conversion of file filter text, a progress bar with a 64-bit range, tool buttons, and
 * uiscript, which answers dialogs and modal forms from a list of lines. ScriptGuard installs the
 * list for one test and removes it at the end. Save, open and print dialogs and shown or modal
 * forms each take the lines addressed to them in order. The tests check both the answers and how
 * many lines remain.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QCoreApplication>
#include <QImage>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/printers.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/toolbar.h"

namespace vcl {
namespace {

// Each description|pattern pair becomes description (pattern), and pairs are joined with ;;.
// Semicolons inside a pattern become spaces, and empty text gives empty filters.
TEST(FileDialogs, FilterTextBecomesQtFilters) {
  EXPECT_EQ(QtFileFilter("文件类型：(.pdf)文件|*.pdf|文件类型：所有文件|*.*"),
            "文件类型：(.pdf)文件 (*.pdf);;文件类型：所有文件 (*.*)");
  EXPECT_EQ(QtFileFilter("Text|*.txt;*.log"), "Text (*.txt *.log)");
  EXPECT_EQ(QtFileFilter(""), "");
}

// Installs the script for one scope and uninstalls it in the destructor, even when an ASSERT
// returns early.
struct ScriptGuard {
  explicit ScriptGuard(const std::vector<std::string>& lines) { uiscript::Install(lines); }
  ~ScriptGuard() { uiscript::Uninstall(); }
};

TEST(UiScript, DialogsTakeTheirLinesInOrder) {
  // Comment and empty lines answer nothing. cancel makes the open dialog return false, and print
  // sets the printer's output file, which is reset afterwards so later print jobs do not reuse it.
  ScriptGuard script({"# answers", "save /tmp/out.pdf", "", "cancel", "open /tmp/in.txt", "print /tmp/p.pdf", "open /x"});
  TSaveDialog save(nullptr);
  EXPECT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName, "/tmp/out.pdf");
  TOpenDialog open(nullptr);
  EXPECT_FALSE(open.Execute());
  EXPECT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName, "/tmp/in.txt");
  TPrintDialog print(nullptr);
  EXPECT_TRUE(print.Execute());
  EXPECT_EQ(Printer()->OutputFileName(), "/tmp/p.pdf");
  Printer()->SetOutputFileName("");
  // This failing save uses up the mismatched open line, so the next save finds none.
  EXPECT_FALSE(save.Execute()) << "an open line does not answer a save dialog";
  EXPECT_FALSE(save.Execute()) << "no line left";
  EXPECT_EQ(uiscript::PendingLines(), 0u);
}

// A small modal dialog: an edit and two buttons.
struct NameForm {
  TForm form{nullptr};
  TEdit* edit = new TEdit(&form);
  TButton* ok = new TButton(&form);
  TButton* cancel = new TButton(&form);
  NameForm() {
    form.SetBounds(0, 0, 200, 100);
    for (TWinControl* c : std::initializer_list<TWinControl*>{edit, ok, cancel}) c->SetParent(&form);
    ok->SetCaption("确定");
    ok->ModalResult = mrOk;
    ok->SetBounds(10, 40, 60, 24);
    cancel->SetCaption("取消");
    cancel->ModalResult = mrCancel;
    cancel->SetBounds(100, 40, 60, 24);
  }
};

TEST(UiScript, ModalFormIsGrabbedTypedAndPressed) {
  QTemporaryDir dir;
  const std::string png = dir.filePath("form.png").toStdString();
  ScriptGuard script({"type 新附件2", "grab " + png, "press 确定", "press 取消"});
  NameForm f;
  // type fills the edit, grab saves the 200-pixel-wide form as PNG, and press clicks the button
  // with that caption. The second ShowModal takes press 取消.
  EXPECT_EQ(f.form.ShowModal(), mrOk);
  EXPECT_EQ(f.edit->Caption(), "新附件2");
  EXPECT_EQ(QImage(QString::fromStdString(png)).width(), 200);
  EXPECT_EQ(f.form.ShowModal(), mrCancel);
}

TEST(UiScript, CloseEndsAFormThatPressesKeepShowing) {
  ScriptGuard script({"press 确定", "type x", "close"});
  NameForm f;
  // With mrNone the press leaves the form open, so the script goes on to type x and then close,
  // which ends the modal loop with mrCancel.
  f.ok->ModalResult = mrNone;  // a button that leaves the form open
  EXPECT_EQ(f.form.ShowModal(), mrCancel);
  EXPECT_EQ(f.edit->Caption(), "x");
}

TEST(UiScript, SnapGrabsTheNextWindowThatIsNotModal) {
  QTemporaryDir dir;
  const std::string png = dir.filePath("shown.png").toStdString();
  ScriptGuard script({"snap " + png});
  NameForm f;
  f.form.Show();
  // Processing events lets the snap line act on the newly shown form.
  QCoreApplication::processEvents();
  EXPECT_EQ(QImage(QString::fromStdString(png)).width(), 200);
  EXPECT_EQ(uiscript::PendingLines(), 0u);
}

TEST(UiScript, ModalFormWithoutItsLinesIsCancelled) {
  ScriptGuard script({"open /x"});
  NameForm f;
  // A modal form whose next line is not for it is cancelled, and the line stays pending.
  EXPECT_EQ(f.form.ShowModal(), mrCancel);
  EXPECT_EQ(uiscript::PendingLines(), 1u);
}

TEST(ProgressBar, SixtyFourBitRangeAndClamping) {
  TProgressBar bar(nullptr);
  // 5 << 32 and 1 << 32 need more than 32 bits. Positions outside the range are clamped into it:
  // -3 becomes 0 and, after the range shrinks, 11 becomes 10.
  bar.SetRange(0, std::int64_t(5) << 32);
  bar.SetPosition(std::int64_t(1) << 32);
  EXPECT_EQ(bar.Position(), std::int64_t(1) << 32);
  bar.SetPosition(-3);
  EXPECT_EQ(bar.Position(), 0);
  bar.SetRange(0, 10);
  bar.SetPosition(11);
  EXPECT_EQ(bar.Position(), 10);
}

TEST(ToolButton, ButtonsLineUpAndDisabledOnesDoNotClick) {
  TForm form(nullptr);
  TToolBar bar(&form);
  bar.SetParent(&form);
  int clicks = 0;
  TToolButton* a = new TToolButton(&form);
  a->SetParent(&bar);
  TToolButton* b = new TToolButton(&form);
  b->SetParent(&bar);
  b->SetCaption("预览");
  b->OnClick = [&](TObject*) { ++clicks; };
  // SetParent places a at x 0 and b right after it at x 51, one ButtonWidth along.
  EXPECT_EQ(a->Left(), 0);
  EXPECT_EQ(b->Left(), TToolButton::ButtonWidth);
  EXPECT_EQ(b->Caption(), "预览");
  b->Click();
  b->SetEnabled(false);
  // Click checks Enabled, so this click never reaches OnClick and the count stays 1.
  b->Click();
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace vcl
