// The dataset framework's state machine over the in-memory dataset: opening
// and fields, navigation, editing with its events, errors, bookmarks,
// searches, calculated and lookup fields, filters, loading.
#include "platform/db/DataSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MemDataSet.h"
#include "platform/Application.h"

using namespace lumbra::platform;
using namespace lumbra::platform::testing;
using lumbra::ftFloat;
using lumbra::ftInteger;
using lumbra::ftString;

namespace {

// Each test gets a fresh, still closed MemDataSet with three field definitions and three rows;
// tests that need other fields or rows change them before opening.
class DataSetTest : public ::testing::Test {
 protected:
  DataSetTest() {
    ds.FieldDefs().Add("Id", ftInteger, 0, true);
    ds.FieldDefs().Add("Name", ftString, 20);
    ds.FieldDefs().Add("Price", ftFloat);
    // Row order and values matter below: only "Banana" is capitalised, which the case-sensitive
    // Locate cases depend on, and only its price 0.25 is under 1, which the filter test uses to
    // hide it.
    ds.Rows = {{1, "apple", 1.5}, {2, "Banana", 0.25}, {3, "cherry", 4.0}};
  }

  // Reads through the field object, so during an edit or insert it shows the edit buffer rather
  // than the stored row.
  std::string Name() { return ds.FieldByName("Name")->AsString(); }
  std::vector<std::string> AllNames() {
    std::vector<std::string> names;
    // Walks from First until Eof, so afterwards the dataset sits at Eof on the last record and
    // every step has fired the scroll events.
    for (ds.First(); !ds.Eof(); ds.Next()) names.push_back(Name());
    return names;
  }
  // Every event of the dataset and every overridable operation goes to log.
  void Watch() {
    // Log receives the names of MemDataSet's internal operations, such as InternalPost, so they
    // appear in order among the event names.
    ds.Log = &log;
    // The inner handler keeps the pointer to a string literal, which lives for the whole program,
    // so the logged name stays valid.
    auto note = [this](const char* what) { return [this, what](TDataSet&) { log.push_back(what); }; };
    ds.BeforeInsert = note("BeforeInsert");
    ds.AfterInsert = note("AfterInsert");
    ds.BeforeEdit = note("BeforeEdit");
    ds.AfterEdit = note("AfterEdit");
    ds.BeforePost = note("BeforePost");
    ds.AfterPost = note("AfterPost");
    ds.BeforeCancel = note("BeforeCancel");
    ds.AfterCancel = note("AfterCancel");
    ds.BeforeDelete = note("BeforeDelete");
    ds.AfterDelete = note("AfterDelete");
    ds.BeforeScroll = note("BeforeScroll");
    ds.AfterScroll = note("AfterScroll");
  }

  // Members are destroyed in reverse order of declaration, which is why log is declared before ds.
  std::vector<std::string> log;  // outlives ds, which logs while it closes
  MemDataSet ds;
};

using Strings = std::vector<std::string>;

}  // namespace

// With no persistent fields, Open builds default fields from the definitions, and Close destroys
// them again.
TEST_F(DataSetTest, OpenCreatesFieldsFromDefinitionsAndCloseDestroysThem) {
  ds.Open();
  EXPECT_TRUE(ds.Active());
  EXPECT_TRUE(ds.DefaultFields());
  ASSERT_EQ(ds.FieldCount(), 3);
  EXPECT_NE(dynamic_cast<TIntegerField*>(ds.Fields()[0]), nullptr);
  // Field names are matched without regard to case.
  EXPECT_NE(dynamic_cast<TStringField*>(ds.FieldByName("NAME")), nullptr);
  // FieldNo counts definitions from 1, so Price, the third, is 3.
  EXPECT_EQ(ds.FieldByName("Price")->FieldNo(), 3);
  EXPECT_EQ(ds.FieldByName("Name")->Size(), 20);
  EXPECT_TRUE(ds.FieldByName("Id")->Required());
  EXPECT_EQ(ds.FindField("nope"), nullptr);
  EXPECT_THROW(ds.FieldByName("nope"), EDatabaseError);
  EXPECT_EQ(Name(), "apple");
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  ds.Close();
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.FieldCount(), 0);
  // A component count of 0 shows the default fields were owned by the dataset and went away with
  // Close.
  EXPECT_EQ(ds.ComponentCount(), 0);
}

// Only Price and a calculated Label exist as field objects, so Id and Name get none and FieldCount
// stays at 2.
TEST_F(DataSetTest, PersistentFieldsStayAndAreCheckedAgainstTheDefinitions) {
  auto* price = new TFloatField(&ds);
  price->SetFieldName("Price");
  price->SetDataSet(&ds);
  auto* label = new TStringField(&ds);
  label->SetFieldName("Label");
  label->SetFieldKind(fkCalculated);
  label->SetDataSet(&ds);
  ds.OnCalcFields = [&](TDataSet& d) { label->SetAsString(d.FieldByName("Price")->AsString() + " EUR"); };

  ds.Open();
  EXPECT_FALSE(ds.DefaultFields());
  EXPECT_EQ(ds.FieldCount(), 2);
  EXPECT_EQ(price->FieldNo(), 3);
  // A calculated field has no definition, so it reads -1; the data field Price is bound to
  // definition 3 only while open and reads 0 after Close.
  EXPECT_EQ(label->FieldNo(), -1);
  // OnCalcFields runs for each record that becomes active: 1.5 gives "1.5 EUR" and, after Next,
  // 0.25 gives "0.25 EUR".
  EXPECT_EQ(label->AsString(), "1.5 EUR");
  ds.Next();
  EXPECT_EQ(label->AsString(), "0.25 EUR");
  EXPECT_THROW(price->SetFieldName("Cost"), EDatabaseError);  // not while open
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 2);
  EXPECT_EQ(price->FieldNo(), 0);

  // A data field without definition, or of another type, keeps the dataset closed.
  for (const char* name : {"Ghost", "Name"}) {
    // "Ghost" has no definition, while "Name" has one of string type, which this integer field
    // does not match; deleting it each time leaves the next Open unaffected.
    auto* bad = new TIntegerField(&ds);
    bad->SetFieldName(name);
    bad->SetDataSet(&ds);
    EXPECT_THROW(ds.Open(), EDatabaseError) << name;
    EXPECT_FALSE(ds.Active());
    delete bad;
  }
  // "price" differs from the existing "Price" only by case, so the duplicate is refused as soon as
  // it joins the dataset.
  auto* twin = new TFloatField(&ds);
  twin->SetFieldName("price");
  EXPECT_THROW(twin->SetDataSet(&ds), EDatabaseError);  // duplicate name
}

TEST_F(DataSetTest, NavigatesWithBofEofAndScrollEvents) {
  int before = 0, after = 0;
  ds.Open();
  ds.BeforeScroll = [&](TDataSet&) { ++before; };
  ds.AfterScroll = [&](TDataSet&) { ++after; };
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_EQ(ds.RecordCount(), 3);
  ds.Next();
  EXPECT_EQ(Name(), "Banana");
  EXPECT_FALSE(ds.Bof());
  ds.Next();
  ds.Next();  // runs past the end
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(Name(), "cherry");
  EXPECT_EQ(ds.RecNo(), 3);
  ds.Prior();
  EXPECT_EQ(Name(), "Banana");
  EXPECT_FALSE(ds.Eof());
  // From record 2, moving back 5 stops at the first record, and the return value is the distance
  // actually moved, -1.
  EXPECT_EQ(ds.MoveBy(-5), -1);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(Name(), "apple");
  EXPECT_EQ(ds.MoveBy(2), 2);
  EXPECT_EQ(Name(), "cherry");
  ds.First();
  EXPECT_TRUE(ds.Bof());
  ds.Last();
  // Last sets Eof straight away, without a Next past the end.
  EXPECT_TRUE(ds.Eof());
  ds.SetRecNo(2);
  EXPECT_EQ(Name(), "Banana");
  // Nine navigation calls precede this check, the Next past the end included, and each scroll
  // event has counted nine.
  EXPECT_EQ(before, 9);
  EXPECT_EQ(after, 9);
  EXPECT_EQ(AllNames(), (Strings{"apple", "Banana", "cherry"}));
}

TEST_F(DataSetTest, EmptyDatasetHasNoRecord) {
  ds.Rows.clear();
  ds.Open();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.Eof());
  // With no record, RecNo is -1, and fields read as null, giving an empty string.
  EXPECT_EQ(ds.RecNo(), -1);
  EXPECT_TRUE(ds.FieldByName("Name")->IsNull());
  EXPECT_EQ(Name(), "");
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  EXPECT_THROW(ds.Delete(), EDatabaseError);
  ds.Edit();  // editing an empty dataset inserts
  EXPECT_EQ(ds.State(), dsInsert);
  ds.Cancel();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Eof());
}

TEST_F(DataSetTest, AppendAndPostRunTheirStepsInOrder) {
  ds.Open();
  Watch();
  ds.OnNewRecord = [&](TDataSet& d) {
    log.push_back("OnNewRecord");
    d.FieldByName("Id")->SetAsInteger(99);
  };
  // OnNewRecord runs after InternalInitRecord and InternalInsert, so the 99 it sets stays in the
  // new record while Name stays null.
  ds.Append();
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_EQ(ds.FieldByName("Id")->AsInteger(), 99);
  EXPECT_TRUE(ds.FieldByName("Name")->IsNull());
  ds.FieldByName("Name")->SetAsString("date");
  EXPECT_TRUE(ds.Modified());
  ds.Post();
  // Append brackets its work with the insert and scroll events; Post adds only its own three
  // steps.
  EXPECT_EQ(log, (Strings{"BeforeInsert", "BeforeScroll", "InternalInitRecord", "InternalInsert", "DoOnNewRecord",
                          "OnNewRecord", "AfterInsert", "AfterScroll", "BeforePost", "InternalPost", "AfterPost"}));
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_FALSE(ds.Modified());
  ASSERT_EQ(ds.Rows.size(), 4u);
  EXPECT_EQ(ds.RowAt(3)[1].AsString(), "date");
  EXPECT_EQ(Name(), "date");  // the posted record is the active one
  // Append adds at the end, so the posted row is index 3 and record 4.
  EXPECT_EQ(ds.RecNo(), 4);
}

// Insert at Banana, record 2: cancelling leaves three rows and Banana active, while posting stores
// kiwi at index 1 and pushes Banana to record 3.
TEST_F(DataSetTest, InsertGoesBeforeTheActiveRecordAndCancelReturnsToIt) {
  ds.Open();
  ds.Next();
  ds.Insert();
  ds.FieldByName("Id")->SetAsInteger(7);
  ds.FieldByName("Name")->SetAsString("kiwi");
  ds.Cancel();
  EXPECT_EQ(ds.Rows.size(), 3u);
  EXPECT_EQ(Name(), "Banana");
  ds.Insert();
  ds.FieldByName("Id")->SetAsInteger(7);
  ds.FieldByName("Name")->SetAsString("kiwi");
  ds.Post();
  EXPECT_EQ(ds.RowAt(1)[1].AsString(), "kiwi");
  EXPECT_EQ(ds.RecNo(), 2);
  ds.Next();
  EXPECT_EQ(Name(), "Banana");
}

TEST_F(DataSetTest, EditCancelRestoresAndMovingOnPostsOnlyChanges) {
  ds.Open();
  Watch();
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("APPLE");
  // OldValue is the stored row's value and NewValue the edit buffer; the row itself is untouched
  // until a post.
  EXPECT_EQ(ds.FieldByName("Name")->OldValue().AsString(), "apple");
  EXPECT_EQ(ds.FieldByName("Name")->NewValue().AsString(), "APPLE");
  ds.Cancel();
  // Cancel logs no post step, and the stored row still reads "apple".
  EXPECT_EQ(log, (Strings{"BeforeEdit", "InternalEdit", "AfterEdit", "BeforeCancel", "InternalCancel", "AfterCancel"}));
  EXPECT_EQ(Name(), "apple");
  EXPECT_EQ(ds.RowAt(0)[1].AsString(), "apple");

  ds.Edit();
  ds.FieldByName("Price")->SetAsFloat(9);
  // Moving away from a modified record posts it first, so Price 9 lands in row 0.
  ds.Next();  // a changed record is posted
  EXPECT_EQ(ds.RowAt(0)[2].AsFloat(), 9.0);
  EXPECT_EQ(Name(), "Banana");
  ds.Append();
  // A new record nobody changed is dropped on moving away, leaving three rows.
  ds.Next();  // an untouched new record is dropped
  EXPECT_EQ(ds.Rows.size(), 3u);
  EXPECT_EQ(ds.State(), dsBrowse);
}

TEST_F(DataSetTest, DeleteShowsTheNextRecordOrThePriorOneAtTheEnd) {
  ds.Open();
  Watch();
  ds.Next();
  log.clear();
  ds.Delete();
  // Delete runs BeforeScroll before InternalDelete and AfterScroll after AfterDelete, since the
  // active record changes.
  EXPECT_EQ(log, (Strings{"BeforeDelete", "BeforeScroll", "InternalDelete", "AfterDelete", "AfterScroll"}));
  EXPECT_EQ(Name(), "cherry");
  ds.Delete();
  // Cherry was the last record, so after its deletion the prior one, apple, becomes active.
  EXPECT_EQ(Name(), "apple");
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("changed");
  ds.Delete();  // the edit is dropped, then the record deleted
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Rows.empty());
  ds.Append();
  ds.FieldByName("Id")->SetAsInteger(5);
  ds.Delete();  // deleting a new record cancels it
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_TRUE(ds.Rows.empty());
}

TEST_F(DataSetTest, PostErrorEventDecidesRetryAbortOrFail) {
  ds.Open();
  struct Case {
    TDataAction Action;
    int Failures;
    bool Posted;
  } cases[] = {{daRetry, 2, true}, {daAbort, 1, false}, {daFail, 1, false}};
  for (const Case& c : cases) {
    int calls = 0;
    ds.PostFailures = c.Failures;
    // The handler is replaced on each pass and refers to c, the current case, by reference.
    ds.OnPostError = [&](TDataSet&, EDatabaseError& E, TDataAction& Action) {
      ++calls;
      EXPECT_STREQ(E.what(), "post refused");
      Action = c.Action;
    };
    ds.Edit();
    ds.FieldByName("Price")->SetAsFloat(10 + c.Failures);
    if (c.Action == daAbort)
      EXPECT_THROW(ds.Post(), EAbort);
    else if (c.Action == daFail)
      EXPECT_THROW(ds.Post(), EDatabaseError);
    else
      ds.Post();
    EXPECT_EQ(calls, c.Failures);
    // Only the retry case posts, leaving the dataset in browse mode; the following Cancel is then
    // a no-op on a posted record.
    EXPECT_EQ(ds.State(), c.Posted ? dsBrowse : dsEdit);  // a failed post keeps the edit
    ds.Cancel();
  }
  // The retry case stored 10 + 2; the other cases set 11 but were cancelled, so row 0 keeps 12.
  EXPECT_EQ(ds.RowAt(0)[2].AsFloat(), 12.0);
}

TEST_F(DataSetTest, RequiredFieldsAndReadOnlyDataAreEnforced) {
  ds.Open();
  ds.Append();
  ds.FieldByName("Name")->SetAsString("x");
  try {
    ds.Post();
    FAIL() << "posted without Id";
  } catch (const EDatabaseError& e) {
    // The required check runs at Post, and the insert state is kept so the record can still be
    // completed.
    EXPECT_STREQ(e.what(), "Field 'Id' must have a value");
  }
  EXPECT_EQ(ds.State(), dsInsert);
  // Required set and cleared while the field is in the list counts too.
  ds.FieldByName("Id")->SetRequired(false);
  ds.FieldByName("Name")->SetRequired(true);
  ds.FieldByName("Name")->SetAsString("");
  // Clearing a required field is allowed; only Post refuses the null value.
  EXPECT_NO_THROW(ds.FieldByName("Name")->Clear());
  EXPECT_THROW(ds.Post(), EDatabaseError);  // Name is null now
  ds.FieldByName("Name")->SetRequired(false);
  // RequiredCount follows SetRequired calls made after the field joined the list: Id and Name both
  // off gives 0, Id on again gives 1.
  EXPECT_EQ(ds.Fields().RequiredCount(), 0);
  ds.FieldByName("Id")->SetRequired(true);
  EXPECT_EQ(ds.Fields().RequiredCount(), 1);
  ds.Cancel();
  // A field refuses a value outside edit or insert state instead of starting an edit.
  EXPECT_THROW(ds.FieldByName("Name")->SetAsString("y"), EDatabaseError);  // not editing
  EXPECT_THROW(ds.Post(), EDatabaseError);
  ds.ReadOnlyData = true;
  // ReadOnlyData blocks all three changing operations, and none of them leaves browse state or
  // alters the rows.
  EXPECT_THROW(ds.Append(), EDatabaseError);
  EXPECT_THROW(ds.Edit(), EDatabaseError);
  EXPECT_THROW(ds.Delete(), EDatabaseError);
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.Rows.size(), 3u);
  ds.Close();
  EXPECT_THROW(ds.Next(), EDatabaseError);
}

TEST_F(DataSetTest, BookmarksReturnToTheirRecord) {
  ds.Open();
  ds.Next();
  const TBookmark banana = ds.GetBookmark();
  // A bookmark here is four bytes.
  ASSERT_EQ(banana.size(), 4u);
  EXPECT_TRUE(ds.BookmarkValid(banana));
  ds.Last();
  const TBookmark cherry = ds.GetBookmark();
  EXPECT_EQ(ds.CompareBookmarks(banana, cherry), -1);
  EXPECT_EQ(ds.CompareBookmarks(cherry, banana), 1);
  EXPECT_EQ(ds.CompareBookmarks(banana, banana), 0);
  // An empty bookmark sorts after any real one, and two empty ones compare equal.
  EXPECT_EQ(ds.CompareBookmarks({}, banana), 1);
  EXPECT_EQ(ds.CompareBookmarks(banana, {}), -1);
  EXPECT_EQ(ds.CompareBookmarks({}, {}), 0);
  ds.GotoBookmark(banana);
  EXPECT_EQ(Name(), "Banana");
  ds.Append();
  EXPECT_TRUE(ds.GetBookmark().empty());  // a new record has none
  ds.Cancel();
  // The rows shrink behind the open dataset, so the cherry bookmark now names a record that is
  // gone.
  ds.Rows.resize(1);
  EXPECT_FALSE(ds.BookmarkValid(cherry));
  EXPECT_THROW(ds.GotoBookmark(cherry), EDatabaseError);
}

TEST_F(DataSetTest, RefreshRereadsAndKeepsThePosition) {
  ds.Open();
  ds.Next();
  ds.Log = &log;
  ds.Refresh();
  // Refresh logs only InternalRefresh here, since Watch was not called and no handlers are set.
  EXPECT_EQ(log, (Strings{"InternalRefresh"}));
  EXPECT_EQ(Name(), "Banana");
  ds.Last();
  ds.Rows.pop_back();  // the active record goes away
  // The active record, cherry, is gone, so Refresh shows Banana, now the last record.
  ds.Refresh();
  EXPECT_EQ(Name(), "Banana");
  ds.Rows.clear();
  ds.Refresh();
  EXPECT_TRUE(ds.IsEmpty());
}

TEST_F(DataSetTest, FindCallsSetFound) {
  ds.Open();
  EXPECT_TRUE(ds.FindLast());
  EXPECT_EQ(Name(), "cherry");
  // FindNext from the last record fails, and Found reports that failure until the next successful
  // find.
  EXPECT_FALSE(ds.FindNext());
  EXPECT_FALSE(ds.Found());
  EXPECT_TRUE(ds.FindPrior());
  EXPECT_TRUE(ds.Found());
  EXPECT_TRUE(ds.FindFirst());
  // FindPrior at the first record fails and leaves apple active.
  EXPECT_FALSE(ds.FindPrior());
  EXPECT_EQ(Name(), "apple");
}

TEST_F(DataSetTest, FilterRecordEventHidesRecords) {
  ds.Open();
  ds.OnFilterRecord = [](TDataSet& d, bool& Accept) {
    // The filter handler runs in dsFilter state, so field reads see the record being tested.
    EXPECT_EQ(d.State(), dsFilter);
    Accept = d.FieldByName("Price")->AsFloat() >= 1;
  };
  ds.SetFiltered(true);
  EXPECT_EQ(AllNames(), (Strings{"apple", "cherry"}));
  // RecordCount counts only the records the filter accepts, 2 of 3.
  EXPECT_EQ(ds.RecordCount(), 2);
  ds.SetFilter("Price >= 1");
  ds.SetFilterOptions({foCaseInsensitive});
  // The filter text and options are only read back here.
  EXPECT_EQ(ds.Filter(), "Price >= 1");
  EXPECT_TRUE(ds.FilterOptions().Contains(foCaseInsensitive));
  ds.SetFiltered(false);
  EXPECT_EQ(AllNames().size(), 3u);
}

TEST_F(DataSetTest, LocateMovesToTheFirstMatch) {
  ds.Open();
  int scrolls = 0;
  ds.AfterScroll = [&](TDataSet&) { ++scrolls; };
  struct Case {
    const char* Keys;
    Variant Values;
    TLocateOptions Options;
    const char* Expected;  // null: not found
  } cases[] = {
      {"Name", "cherry", {}, "cherry"},
      {"Name", "CHERRY", {}, nullptr},
      {"name", "CHERRY", {loCaseInsensitive}, "cherry"},
      {"Name", "ban", {loPartialKey}, nullptr},
      {"Name", "BAN", {loPartialKey, loCaseInsensitive}, "Banana"},
      {"Id; Name", Variant::VarArrayOf({2, "Banana"}), {}, "Banana"},
      {"Id;Name", Variant::VarArrayOf({2, "apple"}), {}, nullptr},
      {"Price", 4, {}, "cherry"},
      {"Price", "0.25", {}, "Banana"},
      {"Price", Variant(), {}, nullptr},
  };
  for (const Case& c : cases) {
    ds.First();
    scrolls = 0;
    EXPECT_EQ(ds.Locate(c.Keys, c.Values, c.Options), c.Expected != nullptr) << c.Keys;
    // A failed Locate leaves the record that First made active, apple, and fires no scroll; a
    // success fires exactly one AfterScroll.
    EXPECT_EQ(Name(), c.Expected ? c.Expected : "apple");
    EXPECT_EQ(scrolls, c.Expected ? 1 : 0);
  }
  // Two key fields with a single value, or an unknown field name, are errors rather than a miss.
  EXPECT_THROW(ds.Locate("Id;Name", 2, {}), EDatabaseError);
  EXPECT_THROW(ds.Locate("Nope", 1, {}), EDatabaseError);
}

TEST_F(DataSetTest, LookupGivesValuesWithoutMoving) {
  ds.Open();
  ds.Next();
  int scrolls = 0;
  ds.AfterScroll = [&](TDataSet&) { ++scrolls; };
  EXPECT_EQ(ds.Lookup("Id", 3, "Name").AsString(), "cherry");
  // Several result fields come back as an array in the order they are named.
  const Variant both = ds.Lookup("Name", "apple", "Id;Price");
  ASSERT_TRUE(both.IsArray());
  ASSERT_EQ(both.ArrayItems().size(), 2u);
  EXPECT_EQ(both.ArrayItems()[0], Variant(1));
  EXPECT_EQ(both.ArrayItems()[1], Variant(1.5));
  EXPECT_TRUE(ds.Lookup("Id", 42, "Name").IsNull());
  EXPECT_EQ(Name(), "Banana");
  // Lookup reads other records without moving off Banana and without scroll events.
  EXPECT_EQ(scrolls, 0);
}

TEST_F(DataSetTest, CalculatedFieldsFollowTheirDataFields) {
  // CreateField turns every definition into a persistent field, so the calculated field can be
  // added beside them.
  for (int i = 0; i < ds.FieldDefs().Count(); ++i) ds.FieldDefs()[i].CreateField(&ds);  // persistent
  auto* twice = new TFloatField(&ds);
  twice->SetFieldName("Twice");
  twice->SetFieldKind(fkCalculated);
  twice->SetDataSet(&ds);
  ds.OnCalcFields = [&](TDataSet& d) {
    EXPECT_EQ(d.State(), dsCalcFields);
    if (!d.FieldByName("Price")->IsNull()) twice->SetAsFloat(d.FieldByName("Price")->AsFloat() * 2);
  };
  ds.Open();
  // The first record's price 1.5 doubled gives 3.
  EXPECT_EQ(twice->AsFloat(), 3.0);
  ds.Edit();
  ds.FieldByName("Price")->SetAsFloat(5);
  EXPECT_EQ(twice->AsFloat(), 10.0);
  ds.SetAutoCalcFields(false);
  ds.FieldByName("Price")->SetAsFloat(6);
  // With AutoCalcFields off, setting Price no longer runs OnCalcFields, so Twice stays 10 until
  // Post rereads the record and gives 12.
  EXPECT_EQ(twice->AsFloat(), 10.0);
  ds.Post();
  EXPECT_EQ(twice->AsFloat(), 12.0);  // read again after the post
  ds.SetAutoCalcFields(true);
  ds.Append();
  // A new record's Price is null, and the handler leaves Twice alone, so it stays null until a
  // price is set.
  EXPECT_TRUE(twice->IsNull());
  ds.FieldByName("Price")->SetAsFloat(1);
  EXPECT_EQ(twice->AsFloat(), 2.0);
  ds.Cancel();
}

TEST_F(DataSetTest, ValidationSeesTheNewValueAndCanRefuseIt) {
  ds.Open();
  TField* price = ds.FieldByName("Price");
  std::vector<double> seen;
  price->OnValidate = [&](TField& f) {
    seen.push_back(f.AsFloat());
    if (f.AsFloat() < 0) throw EDatabaseError("negative");
  };
  int changes = 0;
  price->OnChange = [&](TField&) { ++changes; };
  ds.Edit();
  price->SetAsFloat(3);
  // Validation sees the new value before it is stored; throwing leaves the old value 3 and fires
  // no OnChange, so changes stays at 1.
  EXPECT_THROW(price->SetAsFloat(-1), EDatabaseError);
  EXPECT_EQ(price->AsFloat(), 3.0);
  EXPECT_EQ(seen, (std::vector<double>{3, -1}));
  EXPECT_EQ(changes, 1);
  price->Clear();
  EXPECT_TRUE(price->IsNull());
  EXPECT_EQ(seen.back(), 0.0);  // a null value reads as 0 during validation
}

namespace {

// Keeps the message of an exception shown through the application instead of displaying it.
class RecordingApplication : public HeadlessApplication {
 public:
  void ShowException(const std::exception& E) override { Shown = E.what(); }
  std::string Shown;
};

}  // namespace

TEST_F(DataSetTest, ActiveSetWhileLoadingOpensInLoaded) {
  // While loading, SetActive only records the request, and Loaded performs the open.
  ds.BeginLoading();
  ds.SetActive(true);
  EXPECT_FALSE(ds.Active());
  ds.Loaded();
  EXPECT_TRUE(ds.Active());

  MemDataSet broken;
  broken.FieldDefs().Add("Id", ftInteger);
  auto* ghost = new TIntegerField(&broken);
  ghost->SetFieldName("Ghost");
  ghost->SetDataSet(&broken);
  broken.BeginLoading();
  broken.SetActive(true);
  // Outside a designer, the open failure in Loaded reaches the caller: the Ghost field has no
  // definition.
  EXPECT_THROW(broken.Loaded(), EDatabaseError);

  RecordingApplication app;
  // SetApplication returns the previous application, which is put back right after so later tests
  // see it.
  ApplicationServices* previous = SetApplication(&app);
  broken.SetDesigning(true);
  broken.BeginLoading();
  broken.SetActive(true);
  EXPECT_NO_THROW(broken.Loaded());  // in a designer the error is shown instead
  SetApplication(previous);
  EXPECT_EQ(app.Shown, "Field 'Ghost' not found");
  EXPECT_FALSE(broken.Active());
}

TEST_F(DataSetTest, ACursorThatDoesNotOpenLeavesTheDatasetClosed) {
  class NoCursor : public MemDataSet {
   protected:
    // The cursor reports closed after opening, so Open gives up: no AfterOpen, and no default
    // fields are kept.
    bool IsCursorOpen() const override { return false; }
  } ds2;
  ds2.FieldDefs().Add("Id", ftInteger);
  int afterOpen = 0;
  ds2.AfterOpen = [&](TDataSet&) { ++afterOpen; };
  ds2.Open();
  EXPECT_FALSE(ds2.Active());
  EXPECT_EQ(afterOpen, 0);
  EXPECT_EQ(ds2.FieldCount(), 0);
}

// Lookup fields: the framework's computation calls the lookup dataset's Lookup.
namespace {

// Counts calls to Lookup, showing whether a lookup field asked the dataset or used its cache.
class CountingLookup : public MemDataSet {
 public:
  Variant Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields) override {
    ++Lookups;
    return MemDataSet::Lookup(KeyFields, KeyValues, ResultFields);
  }
  int Lookups = 0;
};

}  // namespace

TEST(DataSetLookupField, TakesItsValueFromTheLookupDataSet) {
  CountingLookup customers;
  customers.FieldDefs().Add("Id", ftInteger);
  customers.FieldDefs().Add("Name", ftString);
  customers.Rows = {{1, "Ann"}, {2, "Bob"}};
  MemDataSet orders;
  orders.FieldDefs().Add("OrderId", ftInteger);
  orders.FieldDefs().Add("CustomerId", ftInteger);
  orders.Rows = {{10, 2}, {11, 1}, {12, 3}};
  // Both definitions become persistent fields, so the lookup field can be added among them.
  for (int i = 0; i < 2; ++i) orders.FieldDefs()[i].CreateField(&orders);
  auto* customer = new TStringField(&orders);
  customer->SetFieldName("Customer");
  customer->SetFieldKind(fkLookup);
  customer->SetLookupDataSet(&customers);
  // KeyFields names the orders' field whose value is looked up, LookupKeyFields the customers'
  // field it is matched against, and LookupResultField the value returned.
  customer->SetKeyFields("CustomerId");
  customer->SetLookupKeyFields("Id");
  customer->SetLookupResultField("Name");
  customer->SetDataSet(&orders);

  auto names = [&] {
    std::vector<std::string> out;
    for (orders.First(); !orders.Eof(); orders.Next())
      out.push_back(customer->IsNull() ? "<null>" : customer->AsString());
    return out;
  };
  customers.Open();
  orders.Open();
  // Order 12 names customer 3, who does not exist, so its lookup field is null.
  EXPECT_EQ(names(), (Strings{"Bob", "Ann", "<null>"}));
  // At least one Lookup call for each order record.
  EXPECT_GE(customers.Lookups, 3);
  EXPECT_EQ(customers.FieldByName("Name")->AsString(), "Ann");  // the lookup dataset did not move

  orders.Close();
  customer->SetLookupCache(true);
  customers.Lookups = 0;
  orders.Open();
  // With the cache on, Open loads one entry per customer row, and browsing then makes no Lookup
  // calls.
  EXPECT_EQ(customer->LookupList().Count(), 2);
  EXPECT_EQ(names(), (Strings{"Bob", "Ann", "<null>"}));
  EXPECT_EQ(customers.Lookups, 0);

  orders.Close();
  customer->SetLookupResultField("");
  // A lookup field without a result field keeps the dataset from opening.
  EXPECT_THROW(orders.Open(), EDatabaseError);
  EXPECT_FALSE(orders.Active());

  auto* gone = new MemDataSet;
  customer->SetLookupDataSet(gone);
  delete gone;
  // Deleting the lookup dataset clears the field's reference to it.
  EXPECT_EQ(customer->LookupDataSet(), nullptr);
}
