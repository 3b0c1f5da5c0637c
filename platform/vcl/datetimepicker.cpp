/*
 * Converts between the TDateTime double and the UTC date and time of a Qt edit, and wraps that
 * edit as a control. ToQt and FromQt are the only crossing points: SetDateTime, SetDate and
 * SetTime all end in ToQt, and every getter starts from FromQt of the edit's value. Writes from
 * code raise setting_ around the edit's update, so the edit's change signal reaches OnChange only
 * for the user's edits.
 */
#include "platform/vcl/datetimepicker.h"

#include <QDateTimeEdit>

#include <cmath>

#include "platform/gdi/color.h"
#include "platform/gdi/painter_device.h"

namespace vcl {
namespace {

const QDate kDayZero(1899, 12, 30);
constexpr qint64 kMsPerDay = 86'400'000;

// A negative TDateTime counts its days backwards but its time forwards:
// -1.25 is 29 December 1899, 06:00.
QDateTime ToQt(double value) {
  // The whole days and the fraction are split before rounding, so the fraction's sign never moves
  // the day.
  double days = std::trunc(value);
  qint64 ms = std::llround(std::fabs(value - days) * static_cast<double>(kMsPerDay));
  // Rounding can reach a full day: 45000.9999999999 gives 86399999.99 ms, which rounds to
  // 86400000, so the time becomes 0 and the day steps to 45001.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    days += value < 0 ? -1 : 1;
  }
  return QDateTime(kDayZero.addDays(static_cast<qint64>(days)), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)),
                   Qt::UTC);
}

double FromQt(const QDateTime& value) {
  const auto days = static_cast<double>(kDayZero.daysTo(value.date()));
  const double time = value.time().msecsSinceStartOfDay() / static_cast<double>(kMsPerDay);
  // The fraction moves away from zero on either side of day zero, so 29 December 06:00 gives -1 -
  // 0.25 = -1.25.
  return days < 0 ? days - time : days + time;
}

}  // namespace

TDateTimePicker::TDateTimePicker(TComponent* AOwner) : TWinControl(AOwner) {
  edit_ = new Bridge<QDateTimeEdit>(this);
  // With a UTC edit, the fields stored are the fields read back, and no time-zone shift is
  // applied.
  edit_->setTimeSpec(Qt::UTC);
  SetWidget(edit_);
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 186, 21);
  SetKind(dtkDate);
  SetDateTime(FromQt(QDateTime::currentDateTime()));  // the local clock's fields
  // setDateTime from code also emits dateTimeChanged, so setting_ keeps writes from code from
  // reaching Change.
  QObject::connect(edit_, &QDateTimeEdit::dateTimeChanged, edit_, [this](const QDateTime&) {
    if (!Destroying() && !setting_) Protect(this, [this] { Change(); });
  });
}

void TDateTimePicker::SetKind(TDateTimeKind Value) {
  kind_ = Value;
  const bool time = Value == dtkTime;
  // Taken before the format and range change, so the whole date and time can be put back
  // afterwards.
  const QDateTime value = edit_->dateTime();
  edit_->setCalendarPopup(!time);
  // A format without date sections pins the range to the current day; the
  // picker keeps its whole value whatever it shows.
  edit_->setDisplayFormat(time ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy-MM-dd"));
  edit_->setDateTimeRange(QDateTime(QDate(100, 1, 1), QTime(0, 0), Qt::UTC),
                          QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC));
  // Putting the value back is a write from code and must stay silent.
  setting_ = true;
  edit_->setDateTime(value);
  setting_ = false;
}

double TDateTimePicker::DateTime() const { return FromQt(edit_->dateTime()); }

void TDateTimePicker::SetDateTime(double Value) {
  setting_ = true;
  edit_->setDateTime(ToQt(Value));
  setting_ = false;
}

double TDateTimePicker::Date() const { return std::trunc(DateTime()); }
double TDateTimePicker::Time() const {
  const double v = DateTime();
  // fabs keeps the time of day positive for negative values: -1.25 gives 0.25.
  return std::fabs(v - std::trunc(v));
}

void TDateTimePicker::SetDate(double Value) {
  const double days = std::trunc(Value);
  // The sign of the new day picks the direction, so the time moves with it.
  SetDateTime(days < 0 ? days - Time() : days + Time());
}

void TDateTimePicker::SetTime(double Value) {
  const double days = Date();
  const double time = std::fabs(Value - std::trunc(Value));
  // From -1.25, SetTime(0.5) keeps day -1 and gives -1.5.
  SetDateTime(days < 0 ? days - time : days + time);
}

void TDateTimePicker::Change() {
  if (OnChange) OnChange(this);
}

void TDateTimePicker::ApplyColor() {
  TWinControl::ApplyColor();
  QPalette pal = edit_->palette();
  // The Base role is the field's background, so the control's color shows there.
  pal.setColor(QPalette::Base, gdi::ToQColor(gdi::ColorToRGB(Color())));
  edit_->setPalette(pal);
}

}  // namespace vcl
