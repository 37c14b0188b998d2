// Fields: the class made for each type, the native forms the dataset
// receives, conversions between the typed accessors, nulls, range and
// conversion errors, blob fields through streams, and the record forms of
// dates and times.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iomanip>
#include <string>
#include <vector>

#include "MemDataSet.h"
#include "platform/DateTime.h"
#include "platform/MemoryStream.h"
#include "platform/db/FieldClasses.h"

using namespace lumbra::platform;
using namespace lumbra::platform::testing;
namespace lb = lumbra;

namespace {

// Tests the field layer against MemDataSet, with a fixture that defines one column per field type,
// opens the dataset on a single all-null row and enters edit mode so every setter is accepted.
// Each test writes through a field's setters and checks what comes back. It covers the field class
// and data type picked per column, the native buffer handed to SetFieldData, the text produced by
// conversions, how nulls read, and which of the two exception types a refused value raises. It
// also covers blob fields through streams, and the day and millisecond record forms of TDateTime
// checked against an llround-based reference.
struct Column {
  const char* Name;
  lb::TFieldType Type;
};

// One column of each type a field class exists for.
const Column kColumns[] = {
    {"S", lb::ftString},       {"FC", lb::ftFixedChar}, {"W", lb::ftWideString}, {"Si", lb::ftSmallint},
    {"I", lb::ftInteger},      {"Wd", lb::ftWord},      {"L", lb::ftLargeint},   {"A", lb::ftAutoInc},
    {"F", lb::ftFloat},        {"C", lb::ftCurrency},   {"B", lb::ftBCD},        {"Bo", lb::ftBoolean},
    {"D", lb::ftDate},         {"T", lb::ftTime},       {"DT", lb::ftDateTime},  {"By", lb::ftBytes},
    {"VB", lb::ftVarBytes},    {"Bl", lb::ftBlob},      {"M", lb::ftMemo},       {"FM", lb::ftFmtMemo},
    {"TB", lb::ftTypedBinary}, {"G", lb::ftGraphic},    {"WM", lb::ftWideMemo},
};

// Every test starts with the dataset open and in dsEdit on its only row, so setters reach
// SetFieldData instead of failing the state check.
class FieldsTest : public ::testing::Test {
 protected:
  FieldsTest() {
    // Only the string column gets a size (20); every other definition passes 0.
    for (const Column& c : kColumns) ds.FieldDefs().Add(c.Name, c.Type, c.Type == lb::ftString ? 20 : 0);
    // A single row holding one default Variant per column, which the null test reads back as null
    // for every field.
    ds.Rows = {Row(std::size(kColumns))};
    // Open pads each row to one slot per field, so the row must exist before this call.
    ds.Open();
    ds.Edit();
  }
  // Returns the field by reference so table cases can pass it straight to their lambdas.
  TField& F(const char* Name) { return *ds.FieldByName(Name); }
  MemDataSet ds;
};

}  // namespace

TEST_F(FieldsTest, EachTypeGetsItsFieldClass) {
  // Columns without an entry here (I, L, F, Bo, DT, By, Bl) are still checked for their data type
  // by the loop after this table.
  const std::vector<std::pair<const char*, std::function<bool(TField*)>>> expected = {
      {"S", [](TField* f) { return dynamic_cast<TStringField*>(f) && !static_cast<TStringField*>(f)->FixedChar(); }},
      {"FC",
       [](TField* f) {
         auto* s = dynamic_cast<TStringField*>(f);
         return s && s->FixedChar();
       }},
      {"W", [](TField* f) { return dynamic_cast<TWideStringField*>(f) != nullptr; }},
      {"Si", [](TField* f) { return dynamic_cast<TSmallintField*>(f) != nullptr; }},
      {"Wd", [](TField* f) { return dynamic_cast<TWordField*>(f) != nullptr; }},
      {"A", [](TField* f) { return dynamic_cast<TAutoIncField*>(f) != nullptr; }},
      {"C",
       [](TField* f) {
         auto* c = dynamic_cast<TCurrencyField*>(f);
         return c && c->Currency();
       }},
      {"B", [](TField* f) { return dynamic_cast<TBCDField*>(f) != nullptr; }},
      {"D", [](TField* f) { return dynamic_cast<TDateField*>(f) != nullptr; }},
      {"T", [](TField* f) { return dynamic_cast<TTimeField*>(f) != nullptr; }},
      {"VB", [](TField* f) { return dynamic_cast<TVarBytesField*>(f) != nullptr; }},
      {"FM", [](TField* f) { return typeid(*f) == typeid(TBlobField) && f->DataType() == lb::ftFmtMemo; }},
      {"TB", [](TField* f) { return typeid(*f) == typeid(TBlobField) && f->IsBlob(); }},
      {"M", [](TField* f) { return dynamic_cast<TMemoField*>(f) != nullptr; }},
      {"G", [](TField* f) { return dynamic_cast<TGraphicField*>(f) != nullptr; }},
      {"WM", [](TField* f) { return dynamic_cast<TWideMemoField*>(f) != nullptr; }},
  };
  // The column name is streamed into each failure message so a failing check names its column.
  for (const auto& [name, check] : expected) EXPECT_TRUE(check(&F(name))) << name;
  for (const Column& c : kColumns) EXPECT_EQ(F(c.Name).DataType(), c.Type) << c.Name;

  // ftADT has no field class, so opening must throw and leave the dataset inactive rather than
  // half-open.
  MemDataSet odd;
  odd.FieldDefs().Add("X", lb::ftADT);
  EXPECT_THROW(odd.Open(), EDatabaseError);  // no class for the type
  EXPECT_FALSE(odd.Active());
}

// The hook records what each setter hands to the dataset, decoded by data type, before the value
// is stored in the row.
TEST_F(FieldsTest, SettersPassTheNativeFormToTheDataSet) {
  std::string seen;
  // The Buffer types decoded here match those MemDataSet::ToVariant reads for the same data types.
  ds.OnSetFieldData = [&](TField* Field, const void* Buffer) {
    char text[80];
    switch (Field->DataType()) {
      case lb::ftString:
        // Text arrives as a std::string_view, not as an owned string.
        seen = std::string(*static_cast<const std::string_view*>(Buffer));
        return;
      case lb::ftWideString:
        // Wide text is checked by its length in UTF-16 units; "Zoë" gives 3.
        seen = std::to_string(static_cast<const std::u16string_view*>(Buffer)->size());
        return;
      case lb::ftInteger:
      case lb::ftDate:
      case lb::ftTime:
        seen = std::to_string(*static_cast<const std::int32_t*>(Buffer));
        return;
      case lb::ftLargeint:
      case lb::ftBCD:
        seen = std::to_string(*static_cast<const std::int64_t*>(Buffer));
        return;
      case lb::ftBoolean:
        // Booleans arrive as a 16-bit integer, -1 for true and 0 for false.
        seen = std::to_string(*static_cast<const std::int16_t*>(Buffer));
        return;
      case lb::ftFloat:
      case lb::ftDateTime:
        // "%.0f" prints the double with no fraction, so 2.5e10 reads as 25000000000.
        std::snprintf(text, sizeof text, "%.0f", *static_cast<const double*>(Buffer));
        seen = text;
        return;
      case lb::ftBytes:
        // Bytes arrive as a TByteSpan; only its size is compared.
        seen = std::to_string(static_cast<const TByteSpan*>(Buffer)->Size);
        return;
      default:
        seen = "?";
    }
  };
  // The D and DT cases expect day number 730622 for 2001-05-17, counting 0001-01-01 as day 1.
  const TDateTime may17 = EncodeDate(2001, 5, 17);
  struct Case {
    const char* Field;
    std::function<void(TField&)> Set;
    // The D case drops the 0.75 time part; the T case stores 12:30:15.250 as 12*3600000 + 30*60000
    // + 15000 + 250 = 45015250 ms; BCD "12.3456" arrives as the int64 123456, scaled by 10^4.
    std::string Native;
  } cases[] = {
      {"S", [](TField& f) { f.SetAsString("text"); }, "text"},
      {"W", [](TField& f) { f.SetAsString("Zoë"); }, "3"},
      {"I", [](TField& f) { f.SetAsInteger(-7); }, "-7"},
      {"L", [](TField& f) { f.SetAsLargeInt(5000000000LL); }, "5000000000"},
      {"B", [](TField& f) { f.SetAsString("12.3456"); }, "123456"},
      {"Bo", [](TField& f) { f.SetAsBoolean(true); }, "-1"},
      {"Bo", [](TField& f) { f.SetAsBoolean(false); }, "0"},
      {"F", [](TField& f) { f.SetAsFloat(2.5e10); }, "25000000000"},
      {"D", [&](TField& f) { f.SetAsDateTime(may17 + 0.75); }, "730622"},  // days from 0001-01-01 = 1
      {"T", [](TField& f) { f.SetAsString("12:30:15.250"); }, "45015250"},
      {"DT", [&](TField& f) { f.SetAsDateTime(may17 + 0.5); }, std::to_string(730622LL * 86400000 + 43200000)},
      {"By",
       [](TField& f) {
         f.SetAsBytes({1, 2, 3});
       },
       "3"},
  };
  for (const Case& c : cases) {
    // Cleared before each case so a value left over from the previous case cannot satisfy the next
    // one.
    seen.clear();
    c.Set(F(c.Field));
    EXPECT_EQ(seen, c.Native) << c.Field;
  }
}

// Each case writes through one accessor and reads the result back as text, covering rounding,
// float formatting, BCD scale and date text.
TEST_F(FieldsTest, AccessorsConvertBetweenTypes) {
  struct Case {
    const char* Field;
    std::function<void(TField&)> Set;
    std::string Text;
  } cases[] = {
      {"S", [](TField& f) { f.SetAsInteger(42); }, "42"},
      {"S", [](TField& f) { f.SetAsFloat(2.5); }, "2.5"},
      {"S", [](TField& f) { f.SetAsBoolean(true); }, "True"},
      {"S", [](TField& f) { f.SetAsVariant(Variant(u"wide")); }, "wide"},
      {"W", [](TField& f) { f.SetAsString("Zoë €"); }, "Zoë €"},
      {"Si", [](TField& f) { f.SetAsString(" 12 "); }, "12"},
      {"I", [](TField& f) { f.SetAsFloat(2.5); }, "2"},  // halves to even
      {"I", [](TField& f) { f.SetAsFloat(3.5); }, "4"},
      {"I", [](TField& f) { f.SetAsVariant(Variant("17")); }, "17"},
      {"L", [](TField& f) { f.SetAsString("9223372036854775807"); }, "9223372036854775807"},
      {"A", [](TField& f) { f.SetAsVariant(Variant(5000000000LL)); }, "5000000000"},
      {"F", [](TField& f) { f.SetAsString("1e-3"); }, "0.001"},
      {"F", [](TField& f) { f.SetAsFloat(1.0 / 3); }, "0.3333333333333333"},
      {"F", [](TField& f) { f.SetAsFloat(922.38); }, "922.38"},
      {"F", [](TField& f) { f.SetAsFloat(1e20); }, "1.0e+20"},
      {"F", [](TField& f) { f.SetAsFloat(-1.5e-7); }, "-1.5e-07"},
      {"C", [](TField& f) { f.SetAsInteger(3); }, "3.0"},
      {"B", [](TField& f) { f.SetAsFloat(1.23456); }, "1.2346"},
      {"B", [](TField& f) { f.SetAsString("12.34565"); }, "12.3456"},
      {"B", [](TField& f) { f.SetAsString("12.34575"); }, "12.3458"},
      {"B", [](TField& f) { f.SetAsString("-0.5"); }, "-0.5"},
      {"B", [](TField& f) { f.SetAsVariant(Variant(7)); }, "7"},
      {"Bo", [](TField& f) { f.SetAsString("tRUE"); }, "True"},
      {"Bo", [](TField& f) { f.SetAsVariant(Variant(0)); }, "False"},
      {"D", [](TField& f) { f.SetAsString("2001-05-17"); }, "2001-05-17"},
      {"T", [](TField& f) { f.SetAsString("12:30:15"); }, "12:30:15"},
      {"DT", [](TField& f) { f.SetAsString("2001-05-17 12:30"); }, "2001-05-17 12:30:00"},
      {"DT", [](TField& f) { f.SetAsVariant(Variant::FromDateTime(-1.25)); }, "1899-12-29 06:00:00"},
      {"DT", [](TField& f) { f.SetAsString("0001-01-01"); }, "0001-01-01"},
      {"By", [](TField& f) { f.SetAsString(std::string("a\0b", 3)); }, std::string("a\0b", 3)},
      {"M", [](TField& f) { f.SetAsString("memo text"); }, "memo text"},
      {"WM", [](TField& f) { f.SetAsString("Zoë €"); }, "Zoë €"},
  };
  // Each case reuses the same row, so every check depends only on that case's own write.
  for (const Case& c : cases) {
    c.Set(F(c.Field));
    // A time of zero prints as a date only, and a negative datetime such as -1.25 counts its
    // fraction away from zero, giving 1899-12-29 06:00:00.
    EXPECT_EQ(F(c.Field).AsString(), c.Text) << c.Field << " " << c.Text;
  }
  // Readers in other types.
  F("S").SetAsString("41");
  // Text fields also parse on read, as an integer, a float or a datetime.
  EXPECT_EQ(F("S").AsInteger(), 41);
  EXPECT_EQ(F("S").AsFloat(), 41.0);
  F("S").SetAsString("2001-05-17 06:00");
  EXPECT_EQ(F("S").AsDateTime(), EncodeDate(2001, 5, 17) + 0.25);
  F("B").SetAsString("2.5");
  // "2.5" read as an integer gives 2, the same half-to-even rounding the setters use.
  EXPECT_EQ(F("B").AsInteger(), 2);
  EXPECT_EQ(F("B").AsCurrency(), 2.5);
  EXPECT_EQ(F("B").AsVariant(), Variant(2.5));
  F("D").SetAsString("2001-05-17");
  // A date field reads back as a datetime Variant, and as a float it gives the plain TDateTime
  // value.
  EXPECT_EQ(F("D").AsVariant(), Variant::FromDateTime(EncodeDate(2001, 5, 17)));
  EXPECT_EQ(F("D").AsFloat(), EncodeDate(2001, 5, 17));
  F("W").SetAsWideString(u"wide");
  EXPECT_EQ(F("W").AsVariant(), Variant(u"wide"));
  EXPECT_EQ(F("WM").AsWideString(), u"Zoë €");
  // The largest int64 converts to the nearest double, which is 2^63.
  EXPECT_EQ(F("L").AsFloat(), 9223372036854775807.0);
}

// A fresh row is null in every slot; each accessor then reads as its empty value, never as an
// error.
TEST_F(FieldsTest, NullsReadAsEmptyValues) {
  for (const Column& c : kColumns) {
    TField& f = F(c.Name);
    EXPECT_TRUE(f.IsNull()) << c.Name;
    EXPECT_EQ(f.AsString(), "") << c.Name;
    EXPECT_TRUE(f.AsVariant().IsNull()) << c.Name;
  }
  // AsInteger reads 0 for numeric nulls and for a null string.
  for (const char* name : {"Si", "I", "Wd", "L", "A", "F", "C", "B", "S"}) EXPECT_EQ(F(name).AsInteger(), 0) << name;
  EXPECT_FALSE(F("Bo").AsBoolean());
  EXPECT_EQ(F("DT").AsDateTime(), 0.0);

  F("I").SetAsInteger(5);
  // Blank text written to a number field clears it to null rather than failing to parse.
  F("I").SetAsString("  ");
  EXPECT_TRUE(F("I").IsNull());
  F("S").SetAsString("");
  EXPECT_FALSE(F("S").IsNull());  // an empty text is a value
  F("S").SetAsVariant(Variant());
  EXPECT_TRUE(F("S").IsNull());
  F("M").SetAsString("x");
  // Clear empties a memo too, through the same null check.
  F("M").Clear();
  EXPECT_TRUE(F("M").IsNull());
}

// ConvertError marks text, float or Variant input that cannot be parsed or converted; the other
// cases (range violations, and access a field type does not offer) must raise EDatabaseError.
TEST_F(FieldsTest, OutOfRangeAndMalformedValuesAreRefused) {
  struct Case {
    const char* Field;
    std::function<void(TField&)> Act;
    bool ConvertError;  // else a database error
  } cases[] = {
      {"Si", [](TField& f) { f.SetAsInteger(32768); }, false},
      {"Si", [](TField& f) { f.SetAsInteger(-32769); }, false},
      {"Wd", [](TField& f) { f.SetAsInteger(-1); }, false},
      {"Wd", [](TField& f) { f.SetAsLargeInt(65536); }, false},
      {"I", [](TField& f) { f.SetAsLargeInt(1LL << 31); }, false},
      {"I", [](TField& f) { f.SetAsString("12x"); }, true},
      {"I", [](TField& f) { f.SetAsFloat(NAN); }, true},
      {"F", [](TField& f) { f.SetAsString("abc"); }, true},
      {"B", [](TField& f) { f.SetAsString("1.2.3"); }, true},
      {"B", [](TField& f) { f.SetAsString("922337203685478"); }, true},
      {"Bo", [](TField& f) { f.SetAsString("maybe"); }, true},
      {"D", [](TField& f) { f.SetAsString("2001-02-30"); }, true},
      {"T", [](TField& f) { f.SetAsString("25:00"); }, true},
      {"Bo", [](TField& f) { f.SetAsInteger(1); }, false},  // no such access
      {"D", [](TField& f) { f.SetAsBoolean(true); }, false},
      {"I",
       [](TField& f) {
         f.SetAsVariant(Variant::VarArrayOf({1, 2}));
       },
       true},
      {"L",
       [](TField& f) {
         f.SetAsLargeInt(5000000000LL);
         (void)f.AsInteger();
       },
       true},
      {"S",
       [](TField& f) {
         f.SetAsString("x1");
         (void)f.AsInteger();
       },
       true},
  };
  // Each failure message names the field so a failing case can be identified.
  for (const Case& c : cases) {
    if (c.ConvertError)
      EXPECT_THROW(c.Act(F(c.Field)), EConvertError) << c.Field;
    else
      EXPECT_THROW(c.Act(F(c.Field)), EDatabaseError) << c.Field;
  }
  EXPECT_TRUE(F("Si").IsNull());  // refused values were not stored
  EXPECT_TRUE(F("Wd").IsNull());
  // Checks the exact message text, including the allowed range for a smallint.
  try {
    F("Si").SetAsInteger(40000);
    FAIL() << "stored 40000";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "40000 is not a valid value for field 'Si'. The allowed range is -32768 to 32767");
  }
}

// Blob values go through CreateBlobStream, so writing them needs edit mode and a dataset that
// offers streams.
TEST_F(FieldsTest, BlobFieldsGoThroughBlobStreams) {
  auto& memo = dynamic_cast<TBlobField&>(F("Bl"));
  memo.SetAsBytes({0, 1, 2, 255});
  // Modified is set when the written blob stream stores its bytes back.
  EXPECT_TRUE(memo.Modified());
  EXPECT_EQ(memo.AsBytes(), (std::vector<std::uint8_t>{0, 1, 2, 255}));
  TMemoryStream in;
  in.WriteBuffer("stream content", 14);
  // Loading from a stream replaces the bytes set above instead of appending to them.
  memo.LoadFromStream(in);
  TMemoryStream out;
  memo.SaveToStream(out);
  EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), "stream content");
  // Writing empty text makes StoreBlob store null, not an empty value.
  memo.SetAsString("");
  EXPECT_TRUE(memo.IsNull());  // writing nothing leaves the value null
  // After Post the dataset is in browse mode, so reads still work but any write must raise.
  ds.Post();
  F("M").AsString();  // reading needs no edit mode
  EXPECT_THROW(F("M").SetAsString("x"), EDatabaseError);

  // With blob streams switched off, CreateBlobStream returns nullptr, and a memo write must raise
  // EDatabaseError even in edit mode.
  ds.HasBlobStreams = false;
  ds.Edit();
  EXPECT_THROW(F("M").SetAsString("x"), EDatabaseError);
  // Cancel puts the row back to its state before this edit.
  ds.Cancel();
}

// Checks the day number (1899-12-30, TDateTime 0, is day 693594), the milliseconds of the day, and
// the timestamp built from them, both ways.
TEST(RecordForms, DatesAndTimesConvertBothWays) {
  const TDateTime may17 = EncodeDate(2001, 5, 17) + EncodeTime(23, 59, 59, 999);
  struct Case {
    TDateTime Value;
    std::int32_t Day;
    std::int32_t MSecs;
    TDateTime Back;  // what the timestamp converts back to
  } cases[] = {
      {0, 693594, 0, 0},  // 1899-12-30
      {0.5, 693594, 43200000, 0.5},
      {-1.25, 693593, 21600000, -1.25},  // 1899-12-29 06:00: the fraction counts away from zero
      {-0.5, 693594, 43200000, 0.5},     // 1899-12-30 12:00, written the usual way back
      {EncodeDate(1, 1, 1), 1, 0, EncodeDate(1, 1, 1)},
      {may17, 730622, 86399999, may17},
      {1.9999999999, 693596, 0, 2},  // rounds to the next midnight
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateTimeToDayNumber(c.Value), c.Day) << c.Value;
    EXPECT_EQ(DateTimeToMSecsOfDay(c.Value), c.MSecs) << c.Value;
    const double stamp = DateTimeToTimeStampMSecs(c.Value);
    // The timestamp is always day * 86400000 + milliseconds of the day.
    EXPECT_EQ(stamp, static_cast<double>(c.Day) * 86400000 + c.MSecs);
    EXPECT_NEAR(TimeStampMSecsToDateTime(stamp), c.Back, 1e-9) << c.Value;
  }
  // DayNumberToDateTime maps day 730622 back to 2001-05-17.
  EXPECT_EQ(DayNumberToDateTime(730622), EncodeDate(2001, 5, 17));

  // The rounding to whole milliseconds is half away from zero, as
  // std::llround rounds, across the whole range a record can hold: halves
  // of a millisecond either side of zero, values next to them, and a sweep
  // of the range up to days whose stamps no longer fit a double exactly.
  const auto reference = [](TDateTime Value) {
    // Whole milliseconds since 1899-12-30, rounded half away from zero.
    const std::int64_t ms = std::llround(Value * 86400000.0);
    // Integer division truncates toward zero, so -1.25 days (-108000000 ms) gives day 693594 - 1 =
    // 693593.
    const std::int64_t day = 693594 + ms / 86400000;
    // The remainder is taken from the magnitude, so -108000000 ms gives 21600000 (06:00), the
    // fraction counted away from zero.
    const std::int64_t msOfDay = std::llabs(ms) % 86400000;
    return std::array<double, 3>{static_cast<double>(day), static_cast<double>(msOfDay),
                                 static_cast<double>(day) * 86400000 + static_cast<double>(msOfDay)};
  };
  // Hand-picked edge values: exact half milliseconds on both sides of zero, the double just below
  // a half (which rounds to 0), a half millisecond past a large whole day, and the ends and
  // extremes of the tested range.
  std::vector<TDateTime> values = {0.5 / 86400000,
                                   -0.5 / 86400000,
                                   1.5 / 86400000,
                                   -1.5 / 86400000,
                                   std::nextafter(0.5 / 86400000, 0.0),
                                   45000.5 / 86400000 + 45000,
                                   -693593.0,
                                   2958465.999999,
                                   1e8,
                                   1.04e8 + 0.123456789,
                                   2e9,
                                   -2e9 + 0.75};
  // A fixed seed makes the xorshift sweep the same on every run.
  std::uint64_t x = 88172645463325252ULL;
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // The top 53 bits divided by 2^53 give a uniform double in [0, 1).
    const double unit = static_cast<double>(x >> 11) / 9007199254740992.0;  // [0, 1)
    // Alternating spans sample both the range of ordinary dates and values far beyond it.
    const double span = i % 2 ? 3e6 : 2.1e9;
    values.push_back((unit * 2 - 1) * span);
  }
  for (const TDateTime v : values) {
    const auto want = reference(v);
    EXPECT_EQ(DateTimeToDayNumber(v), want[0]) << std::setprecision(17) << v;
    EXPECT_EQ(DateTimeToMSecsOfDay(v), want[1]) << std::setprecision(17) << v;
    EXPECT_EQ(DateTimeToTimeStampMSecs(v), want[2]) << std::setprecision(17) << v;
  }
  // 21600000 ms is six hours, a quarter of a day.
  EXPECT_EQ(MSecsOfDayToDateTime(21600000), 0.25);
}
