// The values of the add-records run: the kind chosen per field type, the row
// texts, the caps, the random characters, and TRowWriter filling a record of
// an in-memory dataset with one field of each type.
#include "AddRecords/AddRecordsValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "platform/DateTime.h"
#include "platform/Utf.h"
#include "platform/db/MemDataSet.h"

namespace lumbra::addrecords {
namespace {

using platform::testing::MemDataSet;

TEST(AddRecordsValues, KindOfEveryFieldType) {
  const std::map<TFieldType, TFieldWriterKind> filled = {
      {ftString, fwString},     {ftFixedChar, fwFixedChar}, {ftWideString, fwWideString},
      {ftSmallint, fwSmallint}, {ftWord, fwWord},           {ftInteger, fwInteger},
      {ftLargeint, fwInteger},  {ftBoolean, fwBoolean},     {ftFloat, fwFloat},
      {ftCurrency, fwFloat},    {ftBCD, fwFloat},           {ftDate, fwDate},
      {ftTime, fwTime},         {ftDateTime, fwDateTime},
  };
  for (int t = 0; t < FieldTypeCount; ++t) {
    const auto type = static_cast<TFieldType>(t);
    const auto it = filled.find(type);
    EXPECT_EQ(FieldWriterKind(type), it == filled.end() ? fwNone : it->second) << "field type " << t;
  }
}

TEST(AddRecordsValues, RowTextsAndCaps) {
  std::string text;
  MakeRowText(text, U'A', 7, "String");
  EXPECT_EQ(text, "A 7 String 7");
  MakeRowText(text, U' ', 40000, "FixedChar");
  EXPECT_EQ(text, "  40000 FixedChar 40000");
  MakeRowText(text, char32_t{156}, 12, "String");  // above 127: two bytes of UTF-8
  EXPECT_EQ(text, "\xC2\x9C 12 String 12");
  std::u16string wide;
  MakeRowText(wide, char32_t{156}, 2147483647, "WideString");
  EXPECT_EQ(wide, u"\u009C 2147483647 WideString 2147483647");

  const struct {
    std::int32_t i, smallint, word;
  } caps[] = {{1, 1, 1},
              {31999, 31999, 31999},
              {32000, 32000, 32000},
              {40000, 32000, 40000},
              {64999, 32000, 64999},
              {65000, 32000, 65000},
              {100000, 32000, 65000}};
  for (const auto& c : caps) {
    EXPECT_EQ(SmallintValue(c.i), c.smallint) << c.i;
    EXPECT_EQ(WordValue(c.i), c.word) << c.i;
  }
  EXPECT_TRUE(BooleanValue(1));
  EXPECT_FALSE(BooleanValue(2));
  EXPECT_TRUE(BooleanValue(99999));
  EXPECT_DOUBLE_EQ(FloatValue(7), 7.123456789);
}

TEST(AddRecordsValues, RandomCharactersCoverCodes32To156) {
  TRandomChars random(12345);
  char32_t low = 1000, high = 0;
  for (int k = 0; k < 100000; ++k) {
    const char32_t c = random.Next();
    low = std::min(low, c);
    high = std::max(high, c);
  }
  EXPECT_EQ(low, 32u);
  EXPECT_EQ(high, 156u);
}

// A dataset with one field of each kind, and two the run must leave alone.
class RowWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::pair<const char*, TFieldType> columns[] = {
        {"blob", ftBlob},    {"s", ftString},     {"fc", ftFixedChar}, {"ws", ftWideString}, {"si", ftSmallint},
        {"w", ftWord},       {"n", ftInteger},    {"big", ftLargeint}, {"b", ftBoolean},     {"f", ftFloat},
        {"cur", ftCurrency}, {"bcd", ftBCD},      {"d", ftDate},       {"t", ftTime},        {"dt", ftDateTime},
        {"memo", ftMemo},    {"auto", ftAutoInc},
    };
    for (const auto& [name, type] : columns) data.FieldDefs().Add(name, type);
    data.Open();
  }

  // Appends and posts row i, written by the writer.
  void Row(std::int32_t i) {
    data.Append();
    writer.WriteRow(i, random);
    data.Post();
  }
  platform::TField& F(const char* Name) { return *data.FieldByName(Name); }

  MemDataSet data;
  TRowWriter writer;
  TRandomChars random{42};
};

TEST_F(RowWriterTest, WritesTheValueOfEachFieldType) {
  writer.Prepare(data);
  ASSERT_EQ(writer.SlotCount(), 17);
  const platform::TDateTime before = platform::Now();
  const std::int32_t rows[] = {7, 8, 40000, 70000};
  for (std::int32_t i : rows) {
    Row(i);
    const std::string s = std::to_string(i);
    SCOPED_TRACE("row " + s);
    // One character from 32 to 156, then the pattern.
    std::string text = F("s").AsString();
    std::size_t pos = 0;
    const char32_t c = platform::DecodeUtf8(text, pos);
    EXPECT_GE(c, 32u);
    EXPECT_LE(c, 156u);
    EXPECT_EQ(text.substr(pos), " " + s + " String " + s);
    text = F("fc").AsString();
    pos = 0;
    platform::DecodeUtf8(text, pos);
    EXPECT_EQ(text.substr(pos), " " + s + " FixedChar " + s);
    const std::u16string wide = F("ws").AsWideString();
    EXPECT_EQ(platform::Utf16ToUtf8(wide.substr(1)), " " + s + " WideString " + s);

    EXPECT_EQ(F("si").AsInteger(), std::min(i, 32000));
    EXPECT_EQ(F("w").AsInteger(), std::min(i, 65000));
    EXPECT_EQ(F("n").AsInteger(), i);
    EXPECT_EQ(F("big").AsLargeInt(), i);
    EXPECT_EQ(F("b").AsBoolean(), i % 2 == 1);
    EXPECT_DOUBLE_EQ(F("f").AsFloat(), i + 0.123456789);
    EXPECT_DOUBLE_EQ(F("cur").AsFloat(), i + 0.123456789);
    EXPECT_DOUBLE_EQ(F("bcd").AsFloat(), i + 0.1235);  // four decimals
    // Untouched: still null as Append made them.
    EXPECT_TRUE(F("blob").IsNull());
    EXPECT_TRUE(F("memo").IsNull());
    EXPECT_TRUE(F("auto").IsNull());
  }
  const platform::TDateTime after = platform::Now();
  // Dates and times of the clock between before and after.
  EXPECT_GE(F("dt").AsDateTime(), before - 1.0 / platform::MSecsPerDay);
  EXPECT_LE(F("dt").AsDateTime(), after + 1.0 / platform::MSecsPerDay);
  const double day = F("d").AsDateTime();
  EXPECT_EQ(day, std::floor(day));
  EXPECT_TRUE(day == std::floor(before) || day == std::floor(after));
  const double time = F("t").AsDateTime();
  EXPECT_LT(time, 1.0);
  EXPECT_NEAR(std::floor(after) + time, F("dt").AsDateTime(), 1.0 / 86400);
}

TEST_F(RowWriterTest, DrawsOneCharacterPerFieldWhateverItsType) {
  writer.Prepare(data);
  Row(1);
  // The blob field comes first: it takes the first draw, so the text field
  // gets the second one.
  TRandomChars expected(42);
  expected.Next();
  const char32_t second = expected.Next();
  std::string text = F("s").AsString();
  std::size_t pos = 0;
  EXPECT_EQ(platform::DecodeUtf8(text, pos), second);
  // Row 2 starts after all 17 draws of row 1.
  for (int k = 2; k < 17 + 1; ++k) expected.Next();
  const char32_t secondOfRow2 = expected.Next();
  Row(2);
  text = F("s").AsString();
  pos = 0;
  EXPECT_EQ(platform::DecodeUtf8(text, pos), secondOfRow2);
}

TEST_F(RowWriterTest, TurnsStaleWhenTheFieldsGo) {
  writer.Prepare(data);
  EXPECT_FALSE(writer.Stale());
  data.Close();  // the created fields are destroyed
  EXPECT_TRUE(writer.Stale());
  data.Open();
  writer.Prepare(data);
  EXPECT_FALSE(writer.Stale());
  Row(3);
  EXPECT_EQ(F("n").AsInteger(), 3);
}

}  // namespace
}  // namespace lumbra::addrecords
