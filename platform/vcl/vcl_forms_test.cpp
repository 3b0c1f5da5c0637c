// A form's window handle: made on demand, gone with the form, told of
// activations through WM_ACTIVATE, raised by its activator; the application
// window style.
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/vcl/forms.h"
#include "platform/win/activation.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace vcl {
namespace {

// Builds a parentless form at the given left edge, shows it and waits until Qt reports it active,
// so each caller starts from a known active window; lefts of 10 and 300 with width 200 keep two
// such forms from overlapping.
std::unique_ptr<TForm> ShownForm(int left) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(left, 10, 200, 120);
  form->Show();
  EXPECT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
  return form;
}

TEST(VclFormHandle, MadeOnceAndDestroyedWithTheForm) {
  EnsureApplication();
  auto form = std::make_unique<TForm>(nullptr);
  // No window exists until Handle() is first asked for.
  EXPECT_FALSE(form->HandleMade());
  form->SetCaption("标题");
  const win::HWND handle = form->Handle();
  EXPECT_NE(handle, 0u);
  // A second call hands back the same handle rather than making another window.
  EXPECT_EQ(form->Handle(), handle);
  EXPECT_TRUE(win::IsWindow(handle));
  EXPECT_EQ(win::GetWindowText(handle), "标题");
  // Destroying the form destroys its window, so the old handle names no window and raising it
  // fails.
  form.reset();
  EXPECT_FALSE(win::IsWindow(handle));
  EXPECT_FALSE(win::BringWindowToTop(handle));
}

TEST(VclFormHandle, ASubclassingProcedureSeesActivationsAndRaisingActivates) {
  EnsureApplication();
  auto first = ShownForm(10);
  std::vector<std::pair<win::HWND, win::WPARAM>> seen;
  const win::HWND handle = first->Handle();
  win::WindowProc previous;
  // Subclasses the window: the lambda logs each WM_ACTIVATE with its wparam and passes every
  // message on to the procedure SetWindowProc returned; `previous` is captured by reference
  // because it is assigned only after the lambda is built.
  previous = win::SetWindowProc(handle, [&](win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
    if (msg == win::WM_ACTIVATE) seen.emplace_back(hwnd, wparam);
    return win::CallWindowProc(previous, hwnd, msg, wparam, lparam);
  });
  ASSERT_TRUE(previous);
  auto second = ShownForm(300);
  // Showing the second form takes activation from the first, which the subclass sees as
  // WA_INACTIVE for the first handle.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }));
  EXPECT_EQ(seen.back(), std::make_pair(handle, win::WPARAM{win::WA_INACTIVE}));
  EXPECT_TRUE(win::SetForegroundWindow(handle));
  EXPECT_TRUE(QTest::qWaitForWindowActive(first->Widget()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.back().second == win::WA_ACTIVE; }));
  // Raising the second form's handle also activates it, so the first form's procedure logs
  // WA_INACTIVE again.
  EXPECT_TRUE(win::BringWindowToTop(second->Handle()));
  EXPECT_TRUE(QTest::qWaitForWindowActive(second->Widget()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.back().second == win::WA_INACTIVE; }));
}

TEST(VclFormHandle, CloseFromThisProcessClosesTheForm) {
  EnsureApplication();
  auto form = ShownForm(10);
  bool closed = false;
  form->OnClose = [&](TObject*, TCloseAction& action) {
    closed = true;
    action = caHide;
  };
  // SendMessage delivers WM_CLOSE synchronously, so OnClose has run before it returns; caHide
  // leaves the form hidden but still alive, so Visible() can be read.
  win::SendMessage(form->Handle(), win::WM_CLOSE, 0, 0);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(form->Visible());
}

TEST(VclFormHandle, AnApplicationWindowIsNoToolWindowButStaysOnTop) {
  EnsureApplication();
  TForm form(nullptr);
  form.SetFormStyle(fsStayOnTop);
  // fsStayOnTop alone makes the widget a Qt::Tool window.
  EXPECT_EQ(form.Widget()->windowType(), Qt::Tool);
  form.SetAppWindow(true);
  EXPECT_EQ(form.Widget()->windowType(), Qt::Window);
  EXPECT_TRUE(form.Widget()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  form.SetBorderStyle(bsSizeable);
  // A later border-style change must not turn it back into a tool window.
  EXPECT_EQ(form.Widget()->windowType(), Qt::Window) << "kept through later style changes";
}

}  // namespace
}  // namespace vcl
