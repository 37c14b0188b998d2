// Locate and lookup over a dataset's records, their moves over the matches,
// the narrowed scan beside the full one, lookup fields filled from another
// dataset, calculated fields, the find-record navigation and the smart
// refreshes. What the dataset finds is checked against SQLite's own answer
// on the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/query/LumbraFieldFilters.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "platform/Locale.h"
#include "platform/db/FieldClasses.h"
#include "platform/db/Fields.h"
#include "platform/db/MemDataSet.h"
#include "support/Raised.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

using namespace lumbra;
using platform::loCaseInsensitive;
using platform::loPartialKey;
using platform::TLocateOptions;
using platform::Variant;

namespace {

class LocateTest : public ::testing::Test {
 protected:
  LocateTest() {
    db.SetName("Db");
    ds.SetName("Ds");
    ds.SetFDatabase(&db);
    platform::SetCollationLocale("en");
  }
  ~LocateTest() override { platform::SetCollationLocale(""); }
  void SetUp() override {
    file = test::MakeDatabaseFile(
        dir.File("l.lb3"),
        "CREATE TABLE people(ID integer, Last string, First string, Age integer, City string, Note memo);"
        "INSERT INTO people VALUES"
        " (1, 'Smith', 'Ann', 30, 'Paris', 'first note'),"
        " (2, 'Jones', 'Ann', 5, 'Lyon', NULL),"
        " (3, 'Smith', 'Bob', 15, 'Paris', 'third'),"
        " (4, 'O''Brien', 'Cy', 50, 'Paris', ''),"
        " (5, 'From here', 'Dee', -5, 'Nice', NULL),"
        " (6, 'Smithers', 'Eve', 5, 'Paris', NULL),"
        " (7, 'Brown', 'Fay', 40, 'Rome', NULL),"
        " (8, 'smith', 'Gus', 7, NULL, NULL);"
        "CREATE TABLE orders(oid integer, CustId integer, CustLast string, Qty integer);"
        "INSERT INTO orders VALUES (100, 3, 'Smith', 1), (101, 9, 'Nobody', 2), (102, NULL, 'Brown', 3),"
        " (103, 7, 'smith', 4), (104, 1, NULL, 5);");
    db.DatatypeOptions().SetFUnicodeEncoding(ueUTF8);
    db.SetFDatabase(file);
    db.Open();
    ASSERT_TRUE(db.Connected()) << db.DatabaseError().LastErrorMsg();
    ds.SetFDatasetName("people");
    ds.Open();
    ASSERT_TRUE(ds.Active());
  }
  void TearDown() override {
    ds.Close();
    db.Close();
  }
  int Id() { return ds.FieldByName("ID")->AsInteger(); }
  // The ids of every locate match, from LocateFirst on.
  std::vector<int> Matches(TLumbraDataset& D) {
    std::vector<int> ids;
    for (bool ok = D.LocateFirst(); ok; ok = D.LocateNext()) ids.push_back(D.FieldByName("ID")->AsInteger());
    return ids;
  }

  test::TempDir dir;
  std::string file;
  TLumbraDatabase db;
  TLumbraDataset ds;
};

using Ids = std::vector<int>;

void OpenOrSay(TLumbraDataset& D) {
  try {
    D.Open();
  } catch (const platform::EDatabaseError& e) {
    ADD_FAILURE() << e.what() << " (" << e.Reason << ")";
  }
}

}  // namespace

TEST_F(LocateTest, LocateByKeyFieldsAndValues) {
  struct Case {
    const char* Keys;
    Variant Values;
    TLocateOptions Options;
    int Expected;  // 0: not found
  };
  const Case cases[] = {
      {"Last", "smith", {loCaseInsensitive}, 1},
      {"Last", "smith", {}, 8},  // case-sensitive: only the lower-case name
      {"Last", "SMITH", {}, 0},
      {"Last", "mit", {loPartialKey}, 1},  // a contains test
      {"Last", "mit", {}, 0},
      {"Last", "MIT", {loPartialKey, loCaseInsensitive}, 1},
      {"Last", "ers", {loPartialKey}, 6},
      {"Age", 5, {loPartialKey}, 2},  // numbers compare exactly: not 15 nor 50
      {"Age", 51, {}, 0},
      {"Last;First", Variant::VarArrayOf({"Smith", "Bob"}), {}, 3},  // both must match
      {"Last;First", Variant::VarArrayOf({"Smith", "Eve"}), {}, 0},
      {"[Last];\"First\"", Variant::VarArrayOf({"Jones", "Ann"}), {}, 2},
      // Values the filter-text grammar could not carry are compared as given.
      {"Age", -5, {}, 5},
      {"Last", "O'Brien", {}, 4},
      {"Last", "From here", {}, 5},
      {"Last", "Sm*", {}, 0},      // a star is no wildcard in a key
      {"City", Variant(), {}, 8},  // Null finds null values
  };
  for (const Case& c : cases) {
    ds.First();
    const bool found = ds.Locate(c.Keys, c.Values, c.Options);
    EXPECT_EQ(found, c.Expected != 0) << c.Keys << " " << (c.Values.IsArray() ? "[..]" : c.Values.AsString());
    EXPECT_EQ(Id(), found ? c.Expected : 1) << c.Keys;
  }
  EXPECT_EQ(ds.LocateFilters().FilterText(), "City NULL");
  ds.Locate("Last", "mit", {loPartialKey});
  EXPECT_EQ(ds.LocateFilters().FilterText(), "Last= \"*mit*\"");
  EXPECT_THROW(ds.Locate("Last;First", "Smith", {}), platform::EDatabaseError);  // one value for two keys
  EXPECT_THROW(ds.Locate("Nope", 1, {}), platform::EDatabaseError);
  ds.SetRecNo(4);
  EXPECT_FALSE(ds.Locate("", 1, {}));  // no key field: nothing to find
  EXPECT_EQ(ds.LocateFilters().FilterText(), "");
  EXPECT_EQ(ds.RecNo(), 4);
}

TEST_F(LocateTest, NothingFoundLeavesTheCursor) {
  ds.SetRecNo(3);
  int scrolls = 0;
  ds.AfterScroll = [&](platform::TDataSet&) { ++scrolls; };
  EXPECT_FALSE(ds.Locate("Last", "Nobody", {}));
  EXPECT_FALSE(ds.Locate("Age > 100", {}));
  EXPECT_EQ(ds.RecNo(), 3);
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(ds.LocateMoveState(), platform::grError);
  EXPECT_TRUE(ds.Locate("ID", 7, {}));
  EXPECT_EQ(ds.RecNo(), 7);
  EXPECT_EQ(scrolls, 1);
}

TEST_F(LocateTest, MovesOverTheMatches) {
  ASSERT_TRUE(ds.Locate("City", "Paris", {}));
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(ds.LocateMoveState(), platform::grBOF);
  EXPECT_TRUE(ds.LocatePrior());  // on the first match: stays
  EXPECT_EQ(Id(), 1);
  EXPECT_TRUE(ds.LocateNext());
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(ds.LocateMoveState(), platform::grOK);
  EXPECT_TRUE(ds.LocateLast());
  EXPECT_EQ(Id(), 6);
  EXPECT_EQ(ds.LocateMoveState(), platform::grEOF);
  EXPECT_FALSE(ds.LocateNext());  // past the last: fails and stays
  EXPECT_EQ(Id(), 6);
  EXPECT_TRUE(ds.LocatePrior());  // back from past the end: the last match
  EXPECT_EQ(Id(), 6);
  EXPECT_TRUE(ds.LocatePrior());
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(Matches(ds), (Ids{1, 3, 4, 6}));
  // What SQLite holds.
  test::SqliteFile f(file);
  EXPECT_EQ(f.Column("SELECT ID FROM people WHERE City = 'Paris' ORDER BY rowid"),
            (std::vector<std::string>{"1", "3", "4", "6"}));
}

TEST_F(LocateTest, LocateByConditionText) {
  EXPECT_TRUE(ds.Locate("Age > 10; City = Paris", {}));
  EXPECT_EQ(Matches(ds), (Ids{1, 3, 4}));
  // The same text with other options takes them.
  EXPECT_FALSE(ds.Locate("Last = SMITHERS", {}));
  EXPECT_TRUE(ds.Locate("Last = SMITHERS", {loCaseInsensitive}));
  EXPECT_EQ(Id(), 6);
  EXPECT_FALSE(ds.Locate("Last = SMITHERS", {}));
  // Key values repeated with other options too.
  EXPECT_FALSE(ds.Locate("Last", "SMITHERS", {}));
  EXPECT_TRUE(ds.Locate("Last", "SMITHERS", {loCaseInsensitive}));
  EXPECT_EQ(test::RaisedBy([&] { ds.Locate("Nope = 1", {}); }),
            "Ds: TLumbraDataset.ParseFilterText : Syntax error found while parsing filter text.");
}

// The narrowed scan (an indexed integer field) finds the same records as
// the full scan, and both what SQLite finds.
TEST_F(LocateTest, NarrowedLocateFindsWhatTheFullScanFinds) {
  {
    test::SqliteFile f(file);
    std::mt19937 random(7);
    std::string sql = "CREATE TABLE nums(id integer, n integer, s string); INSERT INTO nums VALUES ";
    for (int i = 1; i <= 400; ++i) {
      // Every tenth row holds 3: a run of equal values over several blocks of
      // the index's search.
      const int n = i % 10 == 0 ? 3 : static_cast<int>(random() % 61) - 30;
      sql += (i > 1 ? ", (" : "(") + std::to_string(i) + ", " + (i % 37 == 0 ? "NULL" : std::to_string(n)) + ", 'w" +
             std::to_string(random() % 50) + "')";
    }
    f.Exec(sql);
  }
  db.RefreshDefinitions();
  TLumbraDataset narrowed, full;
  for (TLumbraDataset* d : {&narrowed, &full}) {
    d->SetFDatabase(&db);
    d->SetFDatasetName("nums");
  }
  narrowed.SetIndexedBy("n");
  narrowed.SetIndexed(true);
  full.SetIndexed(false);
  for (const bool sorted : {false, true}) {
    for (TLumbraDataset* d : {&narrowed, &full}) {
      d->Close();
      d->SetSortedBy(sorted ? "s DESC" : "");  // the visible list in another order than the index
      d->SetSorted(sorted);
      d->Open();
    }
    test::SqliteFile f(file);
    for (int key = -32; key <= 32; ++key) {
      const bool a = narrowed.Locate("n", key, {});
      EXPECT_TRUE(narrowed.LocateFilters().CanDoBinaryScan());
      const bool b = full.Locate("n", key, {});
      EXPECT_FALSE(full.LocateFilters().CanDoBinaryScan());
      ASSERT_EQ(a, b) << key;
      const Ids found = Matches(narrowed);
      EXPECT_EQ(found, Matches(full)) << key;
      // SQLite's rows of the key, in the dataset's order of them.
      std::vector<std::string> expected =
          f.Column("SELECT id FROM nums WHERE n = " + std::to_string(key) + (sorted ? "" : " ORDER BY rowid"));
      std::vector<std::string> got;
      for (const int id : found) got.push_back(std::to_string(id));
      if (sorted) {
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
      }
      EXPECT_EQ(got, expected) << key;
      // Ranges from the key (a condition text holds no negative number).
      if (key < 0) continue;
      for (const char* op : {" > ", " >= ", " < ", " <= "}) {
        const std::string condition = "n" + std::string(op) + std::to_string(key);
        ASSERT_EQ(narrowed.Locate(condition, {}), full.Locate(condition, {})) << condition;
        EXPECT_EQ(Matches(narrowed), Matches(full)) << condition;
      }
    }
  }
  // After an edit the narrowed scan sees the new value, not the old one.
  ASSERT_TRUE(narrowed.Locate("id", 5, {}));
  const int old = narrowed.FieldByName("n")->AsInteger();
  narrowed.Edit();
  narrowed.FieldByName("n")->SetAsInteger(777);
  narrowed.Post();
  ASSERT_TRUE(narrowed.Locate("n", 777, {}));
  EXPECT_TRUE(narrowed.LocateFilters().CanDoBinaryScan());
  EXPECT_EQ(narrowed.FieldByName("id")->AsInteger(), 5);
  EXPECT_EQ(Matches(narrowed), (Ids{5}));
  if (narrowed.Locate("n", old, {})) {
    const Ids left = Matches(narrowed);
    EXPECT_EQ(std::count(left.begin(), left.end(), 5), 0);
  }
  // A deleted and an appended record: the index is made again and the
  // narrowed scan still finds what the full one finds.
  ASSERT_TRUE(narrowed.Locate("id", 20, {}));
  narrowed.Delete();
  narrowed.Append();
  narrowed.FieldByName("id")->SetAsInteger(401);
  narrowed.FieldByName("n")->SetAsInteger(-31);
  narrowed.Post();
  full.Close();  // the rows of the file now (records of equal sort texts may come in another order)
  full.Open();
  const auto sortedMatches = [&](TLumbraDataset& d) {
    Ids ids = Matches(d);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  for (const int key : {-31, -30, 3, 30, 777}) {
    ASSERT_EQ(narrowed.Locate("n", key, {}), full.Locate("n", key, {})) << key;
    EXPECT_TRUE(narrowed.LocateFilters().CanDoBinaryScan());
    EXPECT_EQ(sortedMatches(narrowed), sortedMatches(full)) << key;
  }
  // The dataset's indexes turned off and on again between two searches: the
  // same search scans every record, then is narrowed again.
  for (const bool indexed : {false, true}) {
    narrowed.SetIndexed(indexed);
    ASSERT_TRUE(narrowed.Locate("n", 777, {}));
    EXPECT_EQ(narrowed.LocateFilters().CanDoBinaryScan(), indexed);
    EXPECT_EQ(Matches(narrowed), (Ids{5}));
  }
  test::SqliteFile f(file);
  EXPECT_EQ(f.Value("SELECT id FROM nums WHERE n = 777"), "5");
  EXPECT_EQ(f.Value("SELECT count(*) FROM nums WHERE id = 20"), "0");
}

// Repeated searches on the same key fields change the values of the
// condition in place: the condition text, the options and a failed value
// follow each call as a fresh search would.
TEST_F(LocateTest, RepeatedLocateOnTheSameKeys) {
  struct Case {
    const char* Keys;
    Variant Values;
    TLocateOptions Options;
    int Expected;  // 0: not found
    const char* Text;
  };
  const Case cases[] = {
      {"ID", 3, {}, 3, "ID= \"3\""},
      {"ID", 7, {}, 7, "ID= \"7\""},
      {"ID", 70, {}, 0, "ID= \"70\""},
      {"ID", "6", {}, 6, "ID= \"6\""},  // a text for the number
      {"ID", 2, {loPartialKey}, 2, "ID= \"2\""},
      {"Age", -5, {}, 5, "Age= \"-5\""},
      {"Last;Age", Variant::VarArrayOf({"Smith", 15}), {}, 3, "Last= \"Smith\"; Age= \"15\""},
      {"Last;Age", Variant::VarArrayOf({"Smith", 5}), {}, 0, "Last= \"Smith\"; Age= \"5\""},
      {"Last;Age", Variant::VarArrayOf({"mit", 5}), {loPartialKey}, 6, "Last= \"*mit*\"; Age= \"5\""},
      {"Last;Age", Variant::VarArrayOf({"SMITH", 7}), {loCaseInsensitive}, 8, "Last= \"SMITH\"; Age= \"7\""},
      {"Last;Age", Variant::VarArrayOf({"SMITH", 7}), {}, 0, "Last= \"SMITH\"; Age= \"7\""},
      {"Last;Age", Variant::VarArrayOf({"Brown", Variant()}), {}, 0, "Last= \"Brown\"; Age NULL"},
      {"Last;Age", Variant::VarArrayOf({"Brown", 40}), {}, 7, "Last= \"Brown\"; Age= \"40\""},
  };
  for (const Case& c : cases) {
    ds.First();
    const bool found = ds.Locate(c.Keys, c.Values, c.Options);
    EXPECT_EQ(found, c.Expected != 0) << c.Text;
    EXPECT_EQ(Id(), found ? c.Expected : 1) << c.Text;
    EXPECT_EQ(ds.LocateFilters().FilterText(), c.Text);
  }
  // A value that fails after the first key changed leaves no half condition.
  EXPECT_ANY_THROW(ds.Locate("Last;Age", Variant::VarArrayOf({"Jones", Variant::VarArrayOf({1, 2})}), {}));
  EXPECT_EQ(ds.LocateFilters().FilterText(), "");
  EXPECT_FALSE(ds.LocateFirst());
  EXPECT_TRUE(ds.Locate("Last;Age", Variant::VarArrayOf({"Jones", 5}), {}));
  EXPECT_EQ(Id(), 2);
  // A failing first value changes nothing: the last condition and its
  // matches stay.
  EXPECT_ANY_THROW(ds.Locate("Last;Age", Variant::VarArrayOf({Variant::VarArrayOf({1}), 5}), {}));
  EXPECT_EQ(ds.LocateFilters().FilterText(), "Last= \"Jones\"; Age= \"5\"");
  EXPECT_TRUE(ds.LocateFirst());
  EXPECT_EQ(Id(), 2);
}

TEST_F(LocateTest, LookupGivesResultValues) {
  ds.SetRecNo(2);
  const Variant r = ds.Lookup("ID", 7, "Last;City");
  ASSERT_TRUE(r.IsArray());
  ASSERT_EQ(r.ArrayItems().size(), 2u);
  test::SqliteFile f(file);
  const test::SqlRow row = f.Rows("SELECT Last, City FROM people WHERE ID = 7")[0];
  EXPECT_EQ(r.ArrayItems()[0].AsString(), row[0]);
  EXPECT_EQ(r.ArrayItems()[1].AsString(), row[1]);
  EXPECT_TRUE(ds.Lookup("ID", 99, "Last;City").IsNull());
  EXPECT_EQ(ds.Lookup("Age", -5, "First").AsString(), "Dee");
  EXPECT_TRUE(ds.Lookup("ID", 8, "City").IsNull());  // a null value
  EXPECT_EQ(ds.RecNo(), 2);                          // the cursor did not move

  // Up to three matches, then stepped through.
  Variant v = ds.LookupEx("City", "Paris", "Last", 3);
  EXPECT_EQ(v.AsString(), "Smith");
  EXPECT_TRUE(ds.LookupNext(v));
  EXPECT_EQ(v.AsString(), "Smith");
  EXPECT_TRUE(ds.LookupNext(v));
  EXPECT_EQ(v.AsString(), "O'Brien");
  EXPECT_FALSE(ds.LookupNext(v));
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(ds.LookupMoveState(), platform::grError);
  EXPECT_TRUE(ds.LookUpLast(v));
  EXPECT_EQ(v.AsString(), "O'Brien");
  EXPECT_TRUE(ds.LookupPrior(v));
  EXPECT_EQ(v.AsString(), "Smith");
  EXPECT_TRUE(ds.LookupFirst(v));
  EXPECT_EQ(ds.LookupMoveState(), platform::grBOF);

  // A condition text; 0 keeps every match.
  v = ds.LookupEx("Age > 10; City = Paris", "ID;First", 0);
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(v.ArrayItems()[0].AsInt64(), 1);
  EXPECT_EQ(ds.LookupFilters().Results().Count(), 3);
  EXPECT_EQ(ds.LookupFilters().Results().Count(),
            std::stoi(f.Value("SELECT count(*) FROM people WHERE Age > 10 AND City = 'Paris'")));
  // An empty text forgets the lookup.
  EXPECT_TRUE(ds.LookupEx("", "ID", 0).IsNull());
  EXPECT_FALSE(ds.LookupFirst(v));
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(ds.RecNo(), 2);
}

TEST_F(LocateTest, OptionsAreRefusedWhileActive) {
  struct Case {
    std::function<void(bool)> Set;
    std::function<bool()> Get;
    const char* Message;
  };
  const Case cases[] = {
      {[&](bool v) { ds.SetFLookUpCache(v); }, [&] { return ds.LookUpCache(); },
       "Ds: TLumbraDataset.SetFLookUpCache : Cannot set LookUpCache while Dataset is active."},
      {[&](bool v) { ds.SetFLookupDisplayedRecordsOnly(v); }, [&] { return ds.LookUpDisplayedRecordsOnly(); },
       "Ds: TLumbraDataset.SetFLookupDisplayedRecordsOnly : Cannot set this property while Dataset is active."},
      {[&](bool v) { ds.SetFCalcDisplayedRecordsOnly(v); }, [&] { return ds.CalcDisplayedRecordsOnly(); },
       "Ds: TLumbraDataset.SetFCalcDisplayedRecordsOnly : Cannot set this property while Dataset is active."},
  };
  for (const Case& c : cases) {
    ds.Open();
    EXPECT_EQ(test::RaisedBy([&] { c.Set(true); }), c.Message);
    EXPECT_FALSE(c.Get());
    EXPECT_NE(db.DatabaseError().LastErrorMsg().find(c.Message + 4), std::string::npos);  // recorded too
    ds.Close();
    c.Set(true);
    EXPECT_TRUE(c.Get());
  }
  // Turning a "displayed records only" option off sorts in memory again.
  for (const Case& c : {cases[1], cases[2]}) {
    ds.SetSortMode(smSQL);
    c.Set(false);
    EXPECT_EQ(ds.SortMode(), smDirect);
  }
  ds.SetSortMode(smSQL);
  EXPECT_TRUE(ds.LookUpDisplayedRecordsOnly());
  EXPECT_TRUE(ds.CalcDisplayedRecordsOnly());
}

TEST_F(LocateTest, FindRecordNavigatesTheVisibleRecords) {
  ds.SetFilterMode(fmDirect);
  ds.SetFilter("Age > 10");
  ds.SetFiltered(true);
  EXPECT_TRUE(ds.FindFirst());
  EXPECT_EQ(Id(), 1);
  EXPECT_TRUE(ds.FindNext());
  EXPECT_EQ(Id(), 3);
  EXPECT_TRUE(ds.FindLast());
  EXPECT_EQ(Id(), 7);
  EXPECT_FALSE(ds.FindNext());  // no record after the last
  EXPECT_FALSE(ds.Found());
  EXPECT_EQ(Id(), 7);
  EXPECT_TRUE(ds.FindPrior());
  EXPECT_EQ(Id(), 4);
  ds.FindFirst();
  EXPECT_FALSE(ds.FindPrior());
  ds.SetFilter("Age > 100");
  EXPECT_FALSE(ds.FindFirst());
  EXPECT_FALSE(ds.FindLast());
}

TEST_F(LocateTest, LookupFieldsTakeTheirValuesFromAnotherDataset) {
  ds.Close();
  // Persistent fields: the data fields, then the lookup fields.
  TLumbraDataset o;
  o.SetFDatabase(&db);
  o.SetFDatasetName("orders");
  const auto AddData = [&](platform::TField* f, const char* name) {
    f->SetFieldName(name);
    f->SetDataSet(&o);
  };
  AddData(new platform::TIntegerField(&o), "oid");
  AddData(new platform::TIntegerField(&o), "CustId");
  AddData(new platform::TStringField(&o), "CustLast");
  const auto AddLookup = [&](platform::TField* f, const char* name, const char* keys, const char* lookupKeys,
                             const char* result) {
    f->SetFieldName(name);
    f->SetFieldKind(platform::fkLookup);
    f->SetLookupDataSet(&ds);
    f->SetKeyFields(keys);
    f->SetLookupKeyFields(lookupKeys);
    f->SetLookupResultField(result);
    f->SetDataSet(&o);
    return f;
  };
  platform::TField* first = AddLookup(new platform::TStringField(&o), "CustFirst", "CustId", "ID", "First");
  platform::TField* age = AddLookup(new platform::TIntegerField(&o), "CustAge", "CustId", "ID", "Age");
  platform::TField* city = AddLookup(new platform::TStringField(&o), "CustCity", "CustLast", "Last", "City");
  platform::TField* note = AddLookup(new platform::TMemoField(&o), "CustNote", "CustId", "ID", "Note");
  platform::TField* odd = AddLookup(new platform::TStringField(&o), "Odd", "CustId", "ID;Age", "First");

  test::SqliteFile f(file);
  const auto Check = [&] {
    const std::vector<test::SqlRow> expected = f.Rows(
        "SELECT (SELECT First FROM people p WHERE p.ID = o.CustId ORDER BY p.rowid LIMIT 1),"
        " (SELECT Age FROM people p WHERE p.ID = o.CustId ORDER BY p.rowid LIMIT 1),"
        " (SELECT City FROM people p WHERE p.Last = o.CustLast ORDER BY p.rowid LIMIT 1),"
        " (SELECT Note FROM people p WHERE p.ID = o.CustId ORDER BY p.rowid LIMIT 1)"
        " FROM orders o ORDER BY o.rowid");
    ASSERT_EQ(o.RecordCount(), static_cast<int>(expected.size()));
    int row = 0;
    for (o.First(); !o.Eof(); o.Next(), ++row) {
      const auto Text = [](platform::TField* x) { return x->IsNull() ? std::string("<null>") : x->AsString(); };
      EXPECT_EQ(Text(first), expected[row][0]) << row;
      EXPECT_EQ(Text(age), expected[row][1]) << row;
      EXPECT_EQ(Text(city), expected[row][2]) << row;
      EXPECT_TRUE(odd->IsNull());  // key lists of different lengths find nothing
      if (!note) continue;
      // A memo result is copied into this dataset's own cache.
      const platform::TMemoryStream* m =
          o.Recordset().MemoryStreamOf(o.Recordset().FieldValuePtr(o.Recordset().Records(row), note->Tag()));
      EXPECT_EQ(m ? std::string(reinterpret_cast<const char*>(m->Memory()), static_cast<std::size_t>(m->Size()))
                  : std::string("<null>"),
                expected[row][3])
          << row;
    }
  };
  OpenOrSay(o);
  EXPECT_TRUE(ds.Active());  // opened for the lookup
  Check();
  // A posted record gets its lookup values.
  o.First();
  o.Edit();
  o.FieldByName("CustId")->SetAsInteger(6);
  o.Post();
  EXPECT_EQ(first->AsString(), "Eve");
  o.Append();
  o.FieldByName("oid")->SetAsInteger(105);
  o.FieldByName("CustId")->SetAsInteger(2);
  o.FieldByName("CustLast")->SetAsString("Jones");
  o.Post();
  EXPECT_EQ(first->AsString(), "Ann");
  EXPECT_EQ(city->AsString(), "Lyon");
  Check();
  // Narrowed through an index of the lookup dataset: the same values.
  o.Close();
  ds.Close();
  ds.SetIndexedBy("ID;Last");
  ds.SetIndexed(true);
  ds.SetFilterOptions({platform::foNoPartialCompare});
  OpenOrSay(o);
  Check();
  EXPECT_TRUE(ds.LookupFieldsKeyFilters().CanDoBinaryScan());
  EXPECT_TRUE(ds.LookupFieldsKeyFilters().FilterByFieldName("ID")->CanGetValueFromRecordBuffer());
  // Computed for the records shown only.
  o.Close();
  o.SetFLookupDisplayedRecordsOnly(true);
  OpenOrSay(o);
  Check();
  // The lookup cache flag reaches the lookup fields (the framework's cache
  // reads the result values through the fields: no memo result here).
  o.Close();
  delete note;
  note = nullptr;
  o.SetFLookUpCache(true);
  OpenOrSay(o);
  EXPECT_TRUE(first->LookupCache());
  Check();
  o.Close();
}

// A lookup dataset of another kind answers through its own Lookup.
TEST_F(LocateTest, LookupFieldsFromAnotherKindOfDataset) {
  ds.Close();
  platform::testing::MemDataSet names;
  names.FieldDefs().Add("Id", ftInteger);
  names.FieldDefs().Add("Name", ftString);
  names.Rows = {{3, "three"}, {7, "seven"}};
  names.Open();
  TLumbraDataset o;
  o.SetFDatabase(&db);
  o.SetFDatasetName("orders");
  auto* custId = new platform::TIntegerField(&o);
  custId->SetFieldName("CustId");
  custId->SetDataSet(&o);
  auto* name = new platform::TStringField(&o);
  name->SetFieldName("Name");
  name->SetFieldKind(platform::fkLookup);
  name->SetLookupDataSet(&names);
  name->SetKeyFields("CustId");
  name->SetLookupKeyFields("Id");
  name->SetLookupResultField("Name");
  name->SetDataSet(&o);
  OpenOrSay(o);
  std::vector<std::string> got;
  for (o.First(); !o.Eof(); o.Next()) got.push_back(name->IsNull() ? "<null>" : name->AsString());
  EXPECT_EQ(got, (std::vector<std::string>{"three", "<null>", "<null>", "seven", "<null>"}));
  o.Close();
}

TEST_F(LocateTest, CalculatedFieldsAfterAFetchAndAPost) {
  ds.Close();
  TLumbraDataset c;
  c.SetFDatabase(&db);
  c.SetFDatasetName("orders");
  for (const char* name : {"oid", "Qty"}) {
    auto* f = new platform::TIntegerField(&c);
    f->SetFieldName(name);
    f->SetDataSet(&c);
  }
  auto* twice = new platform::TIntegerField(&c);
  twice->SetFieldName("Twice");
  twice->SetFieldKind(platform::fkCalculated);
  twice->SetDataSet(&c);
  std::vector<int> seen;
  c.OnCalcFields = [&](platform::TDataSet& d) {
    seen.push_back(d.FieldByName("oid")->AsInteger());
    twice->SetAsInteger(2 * d.FieldByName("Qty")->AsInteger());
  };
  c.SetAutoCalcFields(false);
  c.Open();
  EXPECT_EQ(seen, (Ids{100, 101, 102, 103, 104}));  // every record, once, at the fetch
  test::SqliteFile f(file);
  const std::vector<std::string> qty = f.Column("SELECT Qty FROM orders ORDER BY rowid");
  int row = 0;
  for (c.First(); !c.Eof(); c.Next(), ++row) EXPECT_EQ(twice->AsInteger(), 2 * std::stoi(qty[row]));
  seen.clear();
  c.Append();
  c.FieldByName("oid")->SetAsInteger(200);
  c.FieldByName("Qty")->SetAsInteger(21);
  EXPECT_TRUE(twice->IsNull());  // not computed while editing (AutoCalcFields off)
  c.Post();
  EXPECT_EQ(seen, (Ids{200}));  // the posted record
  EXPECT_EQ(twice->AsInteger(), 42);
  // Computed for the records shown only.
  c.Close();
  c.SetFCalcDisplayedRecordsOnly(true);
  seen.clear();
  c.Open();
  EXPECT_EQ(seen, (Ids{100}));
  c.Last();
  EXPECT_EQ(twice->AsInteger(), 42);
  EXPECT_EQ(seen.back(), 200);
  c.Close();
}

TEST_F(LocateTest, SmartRefreshesFollowTheRows) {
  ds.SetLocateSmartRefresh(true);
  ds.SetLookUpSmartRefresh(true);
  ASSERT_TRUE(ds.Locate("ID", 6, {}));
  EXPECT_EQ(ds.RecNo(), 6);
  EXPECT_EQ(ds.LookupEx("City", "Paris", "ID", 0).AsInt64(), 1);
  EXPECT_EQ(ds.LookupFilters().Results().Count(), 4);
  db.GetEngine().ExecSQL("DELETE FROM people WHERE ID IN (1, 2);");
  ds.Refresh();
  EXPECT_EQ(Id(), 6);  // the locate ran again
  EXPECT_EQ(ds.RecNo(), 4);
  EXPECT_EQ(ds.LookupFilters().Results().Count(), 3);
  // Without the option the cursor keeps its position.
  ds.SetLocateSmartRefresh(false);
  db.GetEngine().ExecSQL("DELETE FROM people WHERE ID = 3;");
  ds.Refresh();
  EXPECT_EQ(ds.RecNo(), 4);
  EXPECT_EQ(Id(), 7);
}
