// The filtered edit on a real form, driven with QTest keys and the clipboard.
#include "tools/controls/vx_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QTest>

#include <clocale>

#include "platform/base/exception.h"
#include "platform/vcl/forms.h"

using namespace vcl;

namespace {

// One key click for QTest; the modifiers default to none, so most table rows give only the key.
struct KeyStroke {
  Qt::Key key;
  Qt::KeyboardModifiers mods = Qt::NoModifier;
};

// Every test gets a shown form with two filtered edits, edit_ near the top and other_ below it,
// and the focus starts in edit_. Tests that need the edit to lose the focus move it to other_.
class ControlsEditForm : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    form_ = new TForm(nullptr);
    form_->SetBounds(20, 20, 320, 200);
    edit_ = NewEdit(10);
    other_ = NewEdit(40);
    form_->Show();
    // QTest keys go to the active window, so the test must not start before the form is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Widget()));
    Focus(edit_);
  }
  void TearDown() override {
    delete form_;
    // A test may install an OnException lambda that captures its own locals, so the handler is
    // cleared before those locals go out of scope.
    EnsureApplication()->OnException = nullptr;
  }
  TVXEdit* NewEdit(int top) {
    auto* e = new TVXEdit(form_);
    e->SetParent(form_);
    e->SetBounds(10, top, 150, 21);
    return e;
  }
  // SetFocus may only take effect through the event loop, so Focus waits until Focused() is true.
  // An ASSERT inside this void helper ends only the helper, not the test.
  static void Focus(TWinControl* c) {
    c->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->Focused(); }));
  }
  // Puts the raw text and the selection in place without typing.
  void Prepare(const std::string& raw, int selStart, int selLength) {
    // Writes straight to the inner widget rather than through SetVxEditText, so the row's raw text
    // is placed without the money formatting or the MaxLength cut that SetVxEditText applies.
    edit_->Edit()->setText(QString::fromStdString(raw));
    edit_->SetSelStart(selStart);
    edit_->SetSelLength(selLength);
  }
  void Press(const std::vector<KeyStroke>& keys) {
    // Each click goes to the edit's widget, so every key passes the same KeyDown and KeyPress
    // filter as real typing.
    for (const KeyStroke& k : keys) QTest::keyClick(edit_->Widget(), k.key, k.mods);
  }

  TForm* form_ = nullptr;
  TVXEdit* edit_ = nullptr;
  TVXEdit* other_ = nullptr;
};

// Checks the valid character set and the default value that ApplyCharType writes for each type,
// and which types leave them alone.
TEST(ControlsCharType, TableGivesValidCharactersAndDefaults) {
  struct Row {
    int type;
    bool currency;
    const char* valid;
    const char* defaultValue;
  } rows[] = {
      {ctLetter, false, "AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz", ""},
      {ctPlus, false, "0123456789", "0"},
      {ctNegative, false, "-0123456789", "0"},
      {ctInteger, false, "-0123456789", "0"},
      {ctPlusFloat, false, ".0123456789", "0"},
      {ctNegativeFloat, false, "-.0123456789", "0"},
      {ctFloat, false, "-.0123456789", "0"},
      {ctFloat, true, "-.0123456789,", "0"},
      {ctID, false, "AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz0123456789-", ""},
      {ctSelfDefine, false, "keep", ""},
      {ctNormal, false, "keep", "old"},
  };
  for (const Row& r : rows) {
    // Each row starts from "keep" and "old", so an expected "keep" or "old" shows that the type
    // did not write that output. ctSelfDefine leaves ValidChar but clears the default; ctNormal
    // leaves both.
    std::string valid = "keep", def = "old";
    ApplyCharType(r.type, r.currency, valid, def);
    EXPECT_EQ(valid, r.valid) << r.type;
    EXPECT_EQ(def, r.defaultValue) << r.type;
  }
  std::string valid, def;
  ApplyCharType(ctCharacter, false, valid, def);
  // Printable ASCII has 95 characters; without ':' and ';' that leaves 93. The 52 letters come
  // first, then the space and the digits 1 to 0.
  EXPECT_EQ(valid.size(), 93u) << "printable ASCII without ':' and ';'";
  EXPECT_EQ(valid.substr(52, 11), " 1234567890");
  EXPECT_EQ(valid.find(':'), std::string::npos);
  EXPECT_EQ(valid.back(), '<');
  try {
    // Type 11 is not in the table and must throw; FAIL runs only if nothing was thrown.
    ApplyCharType(11, false, valid, def);
    FAIL();
  } catch (const sys::Exception& e) {
    EXPECT_STREQ(e.what(), "数据类型未定义");
  }
}

TEST_F(ControlsEditForm, SettersOfLengthTypeAndDefault) {
  struct DigRow {
    int maxLength, value, stored;
  } digs[] = {{5, 4, 0}, {6, 4, 4}, {0, 4, 4}};
  for (const DigRow& r : digs) {
    edit_->SetMaxLength(r.maxLength);
    edit_->SetDigLen(r.value);
    EXPECT_EQ(edit_->DigLen(), r.stored) << r.maxLength;
  }
  struct DefaultRow {
    int type;
    const char* value;
    bool accepted;
  } defaults[] = {{ctPlus, "", false},        {ctNegative, "", false}, {ctInteger, "", false},
                  {ctPlusFloat, "", false},   {ctNegativeFloat, "", false}, {ctFloat, "", true},
                  {ctFloat, "x", true},       {ctCharacter, "", true},  {ctInteger, "12", true},
                  {ctPlusFloat, "1.5", true}, {ctPlus, "1.5", false}};
  // The numeric types other than ctFloat refuse an empty default, ctFloat takes even "x", and
  // ctPlus refuses "1.5". On refusal the default read before the call must stay.
  for (const DefaultRow& r : defaults) {
    edit_->SetCharType(r.type);
    const std::string before = edit_->GetDefaultValue();
    try {
      edit_->SetDefaultValue(r.value);
      EXPECT_TRUE(r.accepted) << r.type << " " << r.value;
      EXPECT_EQ(edit_->GetDefaultValue(), r.value);
    } catch (const sys::Exception& e) {
      EXPECT_FALSE(r.accepted) << r.type << " " << r.value;
      EXPECT_STREQ(e.what(), "数据类型不正确");
      EXPECT_EQ(edit_->GetDefaultValue(), before);
    }
  }
  edit_->SetCharType(ctPlus);
  edit_->SetVxEditText("");
  // Text() goes through GetVxEditText, which gives the default, here "0" from SetCharType(ctPlus),
  // when the raw text is empty.
  EXPECT_EQ(edit_->Text(), "0") << "an empty ctPlus edit reads its default";
  EXPECT_THROW(edit_->SetCharType(12), sys::Exception);
  // SetCharType stores the value before the lookup throws, so an unknown type stays in the edit
  // afterwards.
  EXPECT_EQ(edit_->CharType(), 12) << "the bad value stays stored";
}

// Behaviour 1: the key filter.
TEST_F(ControlsEditForm, KeyFilterTable) {
  struct Row {
    const char* name;
    int type;
    int digLen, maxLength;
    euYwCharCase charCase;
    const char* raw;
    int selStart, selLength;
    std::vector<KeyStroke> keys;
    const char* expectRaw;
    int expectCaret;
  };
  // Worked cases: 3 typed at 0 of "12" in ctNegative gives "-312" with the caret after the 3. With
  // DigLen 2, a point at 2 of "1234" leaves two decimals and is taken, while a point at 1 would
  // leave three and is refused. With MaxLength 8 and DigLen 2, the integer part holds 8 - 2 - 1 =
  // 5 digits, so "-12345" takes no sixth. For ctCharacter, DigLen limits GBK bytes, where each
  // Chinese character counts two.
  const Row rows[] = {
      {"negative, all selected, 5 gives -5", ctNegative, 0, 0, ccNormal, "0", 0, 1, {{Qt::Key_5}}, "-5", 2},
      {"negative, empty, 5 gives -5", ctNegative, 0, 0, ccNormal, "", 0, 0, {{Qt::Key_5}}, "-5", 2},
      {"negative, minus then 5", ctNegative, 0, 0, ccNormal, "", 0, 0, {{Qt::Key_Minus}, {Qt::Key_5}}, "-5", 2},
      {"negative, digit at 0 of 12", ctNegative, 0, 0, ccNormal, "12", 0, 0, {{Qt::Key_3}}, "-312", 2},
      {"negative, digit before the minus", ctNegative, 0, 0, ccNormal, "-12", 0, 0, {{Qt::Key_3}}, "-12", 0},
      {"negative, second minus", ctNegative, 0, 0, ccNormal, "-12", 0, 0, {{Qt::Key_Minus}}, "-12", 0},
      {"negative float, all selected", ctNegativeFloat, 2, 0, ccNormal, "-1.5", 0, 4, {{Qt::Key_7}}, "-7", 2},
      {"float 12.34 full decimals", ctFloat, 2, 0, ccNormal, "12.34", 5, 0, {{Qt::Key_5}}, "12.34", 5},
      {"float, integer digit still fits", ctFloat, 2, 0, ccNormal, "12.34", 0, 0, {{Qt::Key_5}}, "512.34", 1},
      {"float DigLen 0 refuses the point", ctFloat, 0, 0, ccNormal, "12", 2, 0, {{Qt::Key_Period}}, "12", 2},
      {"float point too far from the end", ctFloat, 2, 0, ccNormal, "1234", 1, 0, {{Qt::Key_Period}}, "1234", 1},
      {"float point", ctFloat, 2, 0, ccNormal, "1234", 2, 0, {{Qt::Key_Period}}, "12.34", 3},
      {"float MaxLength 8 integer part full", ctFloat, 2, 8, ccNormal, "-12345", 6, 0, {{Qt::Key_6}}, "-12345", 6},
      {"plus float second point", ctPlusFloat, 2, 0, ccNormal, "1.2", 3, 0, {{Qt::Key_Period}}, "1.2", 3},
      {"plus refuses minus and letters", ctPlus, 0, 0, ccNormal, "7", 1, 0, {{Qt::Key_Minus}, {Qt::Key_A}}, "7", 1},
      {"integer minus only at 0", ctInteger, 0, 0, ccNormal, "5", 1, 0, {{Qt::Key_Minus}}, "5", 1},
      {"integer minus at 0", ctInteger, 0, 0, ccNormal, "5", 0, 0, {{Qt::Key_Minus}}, "-5", 1},
      {"character refuses digits", ctCharacter, 0, 0, ccNormal, "", 0, 0, {{Qt::Key_5}, {Qt::Key_B}}, "b", 1},
      {"character length rule", ctCharacter, 2, 0, ccNormal, "ab", 2, 0, {{Qt::Key_C}}, "ab", 2},
      {"length counts GBK bytes: full", ctCharacter, 4, 0, ccNormal, "中文", 2, 0, {{Qt::Key_A}}, "中文", 2},
      {"length counts GBK bytes: room", ctCharacter, 4, 0, ccNormal, "中", 1, 0, {{Qt::Key_A}}, "中a", 2},
      {"letter", ctLetter, 0, 0, ccNormal, "", 0, 0, {{Qt::Key_Space}, {Qt::Key_X}}, "x", 1},
      {"ID refuses a digit first", ctID, 0, 0, ccNormal, "", 0, 0, {{Qt::Key_5}}, "", 0},
      {"ID takes a digit later", ctID, 0, 0, ccNormal, "a", 1, 0, {{Qt::Key_5}, {Qt::Key_Minus}}, "a5-", 3},
      {"upper case", ctNormal, 0, 0, ccUpperCase, "", 0, 0, {{Qt::Key_A}, {Qt::Key_B}}, "AB", 2},
      {"lower case", ctLetter, 0, 0, ccLowerCase, "", 0, 0, {{Qt::Key_Q, Qt::ShiftModifier}}, "q", 1},
      {"Ctrl passes the filter (cut)", ctPlus, 0, 0, ccNormal, "78", 0, 2, {{Qt::Key_X, Qt::ControlModifier}}, "", 0},
      {"normal full refuses a letter", ctNormal, 0, 3, ccNormal, "abc", 3, 0, {{Qt::Key_D}}, "abc", 3},
      {"normal full takes Ctrl+X", ctNormal, 0, 3, ccNormal, "abc", 0, 3, {{Qt::Key_X, Qt::ControlModifier}}, "", 0},
      {"self defined", ctSelfDefine, 0, 0, ccNormal, "", 0, 0, {{Qt::Key_X}, {Qt::Key_Y}}, "x", 1},
      {"backspace always", ctPlus, 0, 0, ccNormal, "12", 2, 0, {{Qt::Key_Backspace}}, "1", 1},
  };
  // One edit serves every row, so each row sets every setting again. MaxLength comes first because
  // SetDigLen checks DigLen against it.
  for (const Row& r : rows) {
    edit_->SetMaxLength(r.maxLength);
    edit_->SetCharType(r.type);
    // ctSelfDefine leaves ValidChar as it is, so the row's set is written after the type.
    if (r.type == ctSelfDefine) edit_->ValidChar = "xz";
    edit_->SetDigLen(r.digLen);
    edit_->CharCase = r.charCase;
    Prepare(r.raw, r.selStart, r.selLength);
    Press(r.keys);
    EXPECT_EQ(edit_->RawText(), r.expectRaw) << r.name;
    EXPECT_EQ(edit_->SelStart(), r.expectCaret) << r.name;
  }
  // A full plain edit still undoes: control characters are no text.
  edit_->SetCharType(ctNormal);
  edit_->CharCase = ccNormal;
  edit_->SetMaxLength(3);
  Prepare("", 0, 0);
  // Three letters fill MaxLength 3, so Ctrl+Z must still reach the edit and undo the typing.
  Press({{Qt::Key_A}, {Qt::Key_B}, {Qt::Key_C}, {Qt::Key_Z, Qt::ControlModifier}});
  EXPECT_EQ(edit_->RawText(), "");
}

TEST_F(ControlsEditForm, InputMethodTextPassesTheFilter) {
  edit_->SetCharType(ctPlus);
  Prepare("", 0, 0);
  // An input method commit arrives as one event rather than key presses, so the filter must check
  // each committed character. The full-width digit, the letter and the Chinese character are
  // dropped, and the plain digits are kept.
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("１2a中3"));
  QCoreApplication::sendEvent(edit_->Widget(), &commit);
  EXPECT_EQ(edit_->RawText(), "23") << "full-width digits and Chinese text are no ctPlus characters";
  edit_->SetCharType(ctNegative);
  Prepare("", 0, 0);
  QInputMethodEvent digits;
  digits.setCommitString(QStringLiteral("45"));
  QCoreApplication::sendEvent(edit_->Widget(), &digits);
  // A committed digit into an empty ctNegative edit gets the leading minus, just as a typed one
  // does.
  EXPECT_EQ(edit_->RawText(), "-45");
}

// MaxLength counts GBK bytes on every way in (Chinese text is typed through
// the input method): a character that would cross it is refused whole.
TEST_F(ControlsEditForm, MaxLengthCountsGbkBytes) {
  struct Row {
    const char* name;
    int type;
    const char* raw;
    int selStart, selLength;
    const char* typed;
    const char* expect;
  } rows[] = {
      {"the last byte is no room for a character", ctNormal, "abc", 3, 0, "中", "abc"},
      {"two bytes left", ctNormal, "ab", 2, 0, "中", "ab中"},
      {"stops at the character that crosses", ctNormal, "a", 1, 0, "中文", "a中"},
      {"a replaced selection makes room", ctNormal, "abc", 2, 1, "中", "ab中"},
      {"the length rule of a text type too", ctSelfDefine, "abc", 3, 0, "中", "abc"},
  };
  edit_->SetMaxLength(4);
  for (const Row& r : rows) {
    edit_->SetCharType(r.type);
    // ValidChar is set after the type, as in the key table, and includes the Chinese character so
    // that only the length rule can refuse it.
    if (r.type == ctSelfDefine) edit_->ValidChar = "abc中";
    Prepare(r.raw, r.selStart, r.selLength);
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromStdString(r.typed));
    QCoreApplication::sendEvent(edit_->Widget(), &commit);
    EXPECT_EQ(edit_->RawText(), r.expect) << r.name;
  }
  edit_->SetCharType(ctNormal);
  Prepare("abc", 3, 0);
  QGuiApplication::clipboard()->setText(QStringLiteral("中"));
  QTest::keyClick(edit_->Widget(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit_->RawText(), "abc") << "a paste that would cross the limit is undone";
  // "中文字" is 6 GBK bytes and is cut to the 4 bytes of the first two characters. "a中文" stops at
  // "a中" (3 bytes), because the next character would make 5.
  edit_->SetVxEditText("中文字");
  EXPECT_EQ(edit_->RawText(), "中文") << "text set from code is cut in whole characters";
  edit_->SetVxEditText("a中文");
  EXPECT_EQ(edit_->RawText(), "a中");
}

TEST_F(ControlsEditForm, BadCharTypeInTheFilterIsReported) {
  std::vector<std::string> errors;
  // Collects exceptions that event handling reports through the application rather than letting
  // them reach the test.
  EnsureApplication()->OnException = [&](TObject*, const std::exception& e) { errors.push_back(e.what()); };
  EXPECT_THROW(edit_->SetCharType(42), sys::Exception);
  edit_->ValidChar = "1";
  // The stored unknown type reaches the filter, which reports an error and lets nothing in, even
  // with '1' in ValidChar.
  Press({{Qt::Key_1}});
  EXPECT_EQ(errors, (std::vector<std::string>{"类型未定义！"}));
  EXPECT_EQ(edit_->RawText(), "");
}

// Behaviour 2: text and money.
TEST_F(ControlsEditForm, MoneyRoundTripIsLocaleFree) {
  struct Row {
    int type;
    bool currency;
    int digLen;
    const char* written;
    const char* raw;
    const char* text;
  } rows[] = {
      {ctFloat, true, 0, "1234.5", "1,234.50", "1234.50"},
      {ctFloat, true, 3, "1234.5", "1,234.500", "1234.500"},
      {ctPlusFloat, true, 2, "1,234,567.5", "1,234,567.50", "1234567.50"},
      {ctFloat, true, 2, "-0.5", "-0.50", "-0.50"},
      {ctFloat, true, 2, "abc", "abc", "abc"},
      {ctFloat, false, 2, "1234.5", "1234.5", "1234.5"},
      {ctFloat, true, 2, "", "", "0"},
  };
  const char* locales[] = {"C", "de_DE.UTF-8", "fr_FR.UTF-8"};
  for (const char* loc : locales) {
    // Locales the machine lacks are skipped. German and French use ',' as the decimal mark, so
    // these runs show that the formatting ignores the C locale.
    if (!std::setlocale(LC_ALL, loc)) continue;
    for (const Row& r : rows) {
      edit_->SetCurrency(r.currency);
      edit_->SetCharType(r.type);
      edit_->SetDigLen(r.digLen);
      edit_->SetVxEditText(r.written);
      EXPECT_EQ(edit_->RawText(), r.raw) << loc << " " << r.written;
      EXPECT_EQ(edit_->Text(), r.text) << loc << " " << r.written;
    }
  }
  // Later tests run in the C locale again.
  std::setlocale(LC_ALL, "C");
  edit_->SetCurrency(true);
  EXPECT_EQ(edit_->CharType(), ctFloat);
  // SetCurrency(true) also switches the type to ctFloat and clears the text.
  EXPECT_EQ(edit_->RawText(), "") << "money mode starts empty";

  // Focus selects the whole raw text, separators included; typing replaces it.
  edit_->SetVxEditText("1234.5");
  // Moving the focus away and back runs the focus handler, which selects all 8 characters of
  // "1,234.50".
  Focus(other_);
  Focus(edit_);
  EXPECT_EQ(edit_->SelStart(), 0);
  EXPECT_EQ(edit_->SelLength(), 8);
  Press({{Qt::Key_9}});
  EXPECT_EQ(edit_->RawText(), "9");
  // The caret before the point of "1,234.50" is in the integer part.
  edit_->SetDigLen(2);
  edit_->SetVxEditText("1234.5");
  // Position 5 of "1,234.50" is just before the point. The 7 goes in there without moving the
  // separators, and leaving formats the number again.
  Prepare(edit_->RawText(), 5, 0);
  Press({{Qt::Key_7}});
  EXPECT_EQ(edit_->RawText(), "1,2347.50");
  Focus(other_);
  EXPECT_EQ(edit_->RawText(), "12,347.50") << "leaving formats again";
}

// Behaviour 3: leaving and exiting.
TEST_F(ControlsEditForm, LeavingNormalisesNumbersAndLooksTheKeyUp) {
  struct Row {
    int type;
    int digLen;
    std::vector<KeyStroke> keys;
    // A lone "-", "." or "-." becomes "0" on leaving. An empty integer edit stays empty, but its
    // Text() reads "0". Text types keep what was typed.
    const char* raw;
  } rows[] = {
      {ctInteger, 0, {{Qt::Key_Minus}}, "0"},          {ctNegativeFloat, 2, {{Qt::Key_Minus}}, "0"},
      {ctFloat, 2, {{Qt::Key_Period}}, "0"},          {ctFloat, 2, {{Qt::Key_Minus}, {Qt::Key_Period}}, "0"},
      {ctPlusFloat, 2, {{Qt::Key_Period}}, "0"},      {ctInteger, 0, {{Qt::Key_4}, {Qt::Key_2}}, "42"},
      {ctInteger, 0, {}, ""},                          {ctCharacter, 0, {{Qt::Key_A}}, "a"},
  };
  for (const Row& r : rows) {
    // The previous row left the focus on other_, so each row brings it back before typing.
    Focus(edit_);
    edit_->SetCharType(r.type);
    edit_->SetDigLen(r.digLen);
    Prepare("", 0, 0);
    Press(r.keys);
    Focus(other_);
    EXPECT_EQ(edit_->RawText(), r.raw) << r.type;
    if (IsNumericType(r.type)) {
      EXPECT_EQ(edit_->Text(), r.raw[0] ? r.raw : "0");
    }
  }

  Focus(edit_);
  edit_->SetCharType(ctNormal);
  // Items hold a key and a display text. With MultiDisplay and Match, leaving after typing "k1"
  // finds key "K1" regardless of case and shows it as "<K1>Name1". OnExit still runs once.
  edit_->AddItems("K1", "Name1");
  edit_->AddItems("K2", "Name2");
  edit_->MultiDisplay = true;
  edit_->Match = true;
  int exits = 0;
  edit_->OnExit = [&](TObject*) { ++exits; };
  Prepare("", 0, 0);
  QTest::keyClicks(edit_->Widget(), "k1");
  Focus(other_);
  EXPECT_EQ(edit_->RawText(), "<K1>Name1");
  EXPECT_EQ(edit_->ItemIndex(), 0);
  EXPECT_EQ(exits, 1);
  Focus(edit_);
  Prepare("k2", 2, 0);
  QTest::keyClick(edit_->Widget(), Qt::Key_Return);
  EXPECT_EQ(edit_->RawText(), "<K2>Name2") << "Enter looks the key up";
  // A failed lookup clears both the shown text and the current item.
  EXPECT_FALSE(edit_->LocateKey("zz"));
  EXPECT_EQ(edit_->RawText(), "");
  EXPECT_EQ(edit_->ItemIndex(), -1);
}

// Behaviour 4: every paste route obeys the typing rules.
TEST_F(ControlsEditForm, PasteIsCheckedLikeTyping) {
  // Four ways to paste: Ctrl+V, Shift+Insert, a middle click, and the Paste entry of the edit's
  // context menu. Each must give the same result.
  auto pasteBy = [&](int route) {
    QWidget* w = edit_->Widget();
    switch (route) {
      case 0: QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier); break;
      case 1: QTest::keyClick(w, Qt::Key_Insert, Qt::ShiftModifier); break;
      case 2: QTest::mouseClick(w, Qt::MiddleButton, Qt::NoModifier, QPoint(5, 5)); break;
      default: {
        // Opens the edit's own context menu through an event, then triggers its paste actions in
        // the popup that is now active.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(w, &menuEvent);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
          if (IsPasteAction(a)) a->trigger();
        menu->close();
      }
    }
  };
  struct Row {
    int type;
    int digLen;
    euYwCharCase charCase;
    const char* raw;
    int caret;
    const char* clip;
    const char* expect;
  } rows[] = {
      {ctPlus, 0, ccNormal, "7", 1, "12a", "7"},         {ctPlus, 0, ccNormal, "7", 1, "5", "75"},
      {ctNegative, 0, ccNormal, "", 0, "5", "-5"},        {ctFloat, 2, ccNormal, "", 0, "1.2345", ""},
      {ctFloat, 2, ccNormal, "", 0, "1.23", "1.23"},      {ctNormal, 0, ccUpperCase, "x", 1, "ab", "xAB"},
      {ctCharacter, 3, ccNormal, "ab", 2, "cd", "ab"},    {ctInteger, 0, ccNormal, "5", 1, "-", "5"},
  };
  for (int route = 0; route < 4; ++route) {
    for (const Row& r : rows) {
      edit_->SetCharType(r.type);
      edit_->SetDigLen(r.digLen);
      edit_->CharCase = r.charCase;
      Prepare(r.raw, r.caret, 0);
      QGuiApplication::clipboard()->setText(r.clip);
      pasteBy(route);
      EXPECT_EQ(edit_->RawText(), r.expect) << "route " << route << " clip " << r.clip;
    }
  }
  // With drops refused, drag and drop offers no path around the filter.
  EXPECT_FALSE(edit_->Widget()->acceptDrops()) << "drops are refused";
}

// Behaviour 5: items.
TEST_F(ControlsEditForm, ItemsAssignLocateAndClear) {
  edit_->SetCharType(ctPlus);
  edit_->AddItems("1", "one", "uno", "eins");
  edit_->AddItems("2", "two", "dos", "zwei");
  sys::TStringList keys, names;
  keys.Add("7");
  names.Add("seven");
  // Only two lists are given, so each of the other five fields gets one empty text and every field
  // keeps the same count as the keys.
  edit_->AssignItems(&keys, &names, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(edit_->ItemCount(), 1);
  for (int f = 2; f < 7; ++f) EXPECT_EQ(edit_->ItemList(static_cast<euYwComBoItem>(f)).Count(), 1) << f;
  EXPECT_TRUE(edit_->LocateKey("7"));
  EXPECT_EQ(edit_->GetItemData(1), "seven");
  EXPECT_EQ(edit_->GetItemData(2), "") << "no field of an earlier item stays behind";
  // Fields count from 0 here, so 1 is the second list. A field outside the seven gives the
  // default, "0" for ctPlus.
  EXPECT_EQ(edit_->GetItemData(7), "0") << "outside the fields: the default value";
  // An index beyond the items gives -1 and clears the shown text.
  edit_->SetItemIndex(5);
  EXPECT_EQ(edit_->ItemIndex(), -1);
  EXPECT_EQ(edit_->RawText(), "");
  edit_->SetItemIndex(0);
  EXPECT_EQ(edit_->RawText(), "7");
  // Writing to the inner widget runs Change, which drops the item when the text is blank.
  edit_->Edit()->setText("  ");
  EXPECT_EQ(edit_->ItemIndex(), -1) << "a blank text drops the current item";
  edit_->SetItemIndex(0);
  // ClearAll empties the lists and the index but leaves the shown text. The next GetItemData with
  // no item then gives the default and clears the text.
  edit_->ClearAll();
  EXPECT_EQ(edit_->ItemIndex(), -1);
  EXPECT_EQ(edit_->ItemCount(), 0);
  EXPECT_EQ(edit_->RawText(), "7") << "the shown text stays";
  EXPECT_EQ(edit_->GetItemData(1), "0");
  EXPECT_EQ(edit_->RawText(), "") << "kept as specified: reading with no item clears the text";
}

TEST_F(ControlsEditForm, FirstClickSelectsAllLaterClicksPlaceTheCaret) {
  other_->SetVxEditText("abcdef");
  // X 30 lies inside the text, so the second click places the caret inside it rather than
  // selecting.
  QTest::mouseClick(other_->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
  ASSERT_TRUE(QTest::qWaitFor([&] { return other_->Focused(); }));
  EXPECT_EQ(other_->SelLength(), 6) << "the click that brings the focus selects everything";
  QTest::mouseClick(other_->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
  EXPECT_EQ(other_->SelLength(), 0) << "a click in the focused edit only moves the caret";
}

// Behaviour 6: Enter, Down and Up move the focus only with TabStop.
TEST_F(ControlsEditForm, EnterDownAndUpMoveTheFocus) {
  // The form was shown before this edit existed, so it is shown on its own.
  auto* third = NewEdit(70);
  third->Show();
  struct Step {
    TVXEdit* from;
    Qt::Key key;
    bool tabStop;
    TVXEdit* to;
  };
  const Step steps[] = {
      {edit_, Qt::Key_Return, true, other_}, {other_, Qt::Key_Down, true, third}, {third, Qt::Key_Up, true, other_},
      {other_, Qt::Key_Return, false, other_}, {other_, Qt::Key_Down, false, other_},
  };
  for (const Step& s : steps) {
    s.from->SetTabStop(s.tabStop);
    Focus(s.from);
    QTest::keyClick(s.from->Widget(), s.key);
    // Lets the focus change caused by the key take effect before it is checked.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), s.to->Widget()) << s.key;
    // The same edits are reused in later steps, so TabStop is put back.
    s.from->SetTabStop(true);
  }
}

TEST_F(ControlsEditForm, StoredPropertiesLoadInDeclaredOrder) {
  // DigLen needs MaxLength first; CharType comes before DefaultValue.
  edit_->LoadProperties({{"DefaultValue", "7"}, {"CharType", "3"}, {"DigLen", "2"}, {"MaxLength", "10"},
                         {"MultiDisplay", "true"}, {"Text", "42"}});
  EXPECT_EQ(edit_->CharType(), ctPlus);
  EXPECT_EQ(edit_->GetDefaultValue(), "7");
  EXPECT_EQ(edit_->DigLen(), 2);
  EXPECT_TRUE(edit_->MultiDisplay);
  EXPECT_EQ(edit_->RawText(), "42");
  std::vector<std::string> names;
  for (const TPropInfo* p : TVXEdit::ClassPublished().All()) names.push_back(p->Name);
  EXPECT_EQ(names.back(), "IsCurrency");
  TVXEdit money(form_);
  // IsCurrency is last in the table. Setting it switches to ctFloat and clears the text that was
  // loaded before it.
  money.LoadProperties({{"IsCurrency", "true"}, {"DigLen", "2"}, {"Text", "99"}});
  EXPECT_EQ(money.CharType(), ctFloat) << "kept: a stored money edit loads as ctFloat";
  EXPECT_EQ(money.RawText(), "") << "kept: and without its stored text";
}

}  // namespace
