// The in-memory indexes of a dataset: what a sort makes of them and takes
// from them, their upkeep after edits, IndexedBy and Index, and the choice of
// an index for a filter's narrowed scan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/query/LumbraInMemoryIndexes.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "platform/Locale.h"
#include "platform/db/Fields.h"
#include "support/Raised.h"
#include "support/TempDir.h"

using namespace lumbra;

namespace {

// A field filter as the index choice sees it.
class Filter : public TLumbraIndexableFilter {
 public:
  Filter(platform::TField* Field, std::vector<TLumbraFilterComparisonOperators> Operators)
      : FField(Field), FOperators(std::move(Operators)) {}
  platform::TField* FilterField() const override { return FField; }
  int FilterExpressionCount() const override { return static_cast<int>(FOperators.size()); }
  TLumbraFilterComparisonOperators FilterExpressionOperator(int Index) const override {
    return FOperators[static_cast<std::size_t>(Index)];
  }

 private:
  platform::TField* FField;
  std::vector<TLumbraFilterComparisonOperators> FOperators;
};

class IndexTest : public ::testing::Test {
 protected:
  IndexTest() {
    db.SetName("Db");
    ds.SetName("Ds");
    ds.SetFDatabase(&db);
    platform::SetCollationLocale("en");
  }
  ~IndexTest() override { platform::SetCollationLocale(""); }
  void SetUp() override {
    {
      TLumbraDatabase maker;
      maker.GetEngine().OpenDatabase(dir.File("i.lb3"), "");
      maker.GetEngine().ExecSQL(
          "CREATE TABLE p(id integer, Name string, Age integer);"
          "INSERT INTO p VALUES (1, 'Émile', 30), (2, 'bob', 25), (3, NULL, 40), (4, 'Anna', 30), (5, 'bob', 20),"
          " (6, 'Zoë', NULL);");
      maker.GetEngine().CloseDatabase();
    }
    db.DatatypeOptions().SetFUnicodeEncoding(ueUTF8);
    db.SetFDatabase(dir.File("i.lb3"));
    db.Open();
    ASSERT_TRUE(db.Connected()) << db.DatabaseError().LastErrorMsg();
    ds.SetFDatasetName("p");
    ds.Open();
  }
  void TearDown() override {
    ds.Close();
    db.Close();
  }
  platform::TField* F(const std::string& Name) { return ds.FieldByName(Name); }
  TLumbraInMemoryIndex& IndexOf(const std::string& Name) { return *ds.Indexes().IndexByFieldName(Name); }
  // The ids of a list of records, or of the visible list.
  std::vector<int> Ids(const std::vector<std::uint8_t*>& Records) {
    std::vector<int> ids;
    const int slot = F("id")->Tag();
    for (const std::uint8_t* r : Records)
      ids.push_back(TLumbraRecordset::SlotInt32(ds.Recordset().FieldValuePtr(r, slot)));
    return ids;
  }
  std::vector<int> VisibleIds() {
    std::vector<std::uint8_t*> records;
    for (int i = 0; i < ds.Recordset().RecordsCount(); ++i) records.push_back(ds.Recordset().Records(i));
    return Ids(records);
  }

  test::TempDir dir;
  TLumbraDatabase db;
  TLumbraDataset ds;
};

}  // namespace

TEST_F(IndexTest, OneIndexPerFieldAtItsTag) {
  ASSERT_EQ(ds.Indexes().Count(), 3);
  for (const char* name : {"id", "Name", "Age"}) {
    EXPECT_EQ(ds.Indexes().IndexByField(F(name))->Field(), F(name));
    EXPECT_EQ(&IndexOf(name), ds.Indexes().Items(F(name)->Tag()));
    EXPECT_FALSE(IndexOf(name).Current());
  }
  EXPECT_EQ(&IndexOf("NAME"), &IndexOf("Name"));
  EXPECT_EQ(test::RaisedBy([&] { ds.Indexes().IndexByFieldName("Nope"); }),
            "Ds: TLumbraFieldFilters.FilterByFieldName : Requested filter not found");
}

TEST_F(IndexTest, BuildIndexOrdersAscendingWithNullsFirst) {
  TLumbraInMemoryIndex& age = IndexOf("Age");
  age.BuildIndex();
  ASSERT_TRUE(age.Current());
  const std::vector<int> ids = Ids(age.IndexedRecords());
  EXPECT_EQ(ids.front(), 6);
  EXPECT_EQ(std::vector<int>(ids.begin() + 1, ids.begin() + 3), (std::vector<int>{5, 2}));
  EXPECT_EQ(ids.back(), 3);
  EXPECT_EQ(VisibleIds(), (std::vector<int>{1, 2, 3, 4, 5, 6}));  // the visible list is untouched
}

TEST_F(IndexTest, SortingCopiesACurrentIndexAndRefreshesIt) {
  ds.SetSortedBy("Name");
  ds.SetSorted(true);  // the Name index is made as a by-product
  TLumbraInMemoryIndex& name = IndexOf("Name");
  ASSERT_TRUE(name.Current());
  const std::vector<int> indexed = Ids(name.IndexedRecords());
  EXPECT_EQ(indexed, VisibleIds());
  // The two "bob" records stand in the index in some order; a descending
  // sort copies the index reversed, so they come out the other way round,
  // while the null name stays first.
  const std::vector<int> bobs(indexed.begin() + 2, indexed.begin() + 4);
  ds.SetSortedBy("Name DESC");
  EXPECT_EQ(VisibleIds(), (std::vector<int>{3, 6, 1, bobs[1], bobs[0], 4}));
  EXPECT_EQ(Ids(name.IndexedRecords()), indexed);  // still ascending

  // With a further key the copied order is sorted again.
  ds.SetSortedBy("Name DESC, Age DESC");
  EXPECT_EQ(VisibleIds(), (std::vector<int>{3, 6, 1, 2, 5, 4}));

  // A descending sort by a field without a current index leaves that index
  // ascending, its null first.
  ds.SetSortedBy("Age DESC");
  TLumbraInMemoryIndex& age = IndexOf("Age");
  ASSERT_TRUE(age.Current());
  const std::vector<int> ages = Ids(age.IndexedRecords());
  EXPECT_EQ(ages.front(), 6);
  EXPECT_EQ(ages[1], 5);
  EXPECT_EQ(ages.back(), 3);
}

TEST_F(IndexTest, NoIndexIsCurrentAfterAPostOrADelete) {
  IndexOf("Name").BuildIndex();
  IndexOf("Age").BuildIndex();
  ds.First();
  ds.Edit();
  F("Age")->SetAsInteger(99);
  ds.Post();
  EXPECT_FALSE(IndexOf("Name").Current());
  EXPECT_FALSE(IndexOf("Age").Current());
  IndexOf("Age").BuildIndex();  // made again when used
  ASSERT_TRUE(IndexOf("Age").Current());
  EXPECT_EQ(Ids(IndexOf("Age").IndexedRecords()).back(), 1);

  ds.Delete();
  EXPECT_FALSE(IndexOf("Age").Current());
  IndexOf("Name").BuildIndex();
  ds.Append();
  F("id")->SetAsInteger(7);
  ds.Post();
  EXPECT_FALSE(IndexOf("Name").Current());

  // A refresh reads new records: what the indexes held is gone.
  IndexOf("Name").BuildIndex();
  ds.Refresh();
  EXPECT_FALSE(IndexOf("Name").Current());
}

TEST_F(IndexTest, IndexedByFlagsAndBuildsTheNamedIndexes) {
  EXPECT_FALSE(ds.Indexed());  // a new dataset name turns it off
  ds.SetIndexedBy("Age;[Name]");
  EXPECT_TRUE(IndexOf("Age").Indexed());
  EXPECT_TRUE(IndexOf("Age").Current());
  EXPECT_TRUE(IndexOf("Name").Current());
  EXPECT_FALSE(IndexOf("id").Indexed());
  EXPECT_EQ(test::RaisedBy([&] { ds.SetIndexedBy("Nope"); }), "Ds: Field 'Nope' not found");
  EXPECT_EQ(ds.IndexedBy(), "Age;[Name]");

  // At the next open the flags come from IndexedBy, when Indexed is on;
  // the indexes are built when first used.
  ds.SetIndexed(true);
  ds.Close();
  ds.Open();
  EXPECT_TRUE(IndexOf("Age").Indexed());
  EXPECT_FALSE(IndexOf("Age").Current());
  EXPECT_FALSE(IndexOf("id").Indexed());

  // Index builds them once and leaves Indexed as it was.
  ds.SetIndexed(false);
  ds.Index();
  EXPECT_TRUE(IndexOf("Age").Current());
  EXPECT_TRUE(IndexOf("Name").Current());
  EXPECT_FALSE(ds.Indexed());

  ds.SetIndexedBy("");
  EXPECT_FALSE(ds.Indexed());
}

TEST_F(IndexTest, GetIndexedFilterPrefersIntegersAndNeedsOneRangeExpression) {
  ds.SetIndexed(true);
  ds.SetIndexedBy("Name;Age");
  IndexOf("Age").ClearIndex();
  Filter nameIsA(F("Name"), {CmpEqual});
  Filter ageAbove5(F("Age"), {CmpGreater});
  Filter ageNot5(F("Age"), {CmpNotEqual});
  Filter ageRange(F("Age"), {CmpGreater, CmpLesser});
  TLumbraInMemoryIndexes& indexes = ds.Indexes();

  EXPECT_EQ(indexes.GetIndexedFilter({&nameIsA, &ageAbove5}), &ageAbove5);
  EXPECT_TRUE(IndexOf("Age").Current());  // built for the scan
  EXPECT_EQ(indexes.GetIndexedFilter({&nameIsA, &ageNot5}), nullptr);
  EXPECT_EQ(indexes.GetIndexedFilter({&nameIsA, &ageRange}), nullptr);
  EXPECT_EQ(indexes.GetIndexedFilter({&nameIsA}), &nameIsA);

  // A field whose index is neither flagged nor current is passed over.
  Filter idIs1(F("id"), {CmpEqual});
  EXPECT_EQ(indexes.GetIndexedFilter({&idIs1, &nameIsA}), &nameIsA);

  ds.SetIndexed(false);
  EXPECT_EQ(indexes.GetIndexedFilter({&nameIsA, &ageAbove5}), nullptr);
}
