// Controls on the offscreen platform driven with QTest input: the class
// library's hook order, paste routes, focus and mouse notifications, tab
// order, pop-up forms, exceptions and message boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <map>
#include <thread>

#include "platform/base/exception.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace vcl {
namespace {

using Log = std::vector<std::string>;

// Appends each hook it sees, prefixed with its name, to a log shared with the test. It can also
// alter keys on the way: clearKey zeroes a key after the inherited KeyDown, and replace swaps a
// character before the inherited KeyPress, with 0 dropping it.
class RecordingEdit : public TEdit {
 public:
  RecordingEdit(TComponent* owner, Log& log, std::string name) : TEdit(owner), log_(log), name_(std::move(name)) {}
  // The default of 0 is harmless, since a key already 0 is only set to 0 again.
  WORD clearKey = 0;
  std::map<WideChar, WideChar> replace;
  bool ctrlSeenInKeyPress = false;
  int pastes = 0;

 protected:
  void KeyDown(WORD& Key, TShiftState Shift) override {
    log_.push_back(name_ + ".KeyDown " + std::to_string(Key));
    TEdit::KeyDown(Key, Shift);
    if (Key == clearKey) Key = 0;
  }
  void KeyPress(WideChar& Key) override {
    log_.push_back(name_ + ".KeyPress " + std::to_string(Key));
    // GetKeyState follows the Windows convention: a negative value means the key is down.
    ctrlSeenInKeyPress = GetKeyState(VK_CONTROL) < 0;
    if (auto it = replace.find(Key); it != replace.end()) Key = it->second;
    TEdit::KeyPress(Key);
  }
  void Change() override {
    log_.push_back(name_ + ".Change " + Text());
    TEdit::Change();
  }
  void Paste() override {
    ++pastes;
    log_.push_back(name_ + ".Paste");
    TEdit::Paste();
  }
  // These six overrides only log; none of them calls the inherited method.
  void CMMouseEnter() override { log_.push_back(name_ + ".MouseEnter"); }
  void CMMouseLeave() override { log_.push_back(name_ + ".MouseLeave"); }
  void WMSetFocus() override { log_.push_back(name_ + ".WMSetFocus"); }
  void WMKillFocus() override { log_.push_back(name_ + ".WMKillFocus"); }
  void DoEnter() override { log_.push_back(name_ + ".DoEnter"); }
  void DoExit() override { log_.push_back(name_ + ".DoExit"); }
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    // HadFocusAtPress is read before the inherited MouseDown runs.
    log_.push_back(name_ + (HadFocusAtPress() ? ".MouseDown focused" : ".MouseDown unfocused"));
    TEdit::MouseDown(Button, Shift, X, Y);
  }

 private:
  Log& log_;
  std::string name_;
};

class VclControls : public ::testing::Test {
 protected:
  // Each test starts with the form active, the edit focused and an empty log, so the focus
  // notifications from setup never appear in expectations.
  void SetUp() override {
    EnsureApplication();
    form_ = new TForm(nullptr);
    form_->SetBounds(10, 10, 300, 200);
    edit_ = new RecordingEdit(form_, log_, "A");
    edit_->SetParent(form_);
    edit_->SetBounds(10, 10, 120, 21);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Widget()));
    edit_->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit_->Focused(); }));
    log_.clear();
  }
  void TearDown() override {
    // The form owns the edit and any controls a test adds to it, so deleting it frees them. The
    // application hooks are reset so later tests see the defaults.
    delete form_;
    SetMessageBoxHandler(nullptr);
    EnsureApplication()->OnException = nullptr;
  }
  QWidget* W() { return edit_->Widget(); }

  Log log_;
  TForm* form_ = nullptr;
  RecordingEdit* edit_ = nullptr;
};

TEST_F(VclControls, KeyDownThenOwnActionThenKeyPressThenInsertion) {
  QTest::keyClick(W(), Qt::Key_A);
  // The letter reaches KeyDown as virtual key 65 and KeyPress as character 97, and its insertion
  // then fires Change.
  EXPECT_EQ(log_, (Log{"A.KeyDown 65", "A.KeyPress 97", "A.Change a"}));

  log_.clear();
  edit_->replace[u'b'] = u'X';
  QTest::keyClick(W(), Qt::Key_B);
  EXPECT_EQ(edit_->Text(), "aX") << "KeyPress replaced the character before insertion";

  log_.clear();
  edit_->replace[u'c'] = 0;
  QTest::keyClick(W(), Qt::Key_C);
  // With c mapped to 0 the character is dropped, so no Change follows and the text stays aX.
  EXPECT_EQ(log_, (Log{"A.KeyDown 67", "A.KeyPress 99"})) << "a dropped character inserts nothing";

  log_.clear();
  edit_->clearKey = 'D';
  QTest::keyClick(W(), Qt::Key_D);
  // clearKey zeroes D after the inherited KeyDown, so no KeyPress follows.
  EXPECT_EQ(log_, (Log{"A.KeyDown 68"})) << "a cleared key goes no further";

  log_.clear();
  QTest::keyClick(W(), Qt::Key_Left);
  EXPECT_EQ(log_, (Log{"A.KeyDown 37"})) << "a key without a character makes no KeyPress";
  // The text is still aX, so Left moves the caret from 2 to 1.
  EXPECT_EQ(edit_->SelStart(), 1) << "but its own action ran";

  log_.clear();
  QTest::keyClick(W(), Qt::Key_Backspace);
  // Backspace is both virtual key 8 and character 8. With the caret at 1 it deletes the a and
  // leaves X.
  EXPECT_EQ(log_, (Log{"A.KeyDown 8", "A.KeyPress 8", "A.Change X"}));
}

TEST_F(VclControls, CtrlLetterArrivesAsItsControlCharacter) {
  QGuiApplication::clipboard()->setText("zz");
  // Ctrl+V gives KeyDown 17 for Ctrl, KeyDown 86 for V, and KeyPress 22, V's control character (86
  // minus 64). The paste then inserts the clipboard text.
  QTest::keyClick(W(), Qt::Key_V, Qt::ControlModifier);
  // The Ctrl key itself comes down first, as it does on the original platform.
  EXPECT_EQ(log_, (Log{"A.KeyDown 17", "A.KeyDown 86", "A.KeyPress 22", "A.Paste", "A.Change zz"}));
  EXPECT_TRUE(edit_->ctrlSeenInKeyPress) << "GetKeyState(VK_CONTROL) reports Ctrl during the key";
  EXPECT_EQ(edit_->Text(), "zz");
}

TEST_F(VclControls, CommittedInputMethodTextPassesKeyPressCharByChar) {
  edit_->replace[u'文'] = 0;  // the filter refuses one of the characters
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("中文字"));
  QCoreApplication::sendEvent(W(), &commit);
  // Each committed character passes KeyPress on its own, as its code point, and each inserted one
  // fires Change. The refused character gets neither insertion nor Change.
  EXPECT_EQ(log_, (Log{"A.KeyPress 20013", "A.Change 中", "A.KeyPress 25991", "A.KeyPress 23383", "A.Change 中字"}));
  EXPECT_EQ(edit_->Text(), "中字");
}

TEST_F(VclControls, EveryPasteRouteReachesPaste) {
  // Each of the five routes below pastes p once, so the text ends as ppppp.
  QGuiApplication::clipboard()->setText("p");
  QTest::keyClick(W(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit_->pastes, 1) << "Ctrl+V";
  QTest::keyClick(W(), Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(edit_->pastes, 2) << "Shift+Insert";
  QTest::mouseClick(W(), Qt::MiddleButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(edit_->pastes, 3) << "middle button";
  edit_->PasteFromClipboard();
  EXPECT_EQ(edit_->pastes, 4) << "PasteFromClipboard";

  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), W()->mapToGlobal(QPoint(5, 5)));
  QCoreApplication::sendEvent(W(), &menuEvent);
  // The context menu opens as the active pop-up. Its paste action is found with IsPasteAction and
  // triggered directly.
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  QAction* paste = nullptr;
  for (QAction* a : menu->actions())
    if (IsPasteAction(a)) paste = a;
  ASSERT_NE(paste, nullptr);
  paste->trigger();
  menu->close();
  EXPECT_EQ(edit_->pastes, 5) << "context menu";
  EXPECT_EQ(edit_->Text(), "ppppp");
  EXPECT_FALSE(W()->acceptDrops()) << "drops are refused";
}

TEST_F(VclControls, MouseAndFocusNotificationsComeInOrder) {
  auto* b = new RecordingEdit(form_, log_, "B");
  b->SetParent(form_);
  b->SetBounds(10, 40, 120, 21);
  log_.clear();

  // Enter and Leave are sent straight to the widget rather than made by moving the mouse.
  QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), W()->mapToGlobal(QPointF(3, 3)));
  QCoreApplication::sendEvent(W(), &enter);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(W(), &leave);
  b->SetFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return b->Focused(); }));
  edit_->SetFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit_->Focused(); }));
  // On each focus move, the old control's kill-focus and exit come before the new control's enter
  // and set-focus.
  EXPECT_EQ(log_, (Log{"A.MouseEnter", "A.MouseLeave", "A.WMKillFocus", "A.DoExit", "B.DoEnter", "B.WMSetFocus",
                       "B.WMKillFocus", "B.DoExit", "A.DoEnter", "A.WMSetFocus"}));
  EXPECT_EQ(form_->ActiveControl(), edit_);
}

TEST_F(VclControls, MouseDownKnowsWhetherThePressBroughtTheFocus) {
  auto* b = new RecordingEdit(form_, log_, "B");
  b->SetParent(form_);
  b->SetBounds(10, 40, 120, 21);
  log_.clear();
  // The first press finds B unfocused and brings it the focus; the second finds it focused. Only
  // MouseDown entries are compared, because focus entries are interleaved with them.
  QTest::mouseClick(b->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QTest::mouseClick(b->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(6, 5));
  const Log downs = [&] {
    Log out;
    for (const std::string& s : log_)
      if (s.find("MouseDown") != std::string::npos) out.push_back(s);
    return out;
  }();
  EXPECT_EQ(downs, (Log{"B.MouseDown unfocused", "B.MouseDown focused"}));
}

TEST_F(VclControls, SelectNextWalksTheTabOrderSkippingControlsWithoutTabStop) {
  auto* noStop = new TEdit(form_);
  noStop->SetParent(form_);
  noStop->SetTabStop(false);
  auto* panel = new TCustomControl(form_);
  panel->SetParent(form_);
  panel->SetBounds(0, 80, 300, 100);
  auto* inner1 = new TEdit(form_);
  inner1->SetParent(panel);
  auto* inner2 = new TEdit(form_);
  inner2->SetParent(panel);
  inner2->SetTop(30);
  auto* hidden = new TEdit(form_);
  hidden->SetParent(form_);
  hidden->SetVisible(false);

  struct Step {
    TWinControl* from;
    bool forward;
    TWinControl* to;
  };
  // Forward from edit_, noStop is passed over and the panel's two edits come in turn. From inner2
  // the walk wraps past hidden to edit_, and going backwards from edit_ it wraps to inner2.
  for (const Step& s : {Step{edit_, true, inner1}, Step{inner1, true, inner2}, Step{inner2, true, edit_},
                        Step{edit_, false, inner2}, Step{inner1, false, edit_}}) {
    s.from->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.from->Focused(); }));
    form_->SelectNext(s.from, s.forward, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.to->Focused(); }));
    EXPECT_EQ(form_->ActiveControl(), s.to);
  }
  // WM_NEXTDLGCTL: 0 the next control, 1 the previous one.
  edit_->SetFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit_->Focused(); }));
  form_->Perform(WM_NEXTDLGCTL, 0, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return inner1->Focused(); }));
  form_->Perform(WM_NEXTDLGCTL, 1, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return edit_->Focused(); }));
}

TEST_F(VclControls, KeyPreviewLetsTheFormSeeKeysFirst) {
  form_->KeyPreview = true;
  // KeyPreview lets the form's handlers see each key before the edit does.
  form_->OnKeyDown = [&](TObject*, WORD& key, TShiftState) { log_.push_back("Form.KeyDown " + std::to_string(key)); };
  form_->OnKeyPress = [&](TObject*, WideChar& key) {
    log_.push_back("Form.KeyPress " + std::to_string(key));
    // Zeroing q in the form's KeyPress stops it there. The edit logs only its KeyDown 81, no
    // KeyPress, and its text stays empty.
    if (key == u'q') key = 0;
  };
  QTest::keyClick(W(), Qt::Key_Q);
  EXPECT_EQ(log_, (Log{"Form.KeyDown 81", "A.KeyDown 81", "Form.KeyPress 113"}));
  EXPECT_EQ(edit_->Text(), "");
}

TEST_F(VclControls, OnMessageSeesKeysFirstAndCanSwallowThem) {
  std::vector<unsigned> seen;
  EnsureApplication()->OnMessage = [&](TMsg& msg, bool& handled) {
    seen.push_back(msg.message);
    // Only Esc's key-down is marked handled, so it never reaches the edit. B passes through as
    // WM_KEYDOWN and then WM_CHAR.
    handled = msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE;
  };
  QTest::keyClick(W(), Qt::Key_Escape);
  EXPECT_TRUE(log_.empty()) << "Esc was swallowed before the edit";
  QTest::keyClick(W(), Qt::Key_B);
  EXPECT_EQ(edit_->Text(), "b");
  EnsureApplication()->OnMessage = nullptr;
  EXPECT_EQ(seen, (std::vector<unsigned>{WM_KEYDOWN, WM_KEYDOWN, WM_CHAR}));
}

TEST_F(VclControls, ShowModalAnswersTheModalResult) {
  TForm dialog(nullptr);
  auto* ok = new TButton(&dialog);
  ok->SetParent(&dialog);
  ok->ModalResult = mrOk;
  // A zero timer makes the click happen inside ShowModal's loop. The button's ModalResult ends the
  // loop and hides the form.
  QTimer::singleShot(0, [&] { QTest::mouseClick(ok->Widget(), Qt::LeftButton); });
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_FALSE(dialog.Visible());
  int closes = 0;
  dialog.OnClose = [&](TObject*, TCloseAction& action) {
    ++closes;
    action = closes == 1 ? caNone : caHide;  // the first close is refused
  };
  // Two closes in one go: OnClose refuses the first with caNone and the second hides the form.
  // ShowModal answers mrCancel for a form closed this way.
  QTimer::singleShot(0, [&] {
    dialog.Close();
    dialog.Close();
  });
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  EXPECT_EQ(closes, 2);
}

TEST_F(VclControls, EnterAndEscGoToTheDefaultAndCancelButtonsFirst) {
  TForm dialog(nullptr);
  auto* field = new RecordingEdit(&dialog, log_, "D");
  field->SetParent(&dialog);
  auto* ok = new TBitBtn(&dialog);
  ok->SetParent(&dialog);
  ok->SetKind(bkOK);
  auto* cancel = new TBitBtn(&dialog);
  cancel->SetParent(&dialog);
  cancel->SetKind(bkCancel);
  struct Case {
    Qt::Key key;
    TModalResult expected;
  };
  // Return goes to the bkOK button and Esc to the bkCancel button before the focused edit sees
  // either key, so no Key entry appears in the log.
  for (const Case& c : {Case{Qt::Key_Return, mrOk}, Case{Qt::Key_Escape, mrCancel}}) {
    log_.clear();
    QTimer::singleShot(0, [&] {
      field->SetFocus();
      QTest::keyClick(field->Widget(), c.key);
    });
    EXPECT_EQ(dialog.ShowModal(), c.expected);
    for (const std::string& entry : log_)
      EXPECT_EQ(entry.find("Key"), std::string::npos) << "the edit never saw the key: " << entry;
  }
  // Enter on a focused button clicks that one, not the default.
  TModalResult viaFocusedCancel = mrNone;
  // The cancel button has the focus here, so Enter clicks it and gives mrCancel rather than the
  // default button's mrOk.
  QTimer::singleShot(0, [&] {
    QTest::keyClick(cancel->Widget(), Qt::Key_Return);
  });
  viaFocusedCancel = dialog.ShowModal();
  EXPECT_EQ(viaFocusedCancel, mrCancel);
  // Without a default button Enter reaches the edit as KeyDown 13 and KeyPress 13.
  log_.clear();
  QTest::keyClick(W(), Qt::Key_Return);
  EXPECT_EQ(log_, (Log{"A.KeyDown 13", "A.KeyPress 13"}));
}

class ClosingPopup : public TForm {
 public:
  using TForm::TForm;
  int closes = 0;

 protected:
  // WM_CLOSE is posted rather than acted on at once, so the close runs from the message queue
  // after the activation change.
  void WMActivate(bool Active) override {
    if (!Active) PostMessage(this, WM_CLOSE, 0, 0);
  }
  void DoClose(TCloseAction& Action) override {
    ++closes;
    // caHide keeps the form alive for the next round, and the count shows that each deactivation
    // closed it once.
    Action = caHide;
  }
};

TEST_F(VclControls, StayOnTopBorderlessFormClosesItselfWhenDeactivated) {
  auto* popup = new ClosingPopup(edit_);
  popup->SetBorderStyle(bsNone);
  popup->SetFormStyle(fsStayOnTop);
  popup->SetBounds(50, 50, 100, 60);
  EXPECT_TRUE(popup->Widget()->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(popup->Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
  // Two rounds show that a popup hidden by one deactivation can be shown and closed again.
  for (int round = 1; round <= 2; ++round) {
    popup->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(popup->Widget()));
    // Activating the main form deactivates the popup, which starts its close.
    form_->Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->Visible(); }));
    EXPECT_EQ(popup->closes, round);
  }
  EXPECT_EQ(popup->Owner(), edit_) << "hidden, not freed";
}

TEST_F(VclControls, ExceptionInAHandlerReachesTheRecorderNotQt) {
  std::vector<std::string> seen;
  EnsureApplication()->OnException = [&](TObject* sender, const std::exception& e) {
    seen.push_back(e.what());
    EXPECT_EQ(sender, edit_);
  };
  edit_->OnKeyPress = [](TObject*, WideChar&) { throw sys::Exception("数据类型未定义"); };
  // The exception from OnKeyPress goes to OnException with the edit as sender, and the key is not
  // inserted.
  QTest::keyClick(W(), Qt::Key_A);
  ASSERT_EQ(seen, (std::vector<std::string>{"数据类型未定义"}));
  EXPECT_EQ(edit_->Text(), "") << "the key went no further";

  // Without OnException the default handler shows a box under the title.
  EnsureApplication()->OnException = nullptr;
  EnsureApplication()->Title = "测试";
  std::vector<MessageBoxRequest> boxes;
  SetMessageBoxHandler([&](const MessageBoxRequest& r) {
    boxes.push_back(r);
    return IDOK;
  });
  auto* button = new TButton(form_);
  button->SetParent(form_);
  button->OnClick = [](TObject*) { throw sys::Exception("打印失败！"); };
  // The click's exception goes to the default handler, which shows a box captioned with the
  // Application Title. The EAbort that follows shows nothing.
  QTest::mouseClick(button->Widget(), Qt::LeftButton);
  edit_->OnKeyPress = [](TObject*, WideChar&) { throw sys::EAbort("silent"); };
  QTest::keyClick(W(), Qt::Key_A);
  ASSERT_EQ(boxes.size(), 1u) << "EAbort shows nothing";
  EXPECT_EQ(boxes[0].Text, "打印失败！");
  EXPECT_EQ(boxes[0].Caption, "测试");
}

TEST(VclMessageBox, FromAWorkerThreadRunsOnTheGuiThread) {
  EnsureApplication();
  std::atomic<bool> onGui{false};
  SetMessageBoxHandler([&](const MessageBoxRequest& r) {
    // Records whether it runs on the GUI thread, and answers IDYES only for the exact flags the
    // worker passes.
    onGui = QThread::currentThread() == QCoreApplication::instance()->thread();
    return r.Flags == (MB_YESNO | MB_ICONQUESTION) ? IDYES : IDNO;
  });
  std::atomic<int> answer{0};
  std::thread worker([&] { answer = MessageBox("继续？", "系统提示", MB_YESNO | MB_ICONQUESTION); });
  // qWaitFor runs the GUI thread's events while it waits, which lets the worker's request be
  // shown. The worker can only be joined after that.
  EXPECT_TRUE(QTest::qWaitFor([&] { return answer.load() != 0; }));
  worker.join();
  EXPECT_EQ(answer.load(), IDYES);
  EXPECT_TRUE(onGui.load());
  SetMessageBoxHandler(nullptr);
}

// A queued box returns to the worker at once; the GUI thread shows it later
// and reports the button pressed.
TEST(VclMessageBox, QueuedFromAWorkerReturnsAtOnce) {
  EnsureApplication();
  std::vector<MessageBoxRequest> shown;
  SetMessageBoxHandler([&](const MessageBoxRequest& r) {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    shown.push_back(r);
    return IDOK;
  });
  std::atomic<int> closed{0};
  std::thread worker([&] {
    QueueMessageBox("通知", "系统提示", MB_ICONINFORMATION, [&](int button) { closed = button; });
  });
  // The worker is joined before the GUI thread processes any events, so QueueMessageBox has
  // returned without waiting for the box.
  worker.join();
  EXPECT_TRUE(shown.empty()) << "nothing is shown before the GUI thread runs its loop";
  // The event processing inside qWaitFor shows the box, and the callback receives the handler's
  // IDOK.
  EXPECT_TRUE(QTest::qWaitFor([&] { return closed.load() == IDOK; }));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, "通知");
  EXPECT_EQ(shown[0].Caption, "系统提示");
  EXPECT_EQ(shown[0].Flags, MB_ICONINFORMATION);
  SetMessageBoxHandler(nullptr);
}

TEST(VclComponent, OwnerFreesOwnedComponentsWhateverTheParent) {
  auto* owner = new TForm(nullptr);
  auto* other = new TForm(nullptr);
  auto* edit = new TEdit(owner);
  edit->SetParent(other);
  EXPECT_EQ(other->ControlCount(), 1);
  delete owner;
  // The owner deleted the edit even though its parent is another form, and the edit left that
  // parent's controls.
  EXPECT_EQ(other->ControlCount(), 0) << "the owner freed it and it left its parent";
  delete other;
}

// A dialog centred on its owner opens over the owner form, also when a
// control of that form owns it; without an owner form it takes the main
// form, and without that the screen. It never starts above or left of the
// work area.
TEST(VclForms, CentredOnTheOwnerFormWhenShown) {
  EnsureApplication();
  TForm owner(nullptr);
  owner.SetBounds(100, 80, 600, 400);
  auto* panel = new TPanel(&owner);
  panel->SetParent(&owner);
  TForm main(nullptr);
  main.SetBounds(40, 30, 300, 200);
  const TRect area = Screen->WorkAreaRect();
  // Where a 200 by 100 dialog lands when centred in the work area.
  const TPoint screenCentre{area.Left + (area.Width() - 200) / 2, area.Top + (area.Height() - 100) / 2};
  // Where a shown window reports itself, for a place given before showing
  // (the platform's frame may move it a little).
  TPoint frame;
  {
    TForm probe(nullptr);
    probe.SetBounds(7, 9, 200, 100);
    probe.Show();
    // The offset the platform frame adds to a position given before showing. The cases compare
    // positions with this offset taken off.
    frame = {probe.Left() - 7, probe.Top() - 9};
  }
  struct Case {
    const char* what;
    TPosition position;
    TComponent* dialogOwner;
    TCustomForm* mainForm;
    TPoint at;
  };
  // For a 200 by 100 dialog over the owner at 100,80 sized 600 by 400: x = 100+(600-200)/2 = 300
  // and y = 80+(400-100)/2 = 230. Over the main form at 40,30 sized 300 by 200 it gives 90 and 80.
  const Case cases[] = {
      {"owned by the form", poOwnerFormCenter, &owner, nullptr, {300, 230}},
      {"owned by a control of the form", poOwnerFormCenter, panel, nullptr, {300, 230}},
      {"no owner form: the main form", poOwnerFormCenter, nullptr, &main, {90, 80}},
      {"the main form", poMainFormCenter, &owner, &main, {90, 80}},
      {"no form at all: the screen", poOwnerFormCenter, nullptr, nullptr, screenCentre},
      {"the screen", poScreenCenter, &owner, &main, screenCentre},
      {"where designed", poDesigned, &owner, &main, {7, 9}},
  };
  for (const Case& c : cases) {
    // MainForm is set for each case and reset to nullptr after the loop.
    Application->MainForm = c.mainForm;
    TForm dialog(c.dialogOwner);
    dialog.Position = c.position;
    dialog.SetBounds(7, 9, 200, 100);
    dialog.Show();
    EXPECT_EQ((TPoint{dialog.Left() - frame.x, dialog.Top() - frame.y}), c.at) << c.what;
  }
  // The owner is pushed up and left off the work area. Centring would put the dialog at area.Left
  // - 300 and area.Top - 150, so it is moved to the work area's corner.
  owner.SetBounds(area.Left - 500, area.Top - 300, 600, 400);
  Application->MainForm = nullptr;
  TForm dialog(&owner);
  dialog.Position = poOwnerFormCenter;
  dialog.SetBounds(7, 9, 200, 100);
  dialog.Show();
  // At the work area's corner (give or take the frame's pixels there).
  EXPECT_NEAR(dialog.Left(), area.Left, 2);
  EXPECT_NEAR(dialog.Top(), area.Top, 2);
}

TEST(VclComponent, FormsOwnedByTheApplicationLiveUntilQtEnds) {
  // Freed when the Qt application goes (a crash at exit otherwise).
  auto* popup = new TForm(EnsureApplication());
  auto* edit = new TEdit(popup);
  edit->SetParent(popup);
  popup->Show();
  EXPECT_EQ(popup->Owner(), Application);
}

TEST(VclComponent, PropertiesLoadInDeclaredOrder) {
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  // Listed in another order than declared: Text after MaxLength either way.
  edit->LoadProperties({{"Text", "abcdef"}, {"MaxLength", "3"}, {"Left", "7"}});
  EXPECT_EQ(edit->Left(), 7);
  EXPECT_EQ(edit->Text(), "abc") << "MaxLength (declared earlier) was in force when Text was set";
  std::vector<std::string> names;
  // Published lists properties in declared order, from Name first to Text last.
  for (const TPropInfo* p : edit->Published().All()) names.push_back(p->Name);
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(names[0], "Name");
  EXPECT_EQ(names.back(), "Text");
}

}  // namespace
}  // namespace vcl
