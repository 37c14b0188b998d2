// Record forms of dates and times, and the framework's error helper (see
// DbCommon.h).
#include "platform/db/DbCommon.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/Component.h"
#include "platform/Exceptions.h"

namespace lumbra::platform {

namespace {

// Milliseconds of a TDateTime, rounded to the nearest one. Only values whose
// day number fits the 32-bit record form are taken (their milliseconds then
// fit 64 bits); anything else would wrap into another date.
std::int64_t TotalMSecs(TDateTime Value) {
  constexpr double kLow = -2147483648.0 - DateDelta + 1;
  constexpr double kHigh = 2147483647.0 - DateDelta - 1;
  if (!(Value >= kLow && Value <= kHigh)) InvalidDateTime(Value);
  // Rounded half away from zero, as llround rounds, without a library call
  // on the write path: the part cut off by the conversion is exact.
  const double ms = Value * MSecsPerDay;
  auto whole = static_cast<std::int64_t>(ms);
  const double rest = ms - static_cast<double>(whole);
  if (rest >= 0.5)
    ++whole;
  else if (rest <= -0.5)
    --whole;
  return whole;
}

std::int32_t DayNumberOf(std::int64_t MSecs) { return static_cast<std::int32_t>(DateDelta + MSecs / MSecsPerDay); }
std::int32_t MSecsOfDayOf(std::int64_t MSecs) { return static_cast<std::int32_t>(std::llabs(MSecs) % MSecsPerDay); }

}  // namespace

void InvalidDateTime(TDateTime Value) {
  char text[64];
  const auto res = std::to_chars(text, text + sizeof text, Value);
  throw EConvertError("'" + std::string(text, res.ptr) + "' is not a valid date and time");
}

std::int32_t DateTimeToDayNumber(TDateTime Value) { return DayNumberOf(TotalMSecs(Value)); }

std::int32_t DateTimeToMSecsOfDay(TDateTime Value) { return MSecsOfDayOf(TotalMSecs(Value)); }

double DateTimeToTimeStampMSecs(TDateTime Value) {
  const std::int64_t ms = TotalMSecs(Value);  // rounded once for both parts
  // From the date-time's day zero on (ms not negative), the day number times
  // a day plus the milliseconds of the day is day zero's stamp plus ms;
  // while that sum is exact in a double, it is the stamp with no division.
  constexpr std::int64_t kDayZero = static_cast<std::int64_t>(DateDelta) * MSecsPerDay;
  constexpr std::int64_t kExact = (std::int64_t{1} << 53) - kDayZero;
  if (ms >= 0 && ms < kExact) return static_cast<double>(kDayZero + ms);
  return static_cast<double>(DayNumberOf(ms)) * MSecsPerDay + MSecsOfDayOf(ms);
}

TDateTime DayNumberToDateTime(std::int32_t DayNumber) { return static_cast<TDateTime>(DayNumber - DateDelta); }

TDateTime MSecsOfDayToDateTime(std::int32_t MSecs) { return static_cast<TDateTime>(MSecs) / MSecsPerDay; }

TDateTime TimeStampMSecsToDateTime(double MSecs) {
  const double day = std::floor(MSecs / MSecsPerDay);
  const double time = (MSecs - day * MSecsPerDay) / MSecsPerDay;
  const double date = day - DateDelta;
  return date >= 0 ? date + time : date - time;
}

std::string ComponentMessage(const Component* Component, const std::string& Msg) {
  return Component && !Component->Name().empty() ? Component->Name() + ": " + Msg : Msg;
}

void DatabaseError(const std::string& Msg, const Component* Component) {
  throw EDatabaseError(ComponentMessage(Component, Msg));
}

}  // namespace lumbra::platform
