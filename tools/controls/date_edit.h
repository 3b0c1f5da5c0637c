// TVXDateEdit: the date field. It shows "yyyy-mm-dd" or nothing, replaces
// typing by a typing assistant that overwrites the digit at the caret and
// keeps the date valid, and opens a month calendar from its button. The
// free functions turn a date text with any separators into a date.
#pragma once

#include <string>

#include "platform/base/date_time.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"
#include "tools/controls/flat_look.h"
#include "tools/controls/popup_form.h"
#include "tools/controls/thin_controls.h"

// The first character of today's date in the short date format that is not
// a digit; "" when there is none.
std::string GetDateSeparator();
// Year, month and day in this order, separated by any single non-digit
// character, whatever the system's date format. Raises sys::EConvertError
// for a text that is no such date.
sys::TDateTime StrToDateEx(const std::string& s);

// What the typing assistant does with one character.
struct DateKeyResult {
  enum Kind { Ignore, Write, Move } kind = Ignore;
  std::string text;       // Write: the new text (hyphen separators)
  bool validDay = false;  // Write: clamp the day to the month first
  int caret = 0;          // Write, Move: the caret afterwards
};
// D is the edit's date ("yyyy-mm-dd" or ""), p the caret. Raises
// "日期格式错误" where the year or month cannot be completed.
DateKeyResult DateAssistKey(const std::string& D, int p, char16_t key, sys::TDateTime today);

class TVXDateEdit : public FlatLookControl<vcl::TCustomEdit, FlatRedraw::Later> {
 public:
  explicit TVXDateEdit(vcl::TComponent* AOwner);
  ~TVXDateEdit() override;

  vcl::TNotifyEvent OnButtonClick;

  // "" or the date as "yyyy-mm-dd"; never raises.
  std::string GetDate() const;
  // Raises "您输入的日期不正确." and keeps the text when s is no date.
  void SetDate(const std::string& s);
  // Days of the month of d ("yyyy-mm..."); "日期格式错误" for a month outside 1..12.
  static int DayCount(const std::string& d);
  // d with the day clamped to the month's last day.
  static std::string ValidDay(const std::string& d);

  void SetDateEditFlat(bool v);
  bool GetButtonFlat() const { return button_->Flat(); }
  void SetButtonFlat(bool v) { button_->SetFlat(v); }
  bool GetButtonTransparent() const { return button_->Transparent(); }
  void SetButtonTransparent(bool v) { button_->SetTransparent(v); }
  void SetEnabled(bool v) override;
  vcl::TSpeedButton* Button() const { return button_; }

  virtual void ButtonClick(vcl::TObject* Sender);
  virtual void DrawDateEditFlat(vcl::TCanvas& Canvas);

  static const vcl::TPropTable& ClassPublished();
  const vcl::TPropTable& Published() const override { return ClassPublished(); }
 protected:
  void KeyDown(vcl::WORD& Key, vcl::TShiftState Shift) override;
  void KeyPress(vcl::WideChar& Key) override;
  void DefaultKeyAction(QKeyEvent* e, const vcl::BaseHandler& base) override;
  void WMSetFocus() override;
  void WMKillFocus() override;
  void WMPaint(vcl::TCanvas& Canvas) override;
  void PaintHook(QEvent* e, const vcl::BaseHandler& base) override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void Resize() override;

 private:
  void PlaceButton();
  vcl::TSpeedButton* button_;
  std::string enteredDate_;
};

// The month calendar pop-up, one for the process, owned by the application.
class TKWPopupForm : public TClosingPopupForm {
 public:
  explicit TKWPopupForm(vcl::TComponent* AOwner);
  ~TKWPopupForm() override;
  // The process's pop-up, made on first use.
  static TKWPopupForm* Instance();
  void ShowForEdit(TVXDateEdit* edit);
  TVXMonthCalendar* Calendar() const { return calendar_; }
  TVXDateEdit* ServedEdit() const { return served_; }

 protected:
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

 private:
  void Choose();
  void CalendarKeyDown(vcl::WORD& Key);
  void Serve(TVXDateEdit* edit);
  TVXMonthCalendar* calendar_;
  TVXDateEdit* served_ = nullptr;  // cleared when the edit is destroyed
};
