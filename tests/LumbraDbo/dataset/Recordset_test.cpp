#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LumbraApi_v3.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraRecordset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/foundation/LumbraDatabaseError.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "support/TempDir.h"

using namespace lumbra;

namespace {

// A dataset stand-in: the slot types of the result, the cache capacity and
// the write mode; no filters, no sorting.
class FakeClient : public TLumbraRecordsetClient {
 public:
  std::vector<TFieldType> Types;
  int Capacity = 100;
  bool Direct = true;
  int Active = -1;

  int DataSlotCount() const override { return static_cast<int>(Types.size()); }
  TFieldType DataSlotType(int i) const override { return Types[i]; }
  int ExtraSlotCount() const override { return 0; }
  TFieldType ExtraSlotType(int) const override { return ftUnknown; }
  int RecordsCacheCapacity() const override { return Capacity; }
  bool DirectPost() const override { return Direct; }
  bool Filtered() const override { return false; }
  void FilterRecords(TLumbraRecordset& r) override { r.RebuildRecordsList(); }
  bool Sorted() const override { return false; }
  void SortRecords(TLumbraRecordset&) override {}
  int ClientActiveRecordIndex() const override { return Active; }
};

class RecordsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.SetName("Db");
    db.GetEngine().OpenDatabase(dir.File("t.lb3"), "");
  }
  void Exec(const std::string& sql) { db.GetEngine().ExecSQL(sql); }

  lumbra::test::TempDir dir;
  TLumbraDatabase db;
};

std::int32_t I32(const std::uint8_t* p) { return TLumbraRecordset::SlotInt32(p); }
double F64(const std::uint8_t* p) {
  double d;
  std::memcpy(&d, p, 8);
  return d;
}
std::int64_t I64(const std::uint8_t* p) {
  std::int64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
std::int16_t I16(const std::uint8_t* p) {
  std::int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

TEST_F(RecordsetTest, LayoutAndFetchInBlocks) {
  Exec("CREATE TABLE t(i INTEGER, s TEXT, f FLOAT)");
  Exec(
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n WHERE x < 250) "
      "INSERT INTO t SELECT x, 'Zoë ' || x, x + 0.5 FROM n");
  Exec("UPDATE t SET s = NULL WHERE i = 7");
  FakeClient client;
  client.Types = {ftInteger, ftString, ftFloat};
  TLumbraRecordset r(&db, &client);
  r.Open("SELECT i, s, f, rowid FROM t", 1);

  ASSERT_TRUE(r.Active());
  EXPECT_EQ(r.FieldValueOffset(0), 15);
  EXPECT_EQ(r.FieldValueOffset(1), 20);
  EXPECT_EQ(r.FieldValueOffset(2), 25);
  EXPECT_EQ(r.RecordSize(), 33);
  ASSERT_EQ(r.RecordsCount(), 250);
  ASSERT_EQ(r.MemoryBlocksCount(), 3);
  const std::uint8_t* last = r.MemoryBlock(2);
  for (int i = 0; i < 100; ++i) EXPECT_EQ((last[i * 33 + 5] & rsFree) != 0, i >= 50) << i;

  std::uint8_t* rec = r.Records(199);
  EXPECT_EQ(TLumbraRecordset::GetRowId(rec, 0), 200);
  EXPECT_EQ(I32(r.FieldValuePtr(rec, 0)), 200);
  EXPECT_EQ(r.GetAnsiString(r.FieldValuePtr(rec, 1)), "Zoë 200");
  EXPECT_EQ(F64(r.FieldValuePtr(rec, 2)), 200.5);
  EXPECT_TRUE(TLumbraRecordset::IsFieldNull(r.FieldValuePtr(r.Records(6), 1)));
  EXPECT_EQ(r.GetFieldValue(6, 1, ftString), platform::Variant());
  EXPECT_EQ(r.GetFieldValue(0, 0, ftInteger), platform::Variant(1));
}

TEST_F(RecordsetTest, EmptyResultsAndFailures) {
  Exec("CREATE TABLE t(a TEXT)");
  FakeClient client;
  client.Types = {ftString};
  TLumbraRecordset r(&db, &client);
  r.Open("SELECT a FROM t", 0);
  EXPECT_TRUE(r.Active());
  EXPECT_EQ(r.RecordsCount(), 0);
  EXPECT_EQ(r.MemoryBlocksCount(), 0);

  r.Open("UPDATE t SET a = 'x'", 0);  // no result columns: quietly inactive
  EXPECT_FALSE(r.Active());

  try {
    r.Open("SELECT nothing FROM nowhere", 0);
    FAIL() << "expected a database error";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to execute SQL query : \r\nSELECT nothing FROM nowhere");
  }
  EXPECT_FALSE(r.Active());
}

TEST_F(RecordsetTest, StepErrorInTheMiddleIsNotAShortResult) {
  Exec("CREATE TABLE t(v INTEGER)");
  Exec("INSERT INTO t VALUES (1), (2), (-9223372036854775808), (4)");
  FakeClient client;
  client.Types = {ftLargeint};
  TLumbraRecordset r(&db, &client);
  try {
    r.Open("SELECT abs(v) FROM t", 0);  // integer overflow on the third row
    FAIL() << "expected a database error";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Unable to execute SQL query"), std::string::npos);
    EXPECT_EQ(e.SqliteCode, 1);
    EXPECT_NE(e.SqliteMessage.find("overflow"), std::string::npos) << e.SqliteMessage;
  }
  EXPECT_FALSE(r.Active());
  EXPECT_EQ(r.RecordsCount(), 0);
}

TEST_F(RecordsetTest, BlobsAndTexts) {
  Exec("CREATE TABLE t(b BLOB, s TEXT)");
  Exec("INSERT INTO t VALUES (x'', ''), (x'00ff10', 'x')");
  FakeClient client;
  client.Types = {ftBlob, ftString};
  TLumbraRecordset r(&db, &client);
  r.Open("SELECT b, s FROM t", 0);
  ASSERT_EQ(r.RecordsCount(), 2);
  EXPECT_TRUE(TLumbraRecordset::IsFieldNull(r.FieldValuePtr(0, 0)));   // zero-length blob: null
  EXPECT_FALSE(TLumbraRecordset::IsFieldNull(r.FieldValuePtr(0, 1)));  // empty text: not null
  const auto* stream = r.GetMemoryStream(r.Records(1), 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Bytes(), (std::vector<std::uint8_t>{0x00, 0xff, 0x10}));
}

TEST_F(RecordsetTest, AppendedRecordsSurviveGrowthAndRebuilds) {
  // Enough records for the record list and the text positions to outgrow
  // their first memory and move; the last block is partly used.
  Exec("CREATE TABLE t(s TEXT)");
  FakeClient client;
  client.Types = {ftString};
  client.Capacity = 1000;
  TLumbraRecordset r(&db, &client);
  r.Open("SELECT s FROM t", 0);
  const int n = 70001;
  for (int k = 0; k < n; ++k) {
    const int i = r.NewRecord();
    r.SetAnsiString(r.FieldValuePtr(r.Records(i), 0), "row " + std::to_string(k));
    r.CommitNewRecord();
  }
  r.ShowAllRecords();  // the unused buffers of the last block are no records
  ASSERT_EQ(r.RecordsCount(), n);
  for (int k : {0, 1, 32767, 32768, 65535, 70000})
    EXPECT_EQ(r.GetAnsiString(r.FieldValuePtr(r.Records(k), 0)), "row " + std::to_string(k));
}

TEST_F(RecordsetTest, TextsOfEverySizeKeepTheirBytes) {
  // The pool's blocks start small and grow; a text that is larger than the
  // current block, or than any block, must still get room of its own.
  Exec("CREATE TABLE t(s TEXT)");
  FakeClient client;
  client.Types = {ftString};
  TLumbraRecordset r(&db, &client);
  r.Open("SELECT s FROM t", 0);
  std::vector<std::string> texts;
  for (std::size_t size : {3u, 5000u, 60000u, 70000u, 10u, 300000u, 65536u, 1u})
    texts.push_back(std::string(size, static_cast<char>('a' + texts.size())));
  for (const std::string& text : texts) {
    const int i = r.NewRecord();
    r.SetAnsiString(r.FieldValuePtr(r.Records(i), 0), text);
    r.CommitNewRecord();
  }
  for (std::size_t k = 0; k < texts.size(); ++k)
    EXPECT_EQ(r.GetAnsiString(r.FieldValuePtr(r.Records(static_cast<int>(k)), 0)), texts[k]) << k;
}

// Deleting and adding in both write modes: deleted records leave the list at
// once and new ones follow the kept ones. Written at once (direct), a deleted
// record's buffer may serve a new one; postponed, it keeps its values for the
// DELETE to come.
class RecordsetWriteModeTest : public RecordsetTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RecordsetWriteModeTest, DeleteThenInsert) {
  const bool direct = GetParam();
  Exec("CREATE TABLE t(s TEXT)");
  Exec("INSERT INTO t VALUES ('a'), ('b'), ('c'), ('d')");
  FakeClient client;
  client.Types = {ftString};
  client.Direct = direct;
  TLumbraRecordset r(&db, &client);
  r.Open("SELECT s FROM t", 0);
  std::uint8_t* keptA = r.Records(0);
  std::uint8_t* b = r.Records(1);
  std::uint8_t* c = r.Records(2);
  std::uint8_t* keptD = r.Records(3);
  r.DeleteRecord(1);
  r.DeleteRecord(1);
  ASSERT_EQ(r.RecordsCount(), 2);
  if (!direct) {
    r.ShowAllRecords();
    EXPECT_EQ(r.RecordsCount(), 2);                          // hidden until applied
    EXPECT_EQ(r.GetAnsiString(r.FieldValuePtr(b, 0)), "b");  // values kept for the DELETE to come
    EXPECT_EQ(r.GetAnsiString(r.FieldValuePtr(c, 0)), "c");
  }

  std::vector<std::uint8_t*> added;
  for (const char* text : {"x", "y", "z"}) {
    const int i = r.NewRecord();
    r.SetAnsiString(r.FieldValuePtr(r.Records(i), 0), text);
    r.CommitNewRecord();
    added.push_back(r.Records(i));
  }
  ASSERT_EQ(r.RecordsCount(), 5);
  EXPECT_NE(added[0], added[1]);
  EXPECT_NE(added[1], added[2]);
  EXPECT_NE(added[0], added[2]);
  const std::vector<std::string> expected = {"a", "d", "x", "y", "z"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.GetAnsiString(r.FieldValuePtr(r.Records(i), 0)), expected[i]);
  EXPECT_EQ(r.Records(0), keptA);
  EXPECT_EQ(r.Records(1), keptD);
  EXPECT_TRUE(TLumbraRecordset::HasRecordState(r.Records(4), rsInserted, true));
  if (!direct) {  // the deleted records' buffers served no new record
    for (std::uint8_t* p : added) {
      EXPECT_NE(p, b);
      EXPECT_NE(p, c);
    }
    EXPECT_EQ(r.GetAnsiString(r.FieldValuePtr(b, 0)), "b");
    EXPECT_EQ(r.GetAnsiString(r.FieldValuePtr(c, 0)), "c");
  }

  // A new record that is never committed stays out of every rebuild.
  r.NewRecord();
  r.ShowAllRecords();
  EXPECT_EQ(r.RecordsCount(), 5);
}

INSTANTIATE_TEST_SUITE_P(WriteModes, RecordsetWriteModeTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& Mode) {
                           return Mode.param ? "Direct" : "Postponed";
                         });

TEST_F(RecordsetTest, EditCancelRestoresTheText) {
  Exec("CREATE TABLE t(s TEXT)");
  Exec("INSERT INTO t VALUES ('before')");
  FakeClient client;
  client.Types = {ftString};
  TLumbraRecordset r(&db, &client);
  r.Open("SELECT s FROM t", 0);
  client.Active = 0;
  r.SaveActiveRecord();
  r.SetAnsiString(r.FieldValuePtr(0, 0), "after");
  EXPECT_EQ(r.GetAnsiString(r.FieldValuePtr(0, 0)), "after");
  r.RestoreActiveRecord();
  EXPECT_EQ(r.GetAnsiString(r.FieldValuePtr(0, 0)), "before");
  r.ClearActiveRecordOldValues();
  EXPECT_EQ(r.GetAnsiString(r.FieldValuePtr(0, 0)), "before");
}

TEST_F(RecordsetTest, WithoutADatasetEveryValueIsText) {
  Exec("CREATE TABLE t(a INTEGER, b TEXT)");
  Exec("INSERT INTO t VALUES (1, NULL)");
  TLumbraRecordset r(&db);
  r.Open("SELECT a, b FROM t", 0);
  ASSERT_EQ(r.RecordsCount(), 1);
  EXPECT_EQ(r.GetFieldAsText(0, 0), "1");
  EXPECT_EQ(r.GetFieldAsText(0, 1), "");
  const int i = r.AppendRecord();
  r.SetFieldAsText(i, 0, "synthetic");
  EXPECT_EQ(r.RecordsCount(), 2);
  EXPECT_EQ(r.GetFieldAsText(i, 0), "synthetic");
  EXPECT_EQ(r.GetFieldAsText(i, 1), "");
}

TEST_F(RecordsetTest, ReadersFollowTheStorageOptions) {
  const std::int32_t day = static_cast<std::int32_t>(platform::EncodeDate(2024, 1, 31)) + platform::DateDelta;
  const double ts = static_cast<double>(day) * 86400000.0 + 3723000;  // 01:02:03
  struct Case {
    const char* name;
    TFieldType type;
    const char* stored;  // SQL literal
    std::function<void(TLumbraDatabaseDataTypeOptions&)> configure;
    std::function<void(const std::uint8_t*)> check;
  } cases[] = {
      {"bool int", ftBoolean, "7", [](auto& o) { o.SetBooleanStorage(asInteger); },
       [](const std::uint8_t* v) { EXPECT_EQ(I16(v), -1); }},
      {"bool text", ftBoolean, "'Yes'",
       [](auto& o) {
         o.SetBooleanStorage(asText);
         o.SetFBooleanFormat("Yes-No");
       },
       [](const std::uint8_t* v) { EXPECT_EQ(I16(v), -1); }},
      {"date int", ftDate, "739000", [](auto& o) { o.SetDateStorage(asInteger); },
       [](const std::uint8_t* v) { EXPECT_EQ(I32(v), 739000); }},
      {"date text", ftDate, "'2024-01-31'", [](auto& o) { o.SetDateStorage(asText); },
       [day](const std::uint8_t* v) { EXPECT_EQ(I32(v), day); }},
      {"time text", ftTime, "'01:02:03'", [](auto& o) { o.SetTimeStorage(asText); },
       [](const std::uint8_t* v) { EXPECT_EQ(I32(v), 3723000); }},
      {"datetime float", ftDateTime, "12345.0", [](auto& o) { o.SetDateTimeStorage(dtsDateTime); },
       [](const std::uint8_t* v) { EXPECT_EQ(F64(v), 12345.0); }},
      {"datetime julian", ftDateTime, "2460340.54309028", [](auto& o) { o.SetDateTimeStorage(dtsJulian); },
       [ts](const std::uint8_t* v) { EXPECT_NEAR(F64(v), ts, 1.0); }},
      {"datetime text", ftDateTime, "'2024-01-31 01:02:03.000'", [](auto& o) { o.SetDateTimeStorage(dtsText); },
       [ts](const std::uint8_t* v) { EXPECT_EQ(F64(v), ts); }},
      {"datetime unix", ftDateTime, "1706662923", [](auto& o) { o.SetDateTimeStorage(dtsUnix); },
       [ts](const std::uint8_t* v) { EXPECT_EQ(F64(v), ts); }},
      {"datetime mac", ftDateTime, "3789507723", [](auto& o) { o.SetDateTimeStorage(dtsMac); },
       [ts](const std::uint8_t* v) { EXPECT_EQ(F64(v), ts); }},
      {"bcd", ftBCD, "1234567", [](auto&) {}, [](const std::uint8_t* v) { EXPECT_EQ(I64(v), 1234567); }},
      {"wide", ftWideString, "'ü€'", [](auto&) {}, [](const std::uint8_t*) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.configure(db.DatatypeOptions());
    FakeClient client;
    client.Types = {c.type};
    TLumbraRecordset r(&db, &client);
    r.Open(std::string("SELECT ") + c.stored, 0);
    ASSERT_EQ(r.RecordsCount(), 1);
    c.check(r.FieldValuePtr(0, 0));
    if (c.type == ftWideString) {
      EXPECT_EQ(r.GetWideString(r.FieldValuePtr(0, 0)), u"ü€");
    }
  }
}

TEST_F(RecordsetTest, NumberFieldsReadEveryStorageClassAsSQLiteReturnsIt) {
  // A number field takes an integer or a real as SQLite gives it, a text or
  // blob only when it is a number as a whole (SQLite's own reading of it),
  // and keeps anything else null; a real that an integer field cannot hold
  // is refused. Each value sits among others, so that the type read for
  // one column is never another's.
  enum Expect { kValue, kNull, kDoesNotFit };
  struct Case {
    const char* stored;  // SQL literal
    TFieldType type;
    Expect expect;
  } cases[] = {
      {"7", ftInteger, kValue},
      {"-2147483648", ftInteger, kValue},
      {"2.0", ftInteger, kValue},
      {"2.5", ftInteger, kDoesNotFit},
      {"' 12 '", ftInteger, kValue},
      {"'12abc'", ftInteger, kNull},
      {"'abc'", ftInteger, kNull},
      {"''", ftInteger, kNull},
      {"x'3132'", ftInteger, kValue},
      {"NULL", ftInteger, kNull},
      {"0", ftInteger, kValue},
      {"9223372036854775807", ftLargeint, kValue},
      {"-9.0e18", ftLargeint, kValue},
      {"-9.5e18", ftLargeint, kDoesNotFit},
      {"1e19", ftLargeint, kDoesNotFit},
      {"'-4e3'", ftLargeint, kValue},
      {"-32768", ftSmallint, kValue},
      {"40000", ftSmallint, kDoesNotFit},
      {"0.1", ftFloat, kValue},
      {"-3", ftFloat, kValue},
      {"1e308", ftFloat, kValue},
      {"' 1.5e2 '", ftFloat, kValue},
      {"'1.5x'", ftFloat, kNull},
      {"x'2e35'", ftFloat, kValue},
      {"NULL", ftFloat, kNull},
      {"0.0", ftFloat, kValue},
      {"9007199254740993", ftFloat, kValue},
  };
  for (const Case& c : cases) {
    const std::string sql = std::string("SELECT 11, ") + c.stored + ", 'tail', 2.5";
    SCOPED_TRACE(sql);
    FakeClient client;
    client.Types = {ftInteger, c.type, ftString, ftFloat};
    TLumbraRecordset r(&db, &client);
    if (c.expect == kDoesNotFit) {
      EXPECT_THROW(r.Open(sql, 0), ELumbraValueDoesNotFit);
      EXPECT_FALSE(r.Active());
      continue;
    }
    r.Open(sql, 0);
    ASSERT_EQ(r.RecordsCount(), 1);
    const std::uint8_t* v = r.FieldValuePtr(0, 1);
    ASSERT_EQ(TLumbraRecordset::IsFieldNull(v), c.expect == kNull);
    // The neighbours keep their own values.
    EXPECT_EQ(I32(r.FieldValuePtr(0, 0)), 11);
    EXPECT_EQ(r.GetAnsiString(r.FieldValuePtr(0, 2)), "tail");
    EXPECT_EQ(F64(r.FieldValuePtr(0, 3)), 2.5);
    if (c.expect == kNull) continue;
    // SQLite's own number for the value.
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(lumbra::sqlite3_prepare_v2(db.GetEngine().ConnectionHandle(), sql.c_str(), -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(lumbra::sqlite3_step(s), SQLITE_ROW);
    const std::int64_t i = lumbra::sqlite3_column_int64(s, 1);
    const double d = lumbra::sqlite3_column_double(s, 1);
    lumbra::sqlite3_finalize(s);
    switch (c.type) {
      case ftInteger:
      case ftSmallint:
        EXPECT_EQ(I32(v), i);
        break;
      case ftLargeint:
        EXPECT_EQ(I64(v), i);
        break;
      default:
        EXPECT_EQ(F64(v), d);
    }
  }
}

TEST(TextPool, TextsKeepTheirBytesAndTheirPlaceAcrossSizes) {
  // Sizes on both sides of the short and the long head, in both pools; each
  // text is replaced by a shorter one and then by one as long as the first
  // (both in its place), then by a longer one (moved). Other texts around
  // it never change.
  for (std::size_t align : {1u, 2u}) {
    TLumbraTextPool pool(align);
    const std::vector<std::size_t> sizes = {0, 1, 2, 253, 254, 255, 256, 4094, 65537, 70000, 300000};
    std::vector<std::string> expected;
    auto text = [](std::size_t n, char c) {
      std::string t(n, c);
      if (n > 1) t[n / 2] = '\0';  // a zero byte is part of the value
      return t;
    };
    for (std::size_t n : sizes) {
      expected.push_back(text(n, static_cast<char>('a' + expected.size())));
      ASSERT_EQ(pool.Add(expected.back().data(), n), static_cast<int>(expected.size()) - 1);
    }
    auto check = [&] {
      for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(pool.Size(static_cast<int>(k)), expected[k].size()) << align << " " << k;
        ASSERT_EQ(std::string(pool.Data(static_cast<int>(k)), pool.Size(static_cast<int>(k))), expected[k]);
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(pool.Data(static_cast<int>(k))) % align, 0u);
      }
    };
    check();
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      const int p = static_cast<int>(k);
      const char* place = pool.Data(p);
      const std::size_t n = sizes[k];
      for (std::size_t m : {n / 3, std::size_t{0}, n}) {
        expected[k] = text(m, 'x');
        pool.Set(p, expected[k].data(), m);
        EXPECT_EQ(pool.Data(p), place) << align << " " << n << " -> " << m;
        check();
      }
      expected[k] = text(n + 1, 'y');
      pool.Set(p, expected[k].data(), n + 1);
      check();
      // A text set from its own bytes.
      expected[k] = expected[k].substr(1);
      pool.Set(p, pool.Data(p) + 1, n);
      check();
    }
    pool.Clear();
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_EQ(pool.Add("again", 5), 0);
    EXPECT_EQ(std::string(pool.Data(0), pool.Size(0)), "again");
  }
}

TEST_F(RecordsetTest, PassesOverTheBlocksSeeBuffersNotHandedOutAsFree) {
  // The write mode that posts later walks every buffer of every block and
  // writes what is not free: a buffer of the last block not handed out yet
  // must read as free, after a fetch and after appends alike.
  Exec("CREATE TABLE t(s TEXT)");
  Exec("INSERT INTO t VALUES ('a'), ('b'), ('c')");
  FakeClient client;
  client.Types = {ftString};
  client.Capacity = 10;
  TLumbraRecordset r(&db, &client);
  r.Open("SELECT s FROM t", 0);
  auto freeBuffers = [&] {
    std::vector<int> states;  // per buffer: 1 free, 0 live
    for (int b = 0; b < r.MemoryBlocksCount(); ++b) {
      const std::uint8_t* p = r.MemoryBlock(b);
      for (int i = 0; i < r.RecordMemoryBlocCapacity(); ++i, p += r.RecordSize())
        states.push_back(TLumbraRecordset::HasRecordState(p, rsFree, true) ? 1 : 0);
    }
    return states;
  };
  std::vector<int> expected(10, 1);
  for (int i = 0; i < 3; ++i) expected[i] = 0;
  EXPECT_EQ(freeBuffers(), expected);
  for (int k = 0; k < 9; ++k) {  // into a second block
    const int i = r.NewRecord();
    r.SetAnsiString(r.FieldValuePtr(r.Records(i), 0), "new");
    r.CommitNewRecord();
  }
  r.NewRecord();  // handed out, never committed: free
  expected.assign(20, 1);
  for (int i = 0; i < 12; ++i) expected[i] = 0;
  EXPECT_EQ(freeBuffers(), expected);
  r.ShowAllRecords();
  EXPECT_EQ(r.RecordsCount(), 12);
}
