// TDateTimePicker: a date or a time typed section by section, the date kind
// with a drop-down calendar. The value is a TDateTime (days since 30 December
// 1899; the fraction is the time of day).
#pragma once

#include "platform/vcl/controls.h"

class QDateTimeEdit;

namespace vcl {

enum TDateTimeKind { dtkDate, dtkTime };

class TDateTimePicker : public TWinControl {
 public:
  explicit TDateTimePicker(TComponent* AOwner);

  TDateTimeKind Kind() const { return kind_; }
  void SetKind(TDateTimeKind Value);
  double DateTime() const;
  void SetDateTime(double Value);
  // The whole days and the time of day; setting one keeps the other.
  double Date() const;
  void SetDate(double Value);
  double Time() const;
  void SetTime(double Value);
  QDateTimeEdit* Editor() const { return edit_; }

  // A change made by the user (typing, the arrows, the calendar); setting
  // the value from code is silent.
  TNotifyEvent OnChange;

 protected:
  virtual void Change();
  void ApplyColor() override;

 private:
  QDateTimeEdit* edit_;
  TDateTimeKind kind_ = dtkDate;
  bool setting_ = false;
};

}  // namespace vcl
