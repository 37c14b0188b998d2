// Filters: filter texts and the rows they keep, the SQL part sent to SQLite,
// the record limits and OnFilterRecord, the filter options, the scans for
// locate and lookup (narrowed through an index and not) and the moves over
// their results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/query/LumbraFieldFilters.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "platform/Locale.h"
#include "platform/db/Fields.h"
#include "support/Raised.h"
#include "support/SqlTrace.h"
#include "support/TempDir.h"

using namespace lumbra;

namespace {

// The prefix of every refused filter text. Some cases append the text parsed before the error.
const char* const kSyntaxError = "Ds: TLumbraDataset.ParseFilterText : Syntax error found while parsing filter text.";

// Each test builds f.lb3 anew with ten rows and opens table p through ds. The collation locale
// "en" is set for the whole test and reset to "" in the destructor.
class FilterTest : public ::testing::Test {
 protected:
  FilterTest() {
    db.SetName("Db");
    ds.SetName("Ds");
    ds.SetFDatabase(&db);
    platform::SetCollationLocale("en");
  }
  ~FilterTest() override { platform::SetCollationLocale(""); }
  void SetUp() override {
    {
      // A second database object in its own scope, so its connection is closed before db opens the
      // same file.
      TLumbraDatabase maker;
      maker.GetEngine().OpenDatabase(dir.File("f.lb3"), "");
      // The tests below rely on these values. For example, Comment is NULL for ids 1 and 6 and ''
      // for ids 2 and 8, Born is NULL for ids 4 and 5, and only id 5 has a NULL Name and Age.
      maker.GetEngine().ExecSQL(
          "CREATE TABLE p(id integer, Name string, Age integer, Price float, Born date, Active boolean,"
          " Comment string, Note memo, WName widestring, Big largeint);"
          "INSERT INTO p VALUES"
          " (1, 'anna', 17, 9.5, '2001-05-17', 1, NULL, NULL, 'Émile', 10000000000),"
          " (2, 'Bob', 18, 10, '1990-01-01', 0, '', '', 'zoë', 20000000000),"
          " (3, 'carla', 30, 10.5, '2001-05-17', 1, 'x', 'x', 'Ana', 30000000000),"
          " (4, 'Émile', 65, 99.99, NULL, NULL, 'From here', 'From here', NULL, 40000000000),"
          " (5, NULL, NULL, NULL, NULL, 0, 'note', 'note', 'anna', 50000000000),"
          " (6, 'Anna', 1, 0.5, '2020-02-29', 1, NULL, NULL, 'Bob', 60000000000),"
          " (7, 'ba', 2, 1000, '1999-12-31', 0, 'abc', 'abc', 'Émile', 70000000000),"
          " (8, 'From here', 64, 12, '2001-05-18', 1, '', '', 'x', 80000000000),"
          " (9, 'zoë', 8, 7, '2001-05-16', 0, 'x', 'x', 'y', 90000000000),"
          " (10, 'aXa', 5, 5, '2010-10-10', 1, 'z', 'z', 'z', 100000000000);");
      maker.GetEngine().CloseDatabase();
    }
    db.DatatypeOptions().SetFUnicodeEncoding(ueUTF8);
    db.SetFDatabase(dir.File("f.lb3"));
    db.Open();
    ASSERT_TRUE(db.Connected()) << db.DatabaseError().LastErrorMsg();
    db.DatatypeOptions().SetDateStorage(asText);
    ds.SetFDatasetName("p");
    ds.Open();
    ASSERT_TRUE(ds.Active());
  }
  void TearDown() override {
    ds.Close();
    db.Close();
  }
  // The ids the dataset shows, in order.
  std::vector<int> Shown() {
    // Walks First to Eof, so it also moves the current record. The result is the ids in the
    // visible order after filtering and sorting.
    std::vector<int> ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("id")->AsInteger());
    return ids;
  }
  // The ids at the positions a scan found.
  std::vector<int> Found(const TLumbraIntegerList& Positions) {
    std::vector<int> ids;
    // Positions are indexes into the recordset's cache. Each id is read straight from the cache
    // through the slot held in the id field's Tag, so the dataset's current record plays no part.
    const int slot = ds.FieldByName("id")->Tag();
    for (int i = 0; i < Positions.Count(); ++i)
      ids.push_back(TLumbraRecordset::SlotInt32(ds.Recordset().FieldValuePtr(Positions.Items(i), slot)));
    return ids;
  }

  test::TempDir dir;
  TLumbraDatabase db;
  TLumbraDataset ds;
};

using Ids = std::vector<int>;
// Every row in table order: what a filter that keeps everything shows.
const Ids kAll{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

struct Case {
  const char* Filter;
  Ids Kept;
};

}  // namespace

TEST_F(FilterTest, FilterTextsKeepTheirRows) {
  // Trace of one case: "Age > 18 AND < 65" keeps Age 30 (id 3) and 64 (id 8). Id 4, at 65, fails
  // the strict <, and id 5's NULL Age fails both tests.
  const Case cases[] = {
      // Wildcards, case-sensitive by default.
      {"Name = a*", {1, 10}},
      {"Name = a%", {1, 10}},
      {"Name = *a", {1, 3, 6, 7, 10}},
      {"Name = *a*", {1, 3, 6, 7, 10}},
      {"Name = *ar*", {3}},
      {"Name = o*b", {2}},  // one star in the middle: contains "ob"
      {"Name = 'Émile'", {4}},
      {"Name > a*", {1, 2, 3, 4, 6, 7, 8, 9, 10}},  // compared with "a"
      // Joined expressions.
      {"Age > 18 AND < 65", {3, 8}},
      {"Age = 1, 2", {6, 7}},
      {"Age > 5 < 10", {6, 7, 9, 10}},  // no joining word: the last one decides
      {"Age < 5 or > 60", {4, 6, 7, 8}},
      {"Age < 5 or > 60 and < 65", {6, 7, 8}},  // (a or b) and c
      {"Name = anna or = Bob", {1, 2}},
      {"Name = anna, Bob", {1, 2}},
      {"Age > 18 AND < 65; Name = *a", {3}},
      // Nulls fail every comparison and pass the null test; empty texts are texts.
      {"Comment <> x", {2, 4, 5, 7, 8, 10}},
      {"Comment NULL", {1, 6}},
      {"Comment NOTNULL", {2, 3, 4, 5, 7, 8, 9, 10}},
      {"Comment < a", {2, 8}},
      {"Note = x", {3, 9}},
      {"Note = a*", {7}},
      {"WName = 'Émile'", {1, 7}},
      {"WName > y", {2, 10}},
      // Numbers, dates, booleans.
      {"Price >= 10.5", {3, 4, 7, 8}},
      {"Price < 1", {6}},
      {"Big >= 50000000000", {5, 6, 7, 8, 9, 10}},
      {"Born = #2001-05-17#", {1, 3}},
      {"Born > #2001-05-17#", {6, 8, 10}},
      {"Active = 1", {1, 3, 6, 8, 10}},
      {"Active <> 1", {2, 5, 7, 9}},
      // Texts that end the parse or give no expression: every row stays.
      {"Name = a or b", kAll},
      {"Age = -5", kAll},
      {"Name = 'From here'", kAll},
      {"Price = abc", kAll},
      {"Comment = ''", kAll},
  };
  // Set once with Filtered left on, so each SetFilter below changes the rows shown without another
  // switch.
  ds.SetFilterMode(fmDirect);
  ds.SetFiltered(true);
  for (const Case& c : cases) {
    ds.SetFilter(c.Filter);
    EXPECT_EQ(Shown(), c.Kept) << c.Filter;
  }
  // Turning Filtered off brings back all ten rows, whatever the last filter text was.
  ds.SetFiltered(false);
  EXPECT_EQ(Shown(), kAll);
}

// With foCaseInsensitive, "a*" also takes "Anna" (id 6), and "ANNA" on WName takes only id 5,
// whose WName is "anna".
TEST_F(FilterTest, CaseInsensitiveOption) {
  ds.SetFilterOptions({platform::foCaseInsensitive});
  ds.SetFiltered(true);
  const Case cases[] = {{"Name = a*", {1, 6, 10}},
                        {"Name = ANNA", {1, 6}},
                        {"Name = *A", {1, 3, 6, 7, 10}},
                        {"Name = *x*", {10}},
                        {"WName = ANNA", {5}}};
  for (const Case& c : cases) {
    ds.SetFilter(c.Filter);
    EXPECT_EQ(Shown(), c.Kept) << c.Filter;
  }
}

TEST_F(FilterTest, ExpressionsAndFilterTextReadBack) {
  TLumbraFieldFilters& f = ds.Filters();
  // ';' separates fields. Within one field, ',' or a joining word adds an expression. The first
  // expression of a field has opNone and later ones carry their join, so "anna, Bob" gives opOr on
  // the second.
  f.ParseFilterText("Name = anna, Bob; Born = #2001-05-17#; Comment NULL; Age > 18 AND < 65");
  TLumbraFieldFilter& name = *f.FilterByFieldName("name");
  ASSERT_EQ(name.Count(), 2);
  EXPECT_EQ(name.Items(0)->LogicalOperator(), opNone);
  EXPECT_EQ(name.Items(1)->LogicalOperator(), opOr);
  EXPECT_EQ(name.Items(1)->ComparisonOperator(), CmpEqual);
  EXPECT_EQ(f.FilterByFieldName("Age")->Items(1)->LogicalOperator(), opAnd);
  EXPECT_TRUE(f.Filtered());
  EXPECT_FALSE(f.FilterByFieldName("Price")->Filtered());
  // The text is written in table p's column order (Name, Age, Born, Comment), not the order
  // parsed, with names and texts in quotes. Price, which has no filter, is left out.
  const std::string text = f.GetFilterText(true);
  EXPECT_EQ(text,
            "\"Name\"  =  \"anna\"  Or =  \"Bob\";\"Age\"  >  18  And <  65;\"Born\"  =  #2001-05-17#;"
            "\"Comment\"  Null  \"\";");
  TLumbraFieldFilters& other = ds.LocateFilters();
  // Parsing that output into another set gives the same text back, so the written form is itself
  // accepted by the parser.
  other.ParseFilterText(text);
  EXPECT_EQ(other.GetFilterText(true), text);
  // Assign copies the text and the flags.
  TLumbraFieldFilters copy(&ds);
  copy.Assign(f);
  EXPECT_EQ(copy.GetFilterText(true), text);
  // A parse that stops enables nothing but keeps what it built.
  f.ParseFilterText("Name = a or b");
  EXPECT_EQ(f.FilterByFieldName("Name")->Count(), 1);
  EXPECT_FALSE(f.Filtered());
  EXPECT_EQ(test::RaisedBy([&] { f.FilterByFieldName("Nope"); }),
            "Ds: TLumbraFieldFilters.FilterByFieldName : Requested filter not found");
}

// A bad field name raises kSyntaxError and also records it as the database's last error. The check
// drops the four characters of "Ds: ", since the recorded message carries no component prefix.
TEST_F(FilterTest, SyntaxErrorsAreLoggedAndRaised) {
  ds.SetFiltered(true);
  ds.SetFilter("Age > 18 AND < 65");
  EXPECT_EQ(test::RaisedBy([&] { ds.Filters().ParseFilterText("Foo = 1"); }), kSyntaxError);
  EXPECT_NE(db.DatabaseError().LastErrorMsg().find(std::string(kSyntaxError).substr(4)), std::string::npos);
  // The text before the error, back to the nearest star.
  EXPECT_EQ(test::RaisedBy([&] { ds.Filters().ParseFilterText("Age = 1; Foo = 2"); }),
            std::string(kSyntaxError) + "Age=1;");
  EXPECT_EQ(test::RaisedBy([&] { ds.Filters().ParseFilterText("Name = a*; Foo = 2"); }),
            std::string(kSyntaxError) + ";");
  // After the raise the set is unfiltered, even though "Age > 18 AND < 65" had been applied just
  // before.
  EXPECT_FALSE(ds.Filters().Filtered());
}

// By default the part before ';' goes into the SELECT's WHERE and the rest is tested in memory.
// Trace: Price > 10 leaves ids 3, 4, 7 and 8, and of these only "carla" (3) and "ba" (7) end in
// "a".
TEST_F(FilterTest, SqlPartGoesToSqliteAndTheRestIsTestedInMemory) {
  int offered = 0;
  ds.OnFilterRecord = [&](platform::TDataSet&, bool&) { ++offered; };
  ds.SetFiltered(true);
  test::StartTrace(db.GetEngine().ConnectionHandle());
  offered = 0;
  ds.SetFilter("Price > 10; Name = *a");
  EXPECT_EQ(Shown(), (Ids{3, 7}));
  bool sent = false;
  for (const std::string& s : test::Traced()) {
    if (s.find("(Price > 10)") != std::string::npos && s.find("WHERE") != std::string::npos) sent = true;
    EXPECT_EQ(s.find("Name ="), std::string::npos) << s;
  }
  EXPECT_TRUE(sent);
  EXPECT_EQ(offered, 2);  // one pass over SQLite's four rows, two of them accepted
  // The same text again: nothing is sent, no pass runs.
  test::ClearTrace();
  offered = 0;
  ds.SetFilter("Price > 10; Name = *a");
  EXPECT_TRUE(test::Traced().empty());
  EXPECT_EQ(offered, 0);
  // Filtered off really shows the unfiltered rows, and on again the filtered.
  ds.SetFiltered(false);
  EXPECT_EQ(Shown(), kAll);
  ds.SetFiltered(true);
  EXPECT_EQ(Shown(), (Ids{3, 7}));
  // Without ";" the whole text is tested in memory.
  test::ClearTrace();
  ds.SetFilter("Name = *a");
  EXPECT_EQ(Shown(), (Ids{1, 3, 6, 7, 10}));
}

// In fmSQL the whole filter is SQL joined to the statement's own WHERE id > 1. Trace: Age > 18
// gives 3, 4 and 8, and id = 2 adds 2.
TEST_F(FilterTest, SqlModeJoinsTheStatementsOwnCondition) {
  ds.Close();
  ds.SetFDatasetName("");
  ds.SetSQLText("SELECT * FROM p WHERE id > 1");
  ds.SetFilterMode(fmSQL);
  ds.SetFilter("Age > 18 OR id = 2");
  ds.SetFiltered(true);
  ds.Open();
  EXPECT_EQ(Shown(), (Ids{2, 3, 4, 8}));  // the OR stays inside its parentheses
  ds.SetFilter("Name LIKE 'c%'");
  EXPECT_EQ(Shown(), (Ids{3}));
}

// Each refused text would end, comment out or unbalance the condition. The raise leaves the
// previous filter text and its rows in place.
TEST_F(FilterTest, SqlPartThatWouldEndOrHideTheStatementIsRefused) {
  ds.SetFilterMode(fmSQL);
  ds.SetFiltered(true);
  ds.SetFilter("Age > 18");
  const Ids before = Shown();
  ASSERT_EQ(before, (Ids{3, 4, 8}));
  const char* const refused[] = {"Age > 1) OR (1 = 1",    "Age > 1; DROP TABLE p", "Age > 1 -- all",
                                 "Age > 1 /* all */",     "Name = 'abc",           "(Age > 1",
                                 "Name = ';' OR Age > 1)"};
  for (const char* text : refused) {
    const std::string raised = test::RaisedBy([&] { ds.SetFilter(text); });
    EXPECT_EQ(raised.rfind(kSyntaxError, 0), 0u) << text << ": " << raised;
    EXPECT_EQ(ds.Filter(), "Age > 18") << text;
    EXPECT_EQ(Shown(), before) << text;
  }
  // Quoted separators and parentheses are values.
  ds.SetFilter("Name <> ';)--' AND Age > 60");
  EXPECT_EQ(Shown(), (Ids{4, 8}));
}

TEST_F(FilterTest, RecordLimitsAndOnFilterRecord) {
  ds.SetFiltered(true);
  // Limits are record positions counted from 0, and the upper one is excluded: lower 2 and upper 5
  // show positions 2 to 4, ids 3, 4 and 5.
  ds.SetFilterRecordLowerLimit(2);
  ds.SetFilterRecordUpperLimit(5);
  EXPECT_EQ(Shown(), (Ids{3, 4, 5}));
  // Within those positions, id 5's NULL Age fails "Age > 5".
  ds.SetFilter("Age > 5");
  EXPECT_EQ(Shown(), (Ids{3, 4}));   // positions 2..4 first, then the test
  ds.SetFilterRecordLowerLimit(-3);  // counts as 0
  // -1 as the upper limit gives no bound: all ten rows are tested, and the ones with Age above 5
  // are ids 1, 2, 3, 4, 8 and 9.
  ds.SetFilterRecordUpperLimit(-1);
  EXPECT_EQ(Shown(), (Ids{1, 2, 3, 4, 8, 9}));
  ds.SetFilterRecordUpperLimit(100);
  ds.SetFilterRecordLowerLimit(9);
  EXPECT_EQ(Shown(), (Ids{}));  // position 9 (id 10) has Age 5
  ds.SetFilterRecordLowerLimit(0);
  ds.SetFilterRecordUpperLimit(0);
  // OnFilterRecord runs on the rows the filter text kept and can drop them: here id 3 goes, and of
  // ids 3 and 8 only 8 stays.
  ds.OnFilterRecord = [](platform::TDataSet& D, bool& Accept) {
    if (D.FieldByName("id")->AsInteger() == 3) Accept = false;
  };
  ds.SetFilter("Age > 18 AND < 65");
  EXPECT_EQ(Shown(), (Ids{8}));
}

// The dataset's FilterOptions set the locate options of all four filter sets. An empty set gives
// loPartialKey, foNoPartialCompare takes it away, and foCaseInsensitive gives loCaseInsensitive.
TEST_F(FilterTest, FilterOptionsGiveLocateOptions) {
  const std::vector<TLumbraFieldFilters*> sets{&ds.Filters(), &ds.LocateFilters(), &ds.LookupFilters(),
                                               &ds.LookupFieldsKeyFilters()};
  ds.SetFilterOptions({});
  for (TLumbraFieldFilters* s : sets) EXPECT_EQ(s->Options(), platform::TLocateOptions{platform::loPartialKey});
  ds.SetFilterOptions({platform::foCaseInsensitive, platform::foNoPartialCompare});
  for (TLumbraFieldFilters* s : sets) EXPECT_EQ(s->Options(), platform::TLocateOptions{platform::loCaseInsensitive});
}

// For every text, case option, set and visible order, a scan allowed to narrow through the
// Age;Name;Price;Big index must find the same records as the full scan.
TEST_F(FilterTest, NarrowedScanFindsWhatTheFullScanFinds) {
  ds.SetIndexedBy("Age;Name;Price;Big");
  ds.SetIndexed(true);
  TLumbraFieldFilters& f = ds.LocateFilters();
  const char* const texts[] = {"Age = 30",   "Age > 8",           "Age >= 64",         "Age <= 17", "Age < 5",
                               "Age = 4",    "Age > 100",         "Name = anna",       "Name > b",  "Price > 10",
                               "Price <= 7", "Big < 30000000000", "Age > 8; Name = *a"};
  for (const bool sorted : {false, true}) {
    if (sorted) {  // the visible list in another order than the index
      ds.SetSortedBy("Name DESC");
      ds.SetSorted(true);
    }
    for (const bool caseless : {false, true}) {
      for (TLumbraFieldFilters* set : {&f, &ds.LookupFieldsKeyFilters()}) {
        set->SetOptions(caseless ? platform::TLocateOptions{platform::loCaseInsensitive} : platform::TLocateOptions{});
        for (const char* text : texts) {
          set->ParseFilterText(std::string());
          set->ParseFilterText(text);
          set->InitActiveFilters();
          set->SetAllowNarrowing(false);
          set->ScanRecords();
          const Ids full = Found(set->Results());
          set->SetAllowNarrowing(true);
          set->ScanRecords();
          EXPECT_EQ(Found(set->Results()), full) << text << (sorted ? " sorted" : "");
          // Texts for one indexed field in the locate set must allow the binary scan; texts
          // joining two fields are not checked.
          if (set == &f && std::string(text).find(';') == std::string::npos) {
            EXPECT_TRUE(set->CanDoBinaryScan()) << text;
          }
          // The lookup-key set is expected to find at most one record per scan.
          if (set != &f) {
            EXPECT_LE(set->Results().Count(), 1) << text;
          }
        }
      }
    }
  }
  // A partial key is never narrowed.
  f.SetOptions({platform::loPartialKey});
  f.ParseFilterText("Age = 8");
  f.InitActiveFilters();
  f.ScanRecords();
  EXPECT_FALSE(f.CanDoBinaryScan());
  EXPECT_EQ(Found(f.Results()), (Ids{9}));
}

// Ages below 5 are ids 6 and 7, at record indexes 5 and 6. First gives grBOF, Next to the last
// gives grEOF, and a Next past it fails with grError.
TEST_F(FilterTest, MovesOverTheResults) {
  TLumbraFieldFilters& f = ds.LocateFilters();
  f.ParseFilterText("Age < 5");
  f.InitActiveFilters();
  f.ScanRecords();
  ASSERT_EQ(Found(f.Results()), (Ids{6, 7}));
  EXPECT_TRUE(f.First());
  EXPECT_EQ(f.MoveState(), platform::grBOF);
  EXPECT_EQ(f.CurrentRecordIndex(), 5);
  EXPECT_TRUE(f.Prior());  // stays on the first
  EXPECT_EQ(f.MoveState(), platform::grBOF);
  EXPECT_TRUE(f.Next());
  EXPECT_EQ(f.MoveState(), platform::grEOF);
  EXPECT_EQ(f.CurrentRecordIndex(), 6);
  EXPECT_FALSE(f.Next());
  EXPECT_EQ(f.MoveState(), platform::grError);
  EXPECT_TRUE(f.Last());
  f.ParseFilterText("Age = 30");
  f.InitActiveFilters();
  f.ScanRecords();
  EXPECT_TRUE(f.First());
  EXPECT_EQ(f.MoveState(), platform::grBOF);  // a single result
  // No row has Age 31, so First and Last both fail on the empty result.
  f.ParseFilterText("Age = 31");
  f.InitActiveFilters();
  f.ScanRecords();
  EXPECT_FALSE(f.First());
  EXPECT_FALSE(f.Last());
}

TEST_F(FilterTest, LocateFormOfTheParse) {
  TLumbraFieldFilters& f = ds.LocateFilters();
  // Locate form: field names joined by ';' paired with an array of values. Age 17 leaves only id
  // 1, whose Name starts with "an".
  f.ParseFilterText("Name;Age", platform::Variant::VarArrayOf({"an", 17}), {platform::loPartialKey});
  f.InitActiveFilters();
  f.ScanRecords();
  EXPECT_EQ(Found(f.Results()), (Ids{1}));
  f.ParseFilterText("Name", platform::Variant("it's"), {});
  f.InitActiveFilters();
  f.ScanRecords();
  EXPECT_EQ(f.Results().Count(), 0);
  // A null Variant finds the row whose Name is NULL, id 5.
  f.ParseFilterText("Name", platform::Variant(), {});
  f.InitActiveFilters();
  f.ScanRecords();
  EXPECT_EQ(Found(f.Results()), (Ids{5}));
}

// Between BeginUpdate and EndUpdate the changes are held: RecordCount stays 10. EndUpdate then
// runs one pass, after which FilterChanges is empty.
TEST_F(FilterTest, ChangesOfTheFilterSetRefilterOnceAfterAnUpdate) {
  int offered = 0;
  ds.OnFilterRecord = [&](platform::TDataSet&, bool&) { ++offered; };
  ds.SetFilterMode(fmDirect);
  ds.SetFiltered(true);
  TLumbraFieldFilters& f = ds.Filters();
  offered = 0;
  f.BeginUpdate();
  f.FilterByFieldName("Age")->AddFilterExpression(opNone, CmpGreater, "18");
  f.FilterByFieldName("Age")->AddFilterExpression(opAnd, CmpLesser, "65");
  f.EnableFilters();
  EXPECT_EQ(offered, 0);  // held back
  EXPECT_EQ(ds.RecordCount(), 10);
  f.EndUpdate();
  EXPECT_EQ(offered, 2);  // one pass
  EXPECT_EQ(Shown(), (Ids{3, 8}));
  EXPECT_TRUE(ds.FilterChanges().Empty());
  // A change outside an update filters at once.
  f.FilterByFieldName("Name")->AddFilterExpression(opNone, CmpEqual, "*a");
  f.FilterByFieldName("Name")->SetFiltered(true);
  EXPECT_EQ(Shown(), (Ids{3}));
  // ClearFilters drops every expression, so all ten rows show again.
  f.ClearFilters();
  EXPECT_EQ(Shown(), kAll);
}

// A filter set while closed is already part of the first SELECT at Open.
TEST_F(FilterTest, FilterSetBeforeOpenAppliesAtOpen) {
  ds.Close();
  ds.SetFilter("Price > 10; Name = *a");
  ds.SetFiltered(true);
  test::StartTrace(db.GetEngine().ConnectionHandle());
  ds.Open();
  EXPECT_EQ(Shown(), (Ids{3, 7}));
  int selects = 0;
  for (const std::string& s : test::Traced())
    if (s.find("SELECT") != std::string::npos && s.find("(Price > 10)") != std::string::npos) ++selects;
  EXPECT_EQ(selects, 1);  // the first fetch is already restricted
  // A SQL part SQLite refuses: the statement goes back to its own text and
  // the dataset shows it unfiltered.
  ds.SetFilterMode(fmSQL);
  ds.SetFilter("NoSuchColumn > 1");
  // After SQLite refuses the condition, Filtered is turned off as well.
  EXPECT_FALSE(ds.Filtered());
  EXPECT_EQ(Shown(), kAll);
}
