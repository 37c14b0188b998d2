/*
 * Checks the text conversions of the data-type options: their defaults after construction, the
 * part positions a format yields, the true and false lists of a boolean format, and dates, times
 * and date-times read from and written to text. It also checks the static Unix, Julian and Mac
 * conversions. Dates are day numbers made by Day, times are milliseconds since midnight, and a
 * date-time is the day number times 86400000 plus those milliseconds; text that does not read
 * gives 0.
 */
#include <gtest/gtest.h>

#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

using namespace lumbra;
using platform::EncodeDate;
using platform::EncodeTime;

namespace {

// Day number as the options take it: EncodeDate's value shifted by DateDelta, so 0001-01-01 is 1
// and 1899-12-30 is 693594, as DateConversions checks.
std::int32_t Day(int y, int m, int d) { return static_cast<std::int32_t>(EncodeDate(y, m, d)) + platform::DateDelta; }

std::vector<std::string> Items(const platform::StringList& l) { return l.Items(); }

}  // namespace

TEST(DataTypeOptions, ConstructionDefaults) {
  TLumbraDatabaseDataTypeOptions o(nullptr);
  EXPECT_EQ(o.UnicodeEncoding(), ueUTF16);  // "automatic" resolves to the system encoding
  EXPECT_EQ(o.DateTimeFormat(), "YYYY-MM-DD hh:mm:ss.zzz");
  EXPECT_TRUE(o.LoadOptions().Contains(loCustomFieldDefs));
  EXPECT_TRUE(o.SaveOptions().Contains(soTranslationRules));
  EXPECT_EQ(o.BooleanFormat(), "");
  // With no format the true list is empty, so there is nothing to write and a list error is
  // raised.
  EXPECT_THROW(o.BooleanToText(true), platform::EListError);  // no format set yet
}

TEST(DataTypeOptions, FormatPatterns) {
  TLumbraDatabaseDataTypeOptions o(nullptr);
  // Each row is {Position, Length} of one part of YYYY-MM-DD hh:mm:ss.zzz, counted from 1, in the
  // order year, month, day, hour, minute, second, millisecond: YYYY at 1 for 4, zzz at 21 for 3.
  const int expected[7][2] = {{1, 4}, {6, 2}, {9, 2}, {12, 2}, {15, 2}, {18, 2}, {21, 3}};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(o.DateTimePattern(i).Position, expected[i][0]) << i;
    EXPECT_EQ(o.DateTimePattern(i).Length, expected[i][1]) << i;
  }
  // Small letters in a date-time format: no date part; the minute is the first m.
  o.SetFDateTimeFormat("yyyy-mm-dd hh:nn:ss");
  // Position 0 marks a part the format lacks; the minute lands on the mm at 6 rather than nn at
  // 15.
  EXPECT_EQ(o.DateTimePattern(0).Position, 0);
  EXPECT_EQ(o.DateTimePattern(4).Position, 6);
  // Date and time formats ignore letter case.
  o.SetFDateFormat("dd/MM/yy");
  // In dd/MM/yy the year is found at 7 with width 2, and the format text is kept exactly as given.
  EXPECT_EQ(o.DatePattern(0).Position, 7);
  EXPECT_EQ(o.DatePattern(0).Length, 2);
  EXPECT_EQ(o.DateFormat(), "dd/MM/yy");
}

TEST(DataTypeOptions, BooleanFormatAndConversions) {
  TLumbraDatabaseDataTypeOptions o(nullptr);
  struct Case {
    const char* format;
    std::vector<std::string> t, f;
  } cases[] = {
      {"True,Yes,On,1,-False,No,Off,0", {"True", "Yes", "On", "1"}, {"False", "No", "Off", "0"}},
      {"1-0", {"1"}, {"0"}},
      {"Y-N", {"Y"}, {"N"}},
      {"-", {"1"}, {"0"}},
      {"oui non", {"1"}, {"oui", "non"}},  // no dash: the whole text is the false list
  };
  for (const auto& c : cases) {
    // The text before the dash is the true list and the text after it the false list, split on
    // commas or spaces; an empty side becomes 1 or 0.
    o.SetFBooleanFormat(c.format);
    EXPECT_EQ(Items(o.BooleanTrueValues()), c.t) << c.format;
    EXPECT_EQ(Items(o.BooleanFalseValues()), c.f) << c.format;
  }
  o.SetFBooleanFormat("True,Yes,On,1,-False,No,Off,0");
  EXPECT_EQ(o.BooleanToText(true), "True");
  EXPECT_EQ(o.BooleanToText(false), "False");
  // Reading folds letter case; "10" is in neither list yet reads as true, while "" reads as false.
  for (const char* t : {"TRUE", "yes", "10", "on"}) EXPECT_TRUE(o.TextToBoolean(t)) << t;
  for (const char* t : {"no", "", "0", "False"}) EXPECT_FALSE(o.TextToBoolean(t)) << t;
  EXPECT_EQ(TLumbraDatabaseDataTypeOptions::BooleanToInteger(true), 1);
}

TEST(DataTypeOptions, DateConversions) {
  TLumbraDatabaseDataTypeOptions o(nullptr);
  EXPECT_EQ(Day(1, 1, 1), 1);
  EXPECT_EQ(Day(1899, 12, 30), 693594);
  EXPECT_EQ(o.DateToText(Day(2024, 1, 31)), "2024-01-31");
  EXPECT_EQ(o.DateToText(Day(999, 5, 6)), "0999-05-06");
  EXPECT_EQ(o.TextToDate("2024-02-29"), Day(2024, 2, 29));
  // Each fails: a day 2023 lacks, month 13, letters in the year, empty text, and text shorter than
  // the format.
  for (const char* bad : {"2023-02-29", "2024-13-01", "abcd-01-01", "", "2024-1"})
    EXPECT_EQ(o.TextToDate(bad), 0) << bad;

  o.SetFDateFormat("DD.MM.YY");
  EXPECT_EQ(o.DateToText(Day(2024, 1, 31)), "31.01.24");
  o.SetFDateFormat("YYYYY/MM/DD");  // a run longer than the part's width pads with zeros
  EXPECT_EQ(o.DateToText(Day(2024, 1, 31)), "02024/01/31");
  EXPECT_EQ(o.TextToDate("02024/01/31"), Day(2024, 1, 31));
}

TEST(DataTypeOptions, TimeConversions) {
  TLumbraDatabaseDataTypeOptions o(nullptr);
  const std::int32_t last = ((23 * 60 + 59) * 60 + 59) * 1000;
  EXPECT_EQ(o.TextToTime("23:59:59"), last);
  EXPECT_EQ(o.TextToTime("24:00:00"), 0);
  EXPECT_EQ(o.TextToTime("12:xx:00"), 0);
  EXPECT_EQ(o.TimeToText(last), "23:59:59");
  o.SetFTimeFormat("hh:mm:ss.zzz");
  // 3723004 ms = 3600000 (1 h) + 120000 (2 min) + 3000 (3 s) + 4 ms, written by zzz as three
  // digits.
  EXPECT_EQ(o.TimeToText(3723004), "01:02:03.004");
  EXPECT_EQ(o.TextToTime("01:02:03.004"), 3723004);
  EXPECT_EQ(o.TextToTime("01:02:03.abc"), 3723000);  // milliseconds that do not read are 0
  o.SetFTimeFormat("hh:mm");
  EXPECT_EQ(o.TextToTime("01:02"), 3720000);  // no seconds in the format: they are 0
}

TEST(DataTypeOptions, DateTimeConversions) {
  TLumbraDatabaseDataTypeOptions o(nullptr);
  const double ts = static_cast<double>(Day(2024, 1, 31)) * 86400000.0 + 3723004;
  EXPECT_EQ(o.DateTimeToText(ts), "2024-01-31 01:02:03.004");
  EXPECT_EQ(o.TextToDateTime("2024-01-31 01:02:03.004"), ts);
  EXPECT_EQ(o.TextToDateTime("2023-02-29 01:02:03.004"), 0);  // no valid date: 0
  // Hour 25 does not void the read: the time counts as 0 and only the date is kept.
  EXPECT_EQ(o.TextToDateTime("2024-01-31 25:00:00.000"), static_cast<double>(Day(2024, 1, 31)) * 86400000.0);
  o.SetFDateTimeFormat("YYYY-MM-DDThh:mm:ss");
  EXPECT_EQ(o.DateTimeToText(ts), "2024-01-31T01:02:03");
  o.SetFDateTimeFormat("yyyy-mm-dd hh:nn:ss");  // small letters: the date is neither written nor read
  EXPECT_EQ(o.TextToDateTime("2024-01-31 01:02:03"), 0);

  const double dt = EncodeDate(2024, 1, 31) + EncodeTime(1, 2, 3, 4);
  o.SetFDateTimeFormat("YYYY-MM-DD hh:mm:ss.zzz");
  EXPECT_EQ(o.DateTimeToStr(dt), "2024-01-31 01:02:03.004");
  EXPECT_EQ(o.DateToStr(dt), "2024-01-31");
  EXPECT_EQ(o.TimeToStr(dt), "01:02:03");
}

TEST(DataTypeOptions, JulianUnixMac) {
  using O = TLumbraDatabaseDataTypeOptions;
  EXPECT_EQ(O::DateTimeToUnix(EncodeDate(1969, 12, 31)), -86400);
  EXPECT_EQ(O::DateTimeToUnix(EncodeDate(1970, 1, 2)), 86400);
  EXPECT_EQ(O::DateTimeToUnix(EncodeDate(1970, 1, 1)), 0);
  EXPECT_DOUBLE_EQ(O::UnixToDateTime(86400), EncodeDate(1970, 1, 2));
  // Julian days begin at noon, hence the .5; 2415018.5 is the value 0, two days before 1900-01-01.
  EXPECT_DOUBLE_EQ(O::DateTimeToJulian(EncodeDate(1900, 1, 1)), 2415020.5);
  EXPECT_DOUBLE_EQ(O::JulianToDateTime(2415018.5), 0.0);
  EXPECT_EQ(O::DateTimeToMac(EncodeDate(1904, 1, 2)), 86400);
  EXPECT_DOUBLE_EQ(O::MacToDateTime(0), EncodeDate(1904, 1, 1));
}
