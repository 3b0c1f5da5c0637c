/*
 * Implements the date edit, its typing assistant and the shared calendar pop-up. StrToDateEx
 * parses year, month and day separated by any single characters, and GetDate and SetDate pass
 * every text through it, storing the date back as yyyy-mm-dd. KeyPress swallows each character and
 * hands the normalised date, the caret and the key to DateAssistKey. That function decides from
 * the caret position whether to ignore the key, rewrite the text or only move the caret, and the
 * written text is clamped with ValidDay when asked. The button opens the one TKWPopupForm, which
 * watches the edit it serves through free notification so that a destroyed edit is never written
 * to.
 */
#include "tools/controls/date_edit.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <cctype>

#include "platform/base/exception.h"
#include "platform/base/numbers.h"
#include "platform/base/text.h"
#include "tools/controls/control_pictures.h"

using namespace vcl;

namespace {

const char kDateError[] = "日期格式错误";

// D[a..b], 1-based and inclusive as the assistant's rules are written.
std::string Part(const std::string& D, int a, int b) {
  if (a > static_cast<int>(D.size())) return {};
  return D.substr(static_cast<std::size_t>(a - 1), static_cast<std::size_t>(b - a + 1));
}
// Past the end this gives '\0', which sorts below every digit in the caret rules.
char At(const std::string& D, int i) { return i <= static_cast<int>(D.size()) ? D[static_cast<std::size_t>(i - 1)] : '\0'; }
int Num(const std::string& s) { return sys::StrToInt(s); }

// validDay defaults to true, so the caller clamps the day to the month; the day cases at carets 8
// and 9 and the empty-text placeholder pass false.
DateKeyResult Write(std::string text, int caret, bool validDay = true) {
  DateKeyResult r;
  r.kind = DateKeyResult::Write;
  r.text = std::move(text);
  r.caret = caret;
  r.validDay = validDay;
  return r;
}

// kind defaults to Ignore, so an empty result leaves both the text and the caret alone.
DateKeyResult Ignore() { return {}; }

DateKeyResult MoveTo(int caret) {
  DateKeyResult r;
  r.kind = DateKeyResult::Move;
  r.caret = caret;
  return r;
}

}  // namespace

std::string GetDateSeparator() {
  // Formats today's date instead of reading the separator setting, so a format with no separator,
  // such as yyyymmdd, has no non-digit and the function returns "".
  const std::string today = sys::FormatDateTime(sys::ShortDateFormat(), sys::Date());
  for (std::size_t i = 0; i < today.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(today[i]);
    if (c >= '0' && c <= '9') continue;
    // One whole character, also when it takes several bytes ("年").
    std::size_t n = 1;
    while (i + n < today.size() && (static_cast<unsigned char>(today[i + n]) & 0xC0) == 0x80) ++n;
    // The loop above counted the UTF-8 continuation bytes (10xxxxxx), so a multi-byte separator is
    // returned whole.
    return today.substr(i, n);
  }
  return {};
}

sys::TDateTime StrToDateEx(const std::string& s) {
  const std::string text = sys::Trim(s);
  // parts gathers year, month and day; digits counts the digits of each part, so an empty part and
  // the short-year case can be told apart.
  int parts[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int field = 0;
  bool ok = !text.empty();
  for (std::size_t i = 0; ok && i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= '0' && c <= '9') {
      if (digits[field] >= 9) {  // a tenth digit would overflow the part
        ok = false;
        break;
      }
      parts[field] = parts[field] * 10 + (c - '0');
      ++digits[field];
      continue;
    }
    // Any one non-digit character (of however many bytes) separates.
    while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
    // A separator is refused when the part before it is empty, as in "2023--5-6", or when it
    // follows the day, as in "6/5/2023x".
    if (digits[field] == 0 || field == 2) ok = false;
    ++field;
  }
  // Exactly two separators and a non-empty day are needed: "2023-5" stops at field 1 and fails.
  ok = ok && field == 2 && digits[2] > 0;
  sys::TDateTime result = 0;
  if (ok) {
    int year = parts[0];
    if (digits[0] <= 2) {
      // Two-digit years take the century of the platform's window.
      const int now = sys::YearOf(sys::Date());
      const int window = sys::GetFormatSettings().TwoDigitYearCenturyWindow;
      const int base = now - window;
      // Example with a window of 50 in 2026: base is 1976, 23 + 1900 = 1923 is below 1976, so 100
      // is added, giving 2023.
      year += base / 100 * 100;
      if (year < base) year += 100;
    }
    // TryEncodeDate refuses impossible dates such as 2023-2-30, which then raise the same error as
    // a malformed text.
    ok = sys::TryEncodeDate(year, parts[1], parts[2], result);
  }
  if (!ok) throw sys::EConvertError("'" + s + "' is not a valid date");
  return result;
}

DateKeyResult DateAssistKey(const std::string& D, int p, char16_t key, sys::TDateTime today) {
  const bool digit = key >= u'0' && key <= u'9';
  // An empty edit accepts only a nonzero digit, and it starts a whole date.
  if (D.empty()) {
    if (key == u'1') {
      std::string sep = GetDateSeparator();
      if (sep.empty()) sep = "-";
      // The placeholder uses the system separator, falling back to '-'; validDay false leaves the
      // day unclamped.
      return Write("1999" + sep + "01" + sep + "01", 1, false);
    }
    if (digit && key != u'0')
      return Write(std::string(1, static_cast<char>(key)) + sys::FormatDateTime("yyyy-mm-dd", today).substr(1), 1);
    return Ignore();
  }
  if (!digit) return Ignore();
  const char k = static_cast<char>(key);
  const std::string K(1, k);
  // p is the index of the character being typed over: 0 to 3 are year digits, 5 and 6 the month, 8
  // and 9 the day, and any other position only moves the caret on by one.
  switch (p) {
    case 0:
      if (k == '0') return Ignore();
      // Typing 1 over the thousands digit gives 1xxx when the other three digits are above 752,
      // and otherwise 18 followed by the last two digits: 2026 becomes 1826, 2926 becomes 1926.
      if (k == '1') return Write(Num(Part(D, 2, 4)) > 752 ? "1" + Part(D, 2, 10) : "18" + Part(D, 3, 10), 1);
      return Write(K + Part(D, 2, 10), 1);
    case 1:
      // For a year starting with 1, the hundreds digit takes only 7 to 9. 8 or 9 is written as
      // typed, while 7 keeps 17xx only when the last two digits are above 52 and otherwise forces
      // 176x: 1996 becomes 1796, 1926 becomes 1766.
      if (At(D, 1) == '1') {
        if (k <= '6') return Ignore();
        if (k == '8' || k == '9') return Write("1" + K + Part(D, 3, 10), 2);
        return Write(Num(Part(D, 3, 4)) > 52 ? "17" + Part(D, 3, 10) : "176" + Part(D, 4, 10), 2);
      }
      return Write(std::string(1, At(D, 1)) + K + Part(D, 3, 10), 2);
    case 2: {
      // c is the first two year digits. Above 17 any tens digit is accepted, below 17 the year
      // cannot be completed and the error is raised, and at 17 the tens digit must be 5 or more.
      const int c = Num(Part(D, 1, 2));
      if (c > 17) return Write(std::to_string(c) + K + Part(D, 4, 10), 3);
      if (c < 17) throw sys::Exception(kDateError);
      if (k <= '4') return Ignore();
      if (k >= '6') return Write("17" + K + Part(D, 4, 10), 3);
      // Tens digit 5 in the 1700s: a units digit above 2 keeps 175x, and below 2 gives 1752 with
      // the month kept. Exactly 2 gives 1752 and lifts a month before 10 to 10, so 1712-03-05
      // becomes 1752-10-05.
      if (At(D, 4) > '2') return Write("175" + Part(D, 4, 10), 3);
      if (At(D, 4) < '2') return Write("1752" + Part(D, 5, 10), 3);
      if (Num(Part(D, 6, 7)) >= 10) return Write("1752" + Part(D, 5, 10), 3);
      return Write("1752-10-" + Part(D, 9, 10), 3);
    }
    case 3: {
      // y is the first three digits; at 175 the units digit must be 2 or more, and 2 lifts a month
      // before 10 to 10, so 1759-01-01 becomes 1752-10-01, with the caret skipping the separator
      // to 5.
      const int y = Num(Part(D, 1, 3));
      if (y > 175) return Write(std::to_string(y) + K + Part(D, 5, 10), 5);
      if (y < 175) throw sys::Exception(kDateError);
      if (k <= '1') return Ignore();
      if (k >= '3') return Write("175" + K + Part(D, 5, 10), 5);
      if (Num(Part(D, 6, 7)) >= 10) return Write("1752" + Part(D, 5, 10), 5);
      return Write("1752-10-" + Part(D, 9, 10), 5);
    }
    case 5: {
      const int Y = Num(Part(D, 1, 4));
      // Editing the month requires a year of 1752 or later.
      if (Y < 1752) throw sys::Exception(kDateError);
      // Typing 1 over the month's tens digit turns a units digit above 2 into 10 and otherwise
      // keeps it: 05 becomes 10, 02 becomes 12.
      if (k == '1') return Write(At(D, 7) > '2' ? Part(D, 1, 5) + "10" + Part(D, 8, 10) : Part(D, 1, 5) + "1" + Part(D, 7, 10), 6);
      // 0 is accepted only after 1752, and a units digit of 0 becomes 01 to avoid month 00: 11
      // becomes 01.
      if (Y == 1752 || k != '0') return Ignore();
      return Write(At(D, 7) == '0' ? Part(D, 1, 5) + "01" + Part(D, 8, 10) : Part(D, 1, 5) + "0" + Part(D, 7, 10), 6);
    }
    case 6:
      // Month units digit: after 0 any nonzero digit, after 1 only 0 to 2. The caller then clamps
      // the day, so 2023-01-31 with 2 gives 2023-02-28.
      if (At(D, 6) == '0') {
        if (k == '0') return Ignore();
        return Write(Part(D, 1, 6) + K + Part(D, 8, 10), 8);
      }
      if (At(D, 6) == '1') {
        if (k >= '3') return Ignore();
        return Write(Part(D, 1, 6) + K + Part(D, 8, 10), 8);
      }
      throw sys::Exception(kDateError);
    case 8: {
      // n is the number of days in the edited month, and the day's tens digit is chosen against
      // it.
      const int n = TVXDateEdit::DayCount(D);
      const std::string units(1, At(D, 10));
      switch (k) {
        // A 0 over a day ending in 0 would make 00, so 01 is written instead: 2023-03-10 becomes
        // 2023-03-01.
        case '0': return Write(units == "0" ? Part(D, 1, 8) + "01" : Part(D, 1, 8) + "0" + units, 9, false);
        case '1': return Write(Part(D, 1, 8) + "1" + units, 9, false);
        case '2':
          // In a 28-day month a 2 turns a units digit of 9 into 28 and otherwise keeps the day and
          // moves the caret: 2023-02-19 becomes 28, 2023-02-15 stays 15.
          if (n > 28) return Write(Part(D, 1, 8) + "2" + units, 9, false);
          if (units == "9") return Write(Part(D, 1, 8) + "28", 9, false);
          return MoveTo(9);  // kept: the text stays, the caret moves on
        case '3':
          if (n < 30) return Ignore();
          if (n == 30) return Write(Part(D, 1, 8) + "30", 9, false);
          // For 31-day months a 3 keeps a units digit of 0 or 1 and otherwise writes 30:
          // 2023-05-01 becomes 31, 2023-05-15 becomes 30.
          return Write(units == "0" || units == "1" ? Part(D, 1, 8) + "3" + units : Part(D, 1, 8) + "30", 9, false);
        default: return Ignore();
      }
    }
    case 9: {
      const int n = TVXDateEdit::DayCount(D);
      const char t = At(D, 9);
      // The day's units digit depends on the tens digit t: after 0 a nonzero digit, after 1 any
      // digit, and after 2 a 9 only in a month of 29 days or more.
      if (t == '0') return k == '0' ? Ignore() : Write(Part(D, 1, 9) + K, 10, false);
      if (t == '1') return Write(Part(D, 1, 9) + K, 10, false);
      if (t == '2') return (n < 29 && k == '9') ? Ignore() : Write(Part(D, 1, 9) + K, 10, false);
      if (t == '3') {
        // After a tens digit of 3, a month under 30 days cannot be completed; a 30-day month takes
        // only 0, and a 31-day month 0 or 1.
        if (n < 30) throw sys::Exception(kDateError);
        if (n == 30) return k == '0' ? Write(Part(D, 1, 8) + "30", 10, false) : Ignore();
        return k <= '1' ? Write(Part(D, 1, 9) + K, 10, false) : Ignore();
      }
      // Any other tens digit leaves the text and moves the caret on.
      return MoveTo(10);
    }
    default: return MoveTo(p + 1);
  }
}

// ---------------------------------------------------------------- TVXDateEdit

TVXDateEdit::TVXDateEdit(TComponent* AOwner) : FlatLookControl(AOwner) {
  // The pictures must be registered before the glyph is loaded by name.
  EnsureControlPictures();
  button_ = new TSpeedButton(this);
  button_->SetParent(this);
  TBitmap glyph;
  glyph.LoadFromResourceName("DATEEDIT");
  button_->SetGlyph(glyph);
  button_->OnClick = [this](TObject*) { ButtonClick(this); };
  button_->SetCursor(crHandPoint);
  button_->SetFlat(true);
  button_->SetTransparent(true);
  button_->SetEnabled(Enabled());
  PlaceButton();
  // Reserves an 18-pixel right margin for the button that PlaceButton puts there.
  SetMargins(-1, 18);
  SetDate(sys::FormatDateTime("yyyy-mm-dd", sys::Date()));
}

TVXDateEdit::~TVXDateEdit() { BeginDestroy(); }

std::string TVXDateEdit::GetDate() const {
  const std::string raw = TCustomEdit::GetText();
  // Blank text means no date, and a text StrToDateEx refuses is also reported as "" instead of
  // raising.
  if (sys::Trim(raw).empty()) return {};
  try {
    return sys::FormatDateTime("yyyy-mm-dd", StrToDateEx(raw));
  } catch (const sys::Exception&) {
    return {};
  }
}

void TVXDateEdit::SetDate(const std::string& s) {
  if (sys::Trim(s).empty()) {
    TCustomEdit::SetText("");
    return;
  }
  sys::TDateTime d;
  try {
    // Any separators are accepted and the text is rewritten as yyyy-mm-dd; a failure raises before
    // SetText, so the old text stays.
    d = StrToDateEx(s);
  } catch (const sys::Exception&) {
    throw sys::Exception("您输入的日期不正确.");
  }
  TCustomEdit::SetText(sys::FormatDateTime("yyyy-mm-dd", d));
}

int TVXDateEdit::DayCount(const std::string& d) {
  const int year = sys::StrToInt(Part(d, 1, 4));
  const int month = sys::StrToInt(Part(d, 6, 7));
  if (month <= 0 || month > 12) throw sys::Exception(kDateError);
  if (month == 2) {
    // Leap rule: 2000 gets 29 February days and 1900 gets 28.
    if (year % 400 == 0) return 29;
    if (year % 100 == 0 || year % 4 != 0) return 28;
    return 29;
  }
  return (month == 4 || month == 6 || month == 9 || month == 11) ? 30 : 31;
}

std::string TVXDateEdit::ValidDay(const std::string& d) {
  const int day = sys::StrToInt(Part(d, 9, 10));
  // Only a day above 28 can exceed its month, so shorter days skip DayCount and its month check;
  // 2023-02-31 becomes 2023-02-28.
  if (day > 28) {
    const int n = DayCount(d);
    if (n < day) return Part(d, 1, 8) + std::to_string(n);
  }
  return d;
}

void TVXDateEdit::SetDateEditFlat(bool v) {
  look_.Flat = v;
  if (v) SetCtl3D(false);
  PlaceButton();
  Invalidate();
}

void TVXDateEdit::SetEnabled(bool v) {
  TCustomEdit::SetEnabled(v);
  if (button_) button_->SetEnabled(v);
}

void TVXDateEdit::ButtonClick(TObject*) {
  if (OnButtonClick) OnButtonClick(this);
  // OnButtonClick fires even for a read-only or disabled edit; only the pop-up is held back.
  if (!ReadOnly() && Enabled() && Showing()) TKWPopupForm::Instance()->ShowForEdit(this);
}

void TVXDateEdit::KeyPress(WideChar& Key) {
  // Every character is the assistant's; none reaches the edit or OnKeyPress.
  const WideChar key = Key;
  // Key is cleared first, so a read-only edit, an ignored key or an exception from DateAssistKey
  // all leave the text unchanged and pass nothing on.
  Key = 0;
  if (ReadOnly()) return;
  // The assistant gets the normalised date, so its positions line up with yyyy-mm-dd whatever
  // separators the edit held.
  const DateKeyResult r = DateAssistKey(GetDate(), SelStart(), key, sys::Date());
  if (r.kind == DateKeyResult::Ignore) return;
  // SetDate parses the result again, so the hyphenated text converts under any system date format.
  if (r.kind == DateKeyResult::Write) SetDate(r.validDay ? ValidDay(r.text) : r.text);
  SetSelStart(r.caret);
}

void TVXDateEdit::KeyDown(WORD& Key, TShiftState Shift) {
  if (Key == VK_DELETE) {
    Key = 0;  // handled: nothing is deleted, OnKeyDown does not fire
    return;
  }
  TCustomEdit::KeyDown(Key, Shift);
  if (Key == VK_RETURN) {
    // Enter moves to the next control whether or not this edit is a tab stop.
    Perform(WM_NEXTDLGCTL, 0, 0);
  } else if (Key == VK_ESCAPE && !ReadOnly()) {
    // Escape restores the date WMSetFocus recorded when focus arrived.
    SetDate(enteredDate_);
  }
}

void TVXDateEdit::DefaultKeyAction(QKeyEvent* e, const BaseHandler& base) {
  TCustomEdit::DefaultKeyAction(e, base);
  if (ReadOnly()) return;
  const int key = e->key();
  const int caret = SelStart();
  // After the base edit has moved the caret, a caret landing on 4 or 7, just before a separator,
  // is pushed one more step the same way: Right from 3 ends at 5, and Left from 5 ends at 3.
  if ((key == Qt::Key_Left || key == Qt::Key_Up) && (caret == 4 || caret == 7)) SetSelStart(caret - 1);
  if ((key == Qt::Key_Right || key == Qt::Key_Down) && (caret == 4 || caret == 7)) SetSelStart(caret + 1);
}

void TVXDateEdit::WMSetFocus() {
  look_.FocusGained(*this);
  // This is the date Escape brings back.
  enteredDate_ = GetDate();
  SetSelLength(0);
}

void TVXDateEdit::WMKillFocus() { look_.FocusLost(*this); }

void TVXDateEdit::CMMouseEnter() {
  TCustomEdit::CMMouseEnter();
  look_.MouseEnter(*this);
}

void TVXDateEdit::CMMouseLeave() {
  TCustomEdit::CMMouseLeave();
  look_.MouseLeave(*this);
}

void TVXDateEdit::PaintHook(QEvent* e, const BaseHandler& base) {
  // Reapplies the 18-pixel right margin before each paint if it has been changed.
  if (RightMargin() != 18) SetMargins(-1, 18);
  TCustomEdit::PaintHook(e, base);
}

void TVXDateEdit::WMPaint(TCanvas& Canvas) {
  if (look_.Flat)
    DrawDateEditFlat(Canvas);
  else if (!Ctl3D())
    ClearCtrlBorder(Canvas, ClientRect(), Color());
}

void TVXDateEdit::DrawDateEditFlat(TCanvas& Canvas) { look_.PaintFrame(*this, Canvas, ClientRect()); }

void TVXDateEdit::PlaceButton() {
  if (!button_) return;
  const int inset = BorderInset();
  // The button fills the rightmost 18 pixels at full client height, shifted by the border inset.
  button_->SetBounds(ClientWidth() - 18 + inset, inset, 18, ClientHeight());
}

void TVXDateEdit::Resize() {
  TCustomEdit::Resize();
  PlaceButton();
}

// ---------------------------------------------------------------- TKWPopupForm

namespace {
// The single pop-up: Instance creates it on demand, and its destructor clears it.
TKWPopupForm* g_datePopup = nullptr;
}

TKWPopupForm::TKWPopupForm(TComponent* AOwner) : TClosingPopupForm(AOwner) {
  calendar_ = new TVXMonthCalendar(this);
  calendar_->SetParent(this);
  calendar_->SetBounds(0, 0, 267, 153);
  calendar_->OnSelect = [this](TObject*) { Choose(); };
  calendar_->OnKeyDown = [this](TObject*, WORD& Key, TShiftState) { CalendarKeyDown(Key); };
  calendar_->OnExit = [this](TObject*) { Close(); };
  // The form shares the calendar's key handler, so Enter and Escape also work when the form itself
  // gets the key.
  OnKeyDown = calendar_->OnKeyDown;
  AutoSize = true;
  SetBounds(Left(), Top(), 267, 153);
}

TKWPopupForm::~TKWPopupForm() {
  BeginDestroy();
  // Ends the free notification that Serve registered.
  if (served_) served_->RemoveFreeNotification(this);
  if (g_datePopup == this) g_datePopup = nullptr;
}

TKWPopupForm* TKWPopupForm::Instance() {
  if (!g_datePopup) g_datePopup = new TKWPopupForm(EnsureApplication());
  return g_datePopup;
}

void TKWPopupForm::Serve(TVXDateEdit* edit) {
  // Watching the edit by free notification lets Notification clear served_ when the edit is
  // destroyed; the previous edit is released first, so only one is watched.
  if (served_ == edit) return;
  if (served_) served_->RemoveFreeNotification(this);
  served_ = edit;
  if (edit) edit->FreeNotification(this);
}

void TKWPopupForm::Notification(TComponent* AComponent, TOperation Operation) {
  TClosingPopupForm::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == served_) {
    // The edit is going: nothing may be written to it, and the pop-up has
    // nothing left to show.
    served_ = nullptr;
    if (!Destroying()) Hide();
  }
}

void TKWPopupForm::ShowForEdit(TVXDateEdit* edit) {
  // Sizes the form before its Width and Height are used for placement.
  AdjustSize();
  Serve(edit);
  calendar_->SetParent(this);
  SetCaption(edit->GetDate());
  sys::TDateTime date = sys::Date();
  try {
    // An empty date leaves the calendar on today.
    if (!edit->GetDate().empty()) date = StrToDateEx(edit->GetDate());
  } catch (const sys::Exception&) {
  }
  calendar_->SetDate(date);
  const TPoint at = PopupPlace(*edit, Width(), Height(), 5);
  SetBounds(at.x, at.y, Width(), Height());
  Font()->Assign(*edit->Font());
  calendar_->Font()->Assign(*edit->Font());
  Show();
}

void TKWPopupForm::Choose() {
  // Closes before checking served_, so after the edit has gone choosing only closes the pop-up.
  Close();
  if (!served_) return;
  served_->SetDate(sys::FormatDateTime("yyyy-mm-dd", calendar_->Date()));
  // Focus goes back to the edit after the date is written.
  served_->SetFocus();
}

void TKWPopupForm::CalendarKeyDown(WORD& Key) {
  if (Key == VK_RETURN) {
    Choose();
  } else if (Key == VK_ESCAPE) {
    Close();
    if (served_) served_->SetFocus();
  }
}

const TPropTable& TVXDateEdit::ClassPublished() {
  static const TPropTable table = [] {
    TPropTable t("TVXDateEdit", &TCustomEdit::ClassPublished());
    t.Add(BoolProp<TVXDateEdit>("ButtonFlat", true, &TVXDateEdit::GetButtonFlat, &TVXDateEdit::SetButtonFlat));
    t.Add(BoolProp<TVXDateEdit>("ButtonTransparent", true, &TVXDateEdit::GetButtonTransparent, &TVXDateEdit::SetButtonTransparent));
    t.Add(IntProp<TVXDateEdit>("BorderColor", "TColor", "8623776", &TVXDateEdit::BorderColor, &TVXDateEdit::SetBorderColor));
    t.Add(IntProp<TVXDateEdit>("FocusedColor", "TColor", "16777215", &TVXDateEdit::FocusedColor, &TVXDateEdit::SetFocusedColor));
    t.Add(IntProp<TVXDateEdit>("HoverColor", "TColor", "8244729", &TVXDateEdit::HoverColor, &TVXDateEdit::SetHoverColor));
    t.Add(BoolProp<TVXDateEdit>("Flat", false, &TVXDateEdit::Flat, &TVXDateEdit::SetDateEditFlat));
    return t;
  }();
  return table;
}
