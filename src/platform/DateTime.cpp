// DateTime.cpp — day-based date-time encoding, decoding and its default text
// form (see DateTime.h).
#include "platform/DateTime.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/Exceptions.h"

namespace lumbra::platform {

bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInMonth(int Year, int Month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  return kDays[Month - 1] + (Month == 2 && IsLeapYear(Year) ? 1 : 0);
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month)) return false;
  std::int32_t days = 0;
  for (int m = 1; m < Month; ++m) days += DaysInMonth(Year, m);
  days += Day;
  const int y = Year - 1;
  days += y * 365 + y / 4 - y / 100 + y / 400;
  Result = static_cast<double>(days - DateDelta);
  return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Result) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999) return false;
  Result = static_cast<double>(((Hour * 60 + Min) * 60 + Sec) * 1000 + MSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime r;
  if (!TryEncodeDate(Year, Month, Day, r)) throw EConvertError("Invalid argument to date encode");
  return r;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime r;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, r)) throw EConvertError("Invalid argument to time encode");
  return r;
}

namespace {

// Splits a date-time into whole days and milliseconds of the day, rounding to
// the nearest millisecond. Negative values count the time part away from day 0.
void Split(TDateTime v, std::int64_t& days, std::int64_t& msecs) {
  const std::int64_t total = std::llround(std::fabs(v) * MSecsPerDay);
  days = total / MSecsPerDay;
  msecs = total % MSecsPerDay;
  if (v < 0) days = -days;
}

}  // namespace

void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day) {
  std::int64_t days, msecs;
  Split(Value, days, msecs);
  std::int64_t d = days + DateDelta - 1;  // days since 1 Jan 0001, 0-based
  if (d < 0 || d > 3652058) {
    Year = Month = Day = 0;
    return;
  }
  // 400/100/4/1-year cycles.
  std::int64_t y = 1;
  y += (d / 146097) * 400;
  d %= 146097;
  std::int64_t c = d / 36524;
  if (c == 4) c = 3;
  y += c * 100;
  d -= c * 36524;
  y += (d / 1461) * 4;
  d %= 1461;
  std::int64_t a = d / 365;
  if (a == 4) a = 3;
  y += a;
  d -= a * 365;
  int m = 1;
  while (d >= DaysInMonth(static_cast<int>(y), m)) d -= DaysInMonth(static_cast<int>(y), m++);
  Year = static_cast<int>(y);
  Month = m;
  Day = static_cast<int>(d) + 1;
}

void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec) {
  std::int64_t days, ms;
  Split(Value, days, ms);
  Hour = static_cast<int>(ms / 3600000);
  Min = static_cast<int>(ms / 60000 % 60);
  Sec = static_cast<int>(ms / 1000 % 60);
  MSec = static_cast<int>(ms % 1000);
}

TDateTime Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // The local calendar fields change at most once a second (a change of the
  // offset from UTC included): they are worked out again only then, which
  // spares a time-zone conversion to callers that ask for every row.
  struct Cached {
    time_t Second = -1;
    TDateTime Date = 0;
    int Hour = 0, Minute = 0, Sec = 0;
  };
  thread_local Cached cached;
  if (ts.tv_sec != cached.Second) {
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    cached.Second = ts.tv_sec;
    cached.Date = EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    cached.Hour = tm.tm_hour;
    cached.Minute = tm.tm_min;
    cached.Sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  }
  return cached.Date + EncodeTime(cached.Hour, cached.Minute, cached.Sec, static_cast<int>(ts.tv_nsec / 1000000));
}

std::string DateToStr(TDateTime Value) {
  int y, m, d;
  DecodeDate(Value, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

std::string TimeToStr(TDateTime Value) {
  int h, n, s, ms;
  DecodeTime(Value, h, n, s, ms);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, n, s);
  return buf;
}

std::string DateTimeToStr(TDateTime Value) {
  std::int64_t days, ms;
  Split(Value, days, ms);
  if (ms == 0) return DateToStr(Value);
  return DateToStr(Value) + " " + TimeToStr(Value);
}

}  // namespace lumbra::platform
