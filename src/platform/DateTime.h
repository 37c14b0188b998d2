// The day-based date-time: days since 30 December 1899 as a 64-bit float, the
// fraction being the time of day. Calendar arithmetic (proleptic Gregorian,
// years 1..9999) and the default text form live here.
#pragma once

#include <cstdint>
#include <string>

namespace lumbra::platform {

using TDateTime = double;

// Days between 1 January of year 1 and 30 December 1899 (day 0 of TDateTime).
inline constexpr std::int32_t DateDelta = 693594;
inline constexpr std::int32_t MSecsPerDay = 86400000;

bool IsLeapYear(int Year);
int DaysInMonth(int Year, int Month);

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Result);
// Raise EConvertError on values that are no date or time.
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec);

// The local time now.
TDateTime Now();

// Default text form: short date, a space, long time ("2026-12-14 04:40:58");
// the time part is left out at midnight exactly.
std::string DateTimeToStr(TDateTime Value);
std::string DateToStr(TDateTime Value);  // "2026-12-14"
std::string TimeToStr(TDateTime Value);  // "04:40:58"

}  // namespace lumbra::platform
