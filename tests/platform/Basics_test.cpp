#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/Application.h"
#include "platform/BlockArena.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/DynLib.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/PodVector.h"
#include "platform/StringList.h"
#include "platform/Utf.h"
#include "platform/Variant.h"
#include "support/TempDir.h"

using namespace lumbra::platform;

TEST(Format, FillsCatalogueStylePlaceholders) {
  EXPECT_EQ(Format("%d: %s", {1, "near \"x\": syntax error"}), "1: near \"x\": syntax error");
  EXPECT_EQ(Format("%s: %s", {"Db", "msg"}), "Db: msg");
  EXPECT_EQ(Format("100%% %5d|%-4s|%03d|%.4f", {42, "ab", 7, 1.5}), "100%    42|ab  |007|1.5000");
  EXPECT_EQ(Format("%d", {-9223372036854775807LL - 1}), "-9223372036854775808");
  EXPECT_THROW(Format("%s %s", {"one"}), EConvertError);
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
}

TEST(Utf, RoundTripsAndReplacesBrokenInput) {
  const std::string text = "Zoë \xE2\x82\xAC \xF0\x9F\x98\x80";  // e-diaeresis, euro, emoji
  const std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(wide, u"Zoë € 😀");
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  EXPECT_EQ(Utf8ToUtf16("a\xC3"), u"a\uFFFD");          // truncated sequence
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong form
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
  std::string cp150;
  AppendUtf8(cp150, 150);
  EXPECT_EQ(cp150, "\xC2\x96");
}

TEST(DateTime, EncodesAndDecodesTheCalendar) {
  struct Case {
    int y, m, d;
    double days;
  } cases[] = {
      {1899, 12, 30, 0},  {1900, 1, 1, 2},         {1970, 1, 1, 25569}, {2000, 2, 29, 36585},
      {1, 1, 1, -693593}, {9999, 12, 31, 2958465}, {1899, 12, 29, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    DecodeDate(c.days, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
  }
  TDateTime r;
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, r));
  EXPECT_FALSE(TryEncodeDate(2023, 13, 1, r));
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);

  const TDateTime t = EncodeDate(2026, 12, 14) + EncodeTime(4, 40, 58, 250);
  int h, n, s, ms;
  DecodeTime(t, h, n, s, ms);
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 4 * 10000000 + 40 * 100000 + 58 * 1000 + 250);
  EXPECT_EQ(DateTimeToStr(t), "2026-12-14 04:40:58");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2026, 12, 14)), "2026-12-14");  // midnight: no time part
}

namespace {
std::uint32_t gFakeTicks = 0;
std::uint32_t FakeTicks() { return gFakeTicks; }
}  // namespace

TEST(Clock, TickSourceIsReplaceable) {
  SetTickSource(&FakeTicks);
  gFakeTicks = 0xFFFFFF00u;
  EXPECT_EQ(GetTickCount(), 0xFFFFFF00u);
  gFakeTicks += 0x200;  // wraps
  EXPECT_EQ(GetTickCount(), 0x100u);
  SetTickSource(nullptr);
  const std::uint32_t a = GetTickCount();
  EXPECT_LT(static_cast<std::uint32_t>(GetTickCount() - a), 60000u);  // the real clock is back
}

TEST(DynLib, LoadsLooksUpAndReportsFailures) {
  DynLib lib;
  ASSERT_TRUE(lib.Load("libsqlite3.so.0")) << lib.LastError();
  EXPECT_NE(lib.Symbol("sqlite3_libversion"), nullptr);
  EXPECT_EQ(lib.Symbol("no_such_symbol_here"), nullptr);
  lib.Unload();
  EXPECT_FALSE(lib.Loaded());
  EXPECT_FALSE(lib.Load("/nonexistent/libnothing.so"));
  EXPECT_FALSE(lib.LastError().empty());
}

TEST(StringList, NameValuesCommaTextAndFiles) {
  StringList l;
  l.SetCommaText("a,\"b c\",\"say \"\"hi\"\"\",,d");
  ASSERT_EQ(l.Count(), 5);
  EXPECT_EQ(l[1], "b c");
  EXPECT_EQ(l[2], "say \"hi\"");
  EXPECT_EQ(l[3], "");
  EXPECT_EQ(l.CommaText(), "a,\"b c\",\"say \"\"hi\"\"\",\"\",d");
  EXPECT_THROW(l[5], EListError);

  StringList v;
  v.SetValues("Key", "1");
  v.SetValues("key", "2");
  EXPECT_EQ(v.Count(), 1);
  EXPECT_EQ(v.Values("KEY"), "2");

  lumbra::test::TempDir dir;
  StringList lines;
  lines.SetText("one\r\ntwo\nthree");
  lines.SaveToFile(dir.File("l.txt"));
  StringList back;
  back.LoadFromFile(dir.File("l.txt"));
  EXPECT_EQ(back.Items(), lines.Items());
  EXPECT_THROW(lines.SaveToFile(dir.File("missing/dir/x.txt")), EFileError);
}

TEST(Variant, ConvertsBetweenKinds) {
  EXPECT_TRUE(Variant().IsNull());
  EXPECT_EQ(Variant("42").AsInt64(), 42);
  EXPECT_EQ(Variant(std::int64_t{1} << 40).AsString(), "1099511627776");
  EXPECT_DOUBLE_EQ(Variant("2.5").AsFloat(), 2.5);
  EXPECT_EQ(Variant(u"ü").AsString(), "ü");
  EXPECT_THROW(Variant("abc").AsInt64(), EConvertError);
  EXPECT_TRUE(Variant(1) == Variant(1.0));
  EXPECT_FALSE(Variant(1) == Variant());
  EXPECT_TRUE(Variant("x") == Variant(u"x"));
}

TEST(Application, HeadlessDefaultNeverBlocksAndIsReplaceable) {
  EXPECT_EQ(Application().MessageDlg("?", mtConfirmation, {mbYes, mbNo}, 0), mrNo);
  EXPECT_EQ(Application().MessageDlg("!", mtWarning, {mbOK}, 0), mrOk);

  struct Recorder : HeadlessApplication {
    std::string shown;
    int MessageDlg(const std::string& Msg, TMsgDlgType, TMsgDlgButtons, int) override {
      shown = Msg;
      return mrYes;
    }
  } recorder;
  ApplicationServices* previous = SetApplication(&recorder);
  EXPECT_EQ(Application().MessageDlg("hello", mtWarning, {mbYes, mbNo}, 0), mrYes);
  EXPECT_EQ(recorder.shown, "hello");
  SetApplication(previous);
  EXPECT_EQ(&Application(), previous);
}

TEST(Application, HeadlessQuestionAnswerIsTheApplicationsChoice) {
  HeadlessApplication& headless = Headless();
  ASSERT_EQ(&Application(), &headless);
  EXPECT_EQ(headless.QuestionAnswer(), mrNo);  // keep what is there unless told otherwise
  headless.SetQuestionAnswer(mrYes);
  EXPECT_EQ(Application().MessageDlg("?", mtWarning, {mbYes, mbNo}, 0), mrYes);
  // Only a question offering both buttons takes it.
  EXPECT_EQ(Application().MessageDlg("?", mtWarning, {mbNo, mbCancel}, 0), mrNo);
  EXPECT_EQ(Application().MessageDlg("!", mtWarning, {mbOK}, 0), mrOk);
  headless.SetQuestionAnswer(mrCancel);  // not an answer to a yes/no question: No
  EXPECT_EQ(Application().MessageDlg("?", mtWarning, {mbYes, mbNo}, 0), mrNo);
}

TEST(PodVector, KeepsItsValuesAcrossEveryKindOfGrowth) {
  // Small blocks come from the heap, large ones are mapped pages that move
  // when they grow: the values must survive each change of kind and size.
  TPodVector<std::int64_t> v;
  for (std::int64_t i = 0; i < 100000; ++i) v.push_back(i * 3);
  ASSERT_EQ(v.size(), 100000u);
  v.resize(200000, -1);  // grows exactly, filling the new part
  EXPECT_EQ(v.capacity(), 200000u);
  EXPECT_EQ(v[99999], 99999 * 3);
  EXPECT_EQ(v[100000], -1);
  EXPECT_EQ(v[199999], -1);
  v.resize(10);
  v.shrink_to_fit();  // back to a heap block
  EXPECT_EQ(v.capacity(), 10u);
  for (std::int64_t i = 0; i < 10; ++i) EXPECT_EQ(v[static_cast<std::size_t>(i)], i * 3);
  v.push_back(v[0]);  // an element of its own full block
  EXPECT_EQ(v[10], 0);
  v.clear();
  v.shrink_to_fit();
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(v.data(), nullptr);
}

TEST(PodVector, ResizeZeroedGivesZeroElementsWhateverTheBlockHeldBefore) {
  // The new elements must read zero whether the block grows in the heap, moves
  // to mapped pages, grows its mapping, or only takes back room it had (whose
  // bytes, and those of a mapping shrunk before, still hold old values).
  struct Case {
    const char* Name;
    std::size_t Filled;  // elements written with a non-zero value first
    std::size_t KeptAs;  // then the size is set back to this (capacity kept)
    bool Shrink;         // and the block is shrunk to it
    std::size_t Grown;   // then resize_zeroed to this
  };
  const Case cases[] = {
      {"within the capacity", 1000, 10, false, 900},
      {"in the heap", 1000, 1000, false, 3000},
      {"from the heap to mapped pages", 1000, 500, false, 100000},
      {"a mapping that grows", 100000, 60000, false, 250000},
      {"a mapping shrunk, then grown", 100000, 40001, true, 250000},
      {"a mapping back to the heap, then grown", 100000, 1001, true, 70000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPodVector<std::int64_t> v;
    for (std::size_t i = 0; i < c.Filled; ++i) v.push_back(static_cast<std::int64_t>(i) + 1);
    v.resize(c.KeptAs);
    if (c.Shrink) v.shrink_to_fit();
    v.resize_zeroed(c.Grown);
    ASSERT_EQ(v.size(), c.Grown);
    for (std::size_t i = 0; i < c.KeptAs; ++i) ASSERT_EQ(v[i], static_cast<std::int64_t>(i) + 1) << i;
    for (std::size_t i = c.KeptAs; i < c.Grown; ++i) ASSERT_EQ(v[i], 0) << i;
  }
}

TEST(BlockArena, HandsOutAlignedBlocksThatKeepTheirBytes) {
  for (const bool chunked : {true, false}) {
    SCOPED_TRACE(chunked ? "chunked" : "one allocation per block");
    TBlockArena arena(chunked);
    for (int round = 0; round < 2; ++round) {  // and again after Clear
      std::vector<std::pair<unsigned char*, std::size_t>> blocks;
      // Small blocks over several chunks, one larger than any chunk, then
      // enough to reach the largest chunks (whole huge pages, mapped on
      // their boundary) and blocks of exactly such sizes.
      for (std::size_t k = 0; k < 3000; ++k) blocks.push_back({nullptr, 1 + k % 300});
      blocks.push_back({nullptr, 5u << 20});
      for (std::size_t k = 0; k < 5000; ++k) blocks.push_back({nullptr, 4000});
      blocks.push_back({nullptr, 4u << 20});
      blocks.push_back({nullptr, 6u << 20});
      for (std::size_t k = 0; k < 100; ++k) blocks.push_back({nullptr, 40000});
      for (std::size_t k = 0; k < blocks.size(); ++k) {
        auto* p = static_cast<unsigned char*>(arena.Allocate(blocks[k].second));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        std::memset(p, static_cast<int>(k & 0xFF), blocks[k].second);
        blocks[k].first = p;
      }
      for (std::size_t k = 0; k < blocks.size(); ++k) {
        const auto [p, n] = blocks[k];
        ASSERT_EQ(p[0], k & 0xFF);
        ASSERT_EQ(p[n - 1], k & 0xFF);
      }
      arena.Clear();
    }
  }
}

TEST(DateTime, NowIsTheLocalTimeAcrossCalls) {
  // Now keeps the calendar fields of the current second; whatever it keeps
  // must be the local time of the system clock, call after call.
  for (int k = 0; k < 3; ++k) {
    const TDateTime now = Now();
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    const TDateTime expected = EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
                               EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, 0);
    EXPECT_NEAR(now, expected, 2.0 / 86400);
    EXPECT_LE(now, Now());
  }
}
