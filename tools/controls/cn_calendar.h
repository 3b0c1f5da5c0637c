// TCnCalendar: one month as six weeks of day cells, each with the solar day
// and the lunar day (the lunar month on its first day), a header with the
// year and month, arrow buttons, a month menu and a year up-down, and a
// footer with today's and the current date.
#pragma once

#include <memory>
#include <string>

#include "platform/base/date_time.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"

class TCnCalendar : public vcl::TCustomControl {
 public:
  explicit TCnCalendar(vcl::TComponent* AOwner);
  ~TCnCalendar() override;

  static constexpr int kHeaderHeight = 25;

  sys::TDateTime CurrDate() const { return currDate_; }
  void SetCurrDate(sys::TDateTime d);
  sys::TDateTime DisplayDate() const { return displayDate_; }
  void SetDisplayDate(sys::TDateTime d);
  // The Sunday the grid starts on.
  sys::TDateTime FirstDate() const { return firstDate_; }

  vcl::TColor TopColor() const { return topColor_; }
  void SetTopColor(vcl::TColor c);
  vcl::TFont* TopFont() const { return topFont_.get(); }
  void SetTopFont(const vcl::TFont& f);
  vcl::TColor CnColor() const { return cnColor_; }
  void SetCnColor(vcl::TColor c);
  vcl::TColor OtherMonthDayColor() const { return otherColor_; }
  void SetOtherMonthDayColor(vcl::TColor c);
  vcl::TColor OddColor() const { return oddColor_; }
  void SetOddColor(vcl::TColor c);
  vcl::TColor EvenColor() const { return evenColor_; }
  void SetEvenColor(vcl::TColor c);
  vcl::TColor WeekColor() const { return weekColor_; }
  void SetWeekColor(vcl::TColor c);
  vcl::TNotifyEvent OnChange;

  // Row height and column width of the grid.
  int RowHeight() const { return (Height() - kHeaderHeight) / 8; }
  int ColWidth() const { return Width() / 7; }
  // The lunar text of a cell: the day's name, or the month's on its first day.
  static std::string LunarText(sys::TDateTime date);

  // Navigation: previous/next calendar month (day clamped), a month of the
  // displayed year, and a year (day clamped); false when refused.
  void PMonth(vcl::TObject* Sender);
  void NMonth(vcl::TObject* Sender);
  void PopupMenuItemsClick(vcl::TObject* Sender);
  bool YearUpDownChanging(int newYear);

  vcl::TSpeedButton* LeftButton() const { return left_; }
  vcl::TSpeedButton* RightButton() const { return right_; }
  vcl::TPopupMenu* MonthMenu() const { return menu_; }
  vcl::TUpDown* YearUpDown() const { return yearUpDown_; }
  void AdjustRect();

  static const vcl::TPropTable& ClassPublished();
  const vcl::TPropTable& Published() const override { return ClassPublished(); }

 protected:
  void Paint() override;
  void Click() override;
  void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void Resize() override;

 private:
  int ClientW() const { return Width() - 2 * BorderWidth(); }
  int ClientH() const { return Height() - 2 * BorderWidth(); }
  int TextWidth(const std::string& s) const;
  void DrawTop(vcl::TCanvas& c);
  void DrawAWeek(vcl::TCanvas& c, int index, const vcl::TRect& r);
  void DrawADate(vcl::TCanvas& c, sys::TDateTime date, int month, const vcl::TRect& r);
  void DrawBottom(vcl::TCanvas& c, int rh);
  void TopClick();
  void DayClick(int row, int col);
  void BottomClick();
  void CloseYearEditor();
  void PlaceButtons(bool adjust);

  sys::TDateTime currDate_ = 0;
  sys::TDateTime displayDate_ = 0;
  sys::TDateTime firstDate_ = 0;
  vcl::TColor topColor_ = 0xD9CDC1;
  std::unique_ptr<vcl::TFont> topFont_;
  vcl::TColor cnColor_ = vcl::clGreen;
  vcl::TColor otherColor_ = 0xE393AD;
  vcl::TColor oddColor_ = 0xFDCAD1;
  vcl::TColor evenColor_ = 0xF0F3B6;
  vcl::TColor weekColor_ = 0xF083F3;
  vcl::TSpeedButton* left_;
  vcl::TSpeedButton* right_;
  vcl::TPopupMenu* menu_;
  vcl::TMaskEdit* yearEdit_ = nullptr;
  vcl::TUpDown* yearUpDown_ = nullptr;
  vcl::TPoint mouse_{};
};
