// Chinese lunisolar dates of the solar days 1901-01-01 to 2050-12-31, named
// in Chinese. Pure functions over constant tables.
#pragma once

#include <string>

#include "platform/base/date_time.h"

// Month x 100 + day of the lunar date; negative for a day of a leap month;
// 0 outside 1901-2050. The time of day is ignored.
int CnLunarOfDate(sys::TDateTime date);

// "四月", "冬月", "蜡月"; a leap month reads "闰四" (no "月"); " " outside 1901-2050.
std::string CnMonthOfDate(sys::TDateTime date);
// "初一" .. "三十"; " " outside 1901-2050.
std::string CnDayOfDate(sys::TDateTime date);
// Month name followed by day name: "五月初五", "闰二初一"; "  " outside 1901-2050.
std::string CnDateOfDateStr(sys::TDateTime date);
