// Master/detail datasets (the detail following its master, the master
// condition with awkward values, new detail records, circular sources) and
// the parameter collection (UpdateParams, "ParamData").
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraQueryDefs.h"
#include "LumbraErrorLang.h"
#include "platform/Component.h"
#include "platform/Exceptions.h"
#include "platform/db/DataSource.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

using namespace lumbra;
using ::testing::HasSubstr;
using Items = std::vector<std::string>;

namespace {

// Customers 3 to 6 hold the awkward master values: a quote, a would-be
// injection, a NUL character, a null.
const char* kShop =
    "CREATE TABLE customers(Id INTEGER PRIMARY KEY, Name string(20), Region string(20));"
    "INSERT INTO customers VALUES (1, 'Ann', 'North'), (2, 'Bob', 'South'), (3, 'Cy', 'It''s'),"
    "  (4, 'Eve', 'x'' OR ''a''=''a'), (5, 'Nul', 'N' || char(0) || 'x'), (6, 'Nil', NULL);"
    "CREATE TABLE orders(OrderId INTEGER PRIMARY KEY, CustomerId INTEGER, Region string(20), Item string(20));"
    "INSERT INTO orders VALUES (10, 1, 'North', 'a'), (11, 1, 'North', 'b'), (12, 2, 'South', 'c'),"
    "  (13, 3, 'It''s', 'd'), (14, 3, 'Other', 'e'), (15, 5, 'N' || char(0) || 'x', 'h'), (16, 5, 'N', 'i'),"
    "  (17, 6, NULL, 'f'), (18, 6, '', 'g');";

class MasterDetailTest : public ::testing::Test {
 protected:
  MasterDetailTest() {
    db.SetName("Db");
    m.SetName("Customers");
    d.SetName("Orders");
    m.SetFDatabase(&db);
    d.SetFDatabase(&db);
    src.SetDataSet(&m);
  }
  void SetUp() override {
    test::MakeDatabaseFile(dir.File("shop.lb3"), kShop);
    db.SetFDatabase(dir.File("shop.lb3"));
    db.Open();
    ASSERT_TRUE(db.Connected()) << db.DatabaseError().LastErrorMsg();
    m.SetFDatasetName("customers");
  }
  void TearDown() override {
    d.Close();
    m.Close();
    db.Close();
  }
  // The detail on the orders table (or on Sql), linked by MasterFields.
  void OpenDetail(const std::string& MasterFields, const std::string& Sql = "") {
    if (Sql.empty())
      d.SetFDatasetName("orders");
    else
      d.SetSQLText(Sql);
    d.SetMasterSource(&src);
    d.SetMasterFields(MasterFields);
    d.Open();
    ASSERT_TRUE(d.Active());
  }
  void MasterTo(int Id) { ASSERT_TRUE(m.Locate("Id", platform::Variant(Id), {})); }
  // The items the detail shows, sorted.
  Items DetailItems() {
    Items items;
    for (d.First(); !d.Eof(); d.Next()) items.push_back(d.FieldByName("Item")->AsString());
    std::sort(items.begin(), items.end());
    return items;
  }
  std::string Scalar(const std::string& Sql) {
    TLumbraRecordset r(&db);
    r.Open(Sql, 0);
    return r.RecordsCount() ? r.GetFieldAsText(0, 0) : "<none>";
  }

  test::TempDir dir;
  TLumbraDatabase db;
  TLumbraDataset m;
  TLumbraDataset d;
  platform::TDataSource src;
};

}  // namespace

TEST_F(MasterDetailTest, DetailFollowsTheMaster) {
  // A final ";" and blanks around the names change nothing.
  for (const char* fields : {"Id=CustomerId", "Id=CustomerId;", " Id = CustomerId ; "}) {
    SCOPED_TRACE(fields);
    d.Close();
    m.Close();
    OpenDetail(fields);
    EXPECT_TRUE(m.Active());  // opened by the detail
    EXPECT_EQ(DetailItems(), (Items{"a", "b"}));
    m.Next();
    EXPECT_EQ(DetailItems(), (Items{"c"}));
    EXPECT_THAT(d.SQLSelectStmt().SQL(), HasSubstr("WHERE (\"CustomerId\" = '2')"));
    MasterTo(3);
    EXPECT_EQ(DetailItems(), (Items{"d", "e"}));
    d.Last();
    MasterTo(1);  // the new rows are shown from their first one
    EXPECT_EQ(d.RecNo(), 1);
    EXPECT_EQ(d.FieldByName("Item")->AsString(), "a");
    // Without an active master the detail is not restricted.
    m.Close();
    EXPECT_EQ(d.RecordCount(), 9);
  }
}

TEST_F(MasterDetailTest, MasterValuesAreWrittenAsSqlValues) {
  OpenDetail("Id=CustomerId;Region=Region");
  MasterTo(3);
  EXPECT_EQ(DetailItems(), (Items{"d"}));
  EXPECT_THAT(d.SQLSelectStmt().SQL(), HasSubstr("(\"CustomerId\" = '3' AND \"Region\" = 'It''s')"));
  MasterTo(4);  // a region that would widen the condition if spliced in
  EXPECT_EQ(DetailItems(), Items{});
  MasterTo(6);  // a null key has no details, not those with an empty text
  EXPECT_EQ(DetailItems(), Items{});

  // A NUL inside a master value ends neither the literal nor the statement
  // (the master's field changes while it is edited, and the detail follows).
  MasterTo(5);
  m.Edit();
  m.FieldByName("Region")->SetAsString(std::string("N\0x", 3));
  EXPECT_EQ(DetailItems(), (Items{"h"}));
  m.Cancel();
}

TEST_F(MasterDetailTest, TheStatementsOwnConditionKeepsItsOr) {
  // The second ends its condition with a line comment.
  for (const char* sql : {"SELECT * FROM orders WHERE Item = 'a' OR Item = 'c'",
                          "SELECT * FROM orders WHERE Item = 'a' OR Item = 'c' -- a note\nORDER BY Item"}) {
    SCOPED_TRACE(sql);
    d.Close();
    OpenDetail("Id=CustomerId", sql);
    MasterTo(1);
    EXPECT_EQ(DetailItems(), (Items{"a"}));
    MasterTo(2);
    EXPECT_EQ(DetailItems(), (Items{"c"}));  // not also customer 1's "a"
    MasterTo(3);
    EXPECT_EQ(DetailItems(), Items{});
  }
}

TEST_F(MasterDetailTest, NewDetailRecordTakesTheMasterValuesBeforeOnNewRecord) {
  OpenDetail("Id=CustomerId;Region=Region");
  MasterTo(2);
  std::string seen;
  d.OnNewRecord = [&](platform::TDataSet& D) {
    seen = D.FieldByName("CustomerId")->AsString() + "/" + D.FieldByName("Region")->AsString();
    D.FieldByName("Item")->SetAsString("new");
  };
  d.Append();
  EXPECT_EQ(seen, "2/South");
  d.Post();
  EXPECT_EQ(Scalar("SELECT CustomerId || '/' || Region FROM orders WHERE Item = 'new'"), "2/South");
  EXPECT_EQ(DetailItems(), (Items{"c", "new"}));
}

TEST_F(MasterDetailTest, CircularMasterSourceIsRefused) {
  platform::TDataSource detailSrc;
  detailSrc.SetDataSet(&d);
  OpenDetail("Id=CustomerId");
  struct Case {
    const char* Name;
    TLumbraDataset& Dataset;
    TLumbraDataset* KeptMaster;
  };
  const Case cases[] = {
      {"itself", d, &m},           // d's own source
      {"its detail", m, nullptr},  // m -> d -> m
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      c.Dataset.SetMasterSource(&detailSrc);
      ADD_FAILURE() << "accepted";
    } catch (const platform::EDatabaseError& E) {
      EXPECT_THAT(E.what(), HasSubstr(LumbraMsg(msgDatasetMasterCircularReference)));
    }
    EXPECT_EQ(c.Dataset.MasterSource() ? c.Dataset.MasterSource()->DataSet() : nullptr, c.KeptMaster);
  }
  EXPECT_EQ(DetailItems(), (Items{"a", "b"}));  // the link still works
}

TEST_F(MasterDetailTest, ParamsOfAChosenStoredQuery) {
  auto add = [&](const std::string& Name, const std::string& Sql) {
    auto q = std::make_unique<TLumbraQueryDef>(&db.QueryDefs());
    q->SetQueryName(Name);
    q->SetSql(Sql);
    db.QueryDefs().Add(std::move(q));
  };
  add("byCustomer", "SELECT * FROM orders WHERE CustomerId = :cust AND Region = @reg");
  add("byCustomerOnly", "SELECT * FROM orders WHERE CustomerId = :cust");

  d.SetFDatasetName("byCustomer");  // ParamCheck off
  EXPECT_EQ(d.DatasetType(), dtQuery);
  EXPECT_EQ(d.ParamCount(), 0);

  d.SetParamCheck(true);
  d.SetFDatasetName("orders");
  d.SetFDatasetName("byCustomer");
  ASSERT_EQ(d.ParamCount(), 2);
  EXPECT_EQ(d.Params()[0].Name(), ":cust");
  EXPECT_EQ(d.Params()[1].Name(), "@reg");
  EXPECT_EQ(d.Params()[1].DataType(), ftString);
  EXPECT_EQ(d.Params()[1].ParamType(), platform::ptInput);

  // Values of same-named parameters survive the next choice.
  d.Params()[0].SetAsString("3");
  d.SetFDatasetName("byCustomerOnly");
  ASSERT_EQ(d.ParamCount(), 1);
  EXPECT_EQ(d.Params()[0].AsString(), "3");
  d.Open();  // held for the application, not bound: no row matches a null
  EXPECT_EQ(d.RecordCount(), 0);
}

TEST(DatasetParams, ParamDataRoundTripAndSetParams) {
  TLumbraDataset a, b, empty;
  a.Params().CreateParam(ftInteger, ":id", platform::ptInput).SetAsInteger(42);
  a.Params().CreateParam(ftString, ":name", platform::ptInput).SetAsString("it's");
  a.Params().CreateParam(ftString, ":none", platform::ptInput);

  const std::string text = platform::WriteComponentProperties(a);
  EXPECT_THAT(text, HasSubstr("ParamData = "));
  platform::ReadComponentProperties(b, text);
  EXPECT_TRUE(b.Params().IsEqual(a.Params()));

  EXPECT_EQ(platform::WriteComponentProperties(empty), "");
  EXPECT_EQ(platform::WriteComponentProperties(b, &a), "");  // same as the ancestor
  b.Params()[0].SetAsInteger(7);
  EXPECT_THAT(platform::WriteComponentProperties(b, &a), HasSubstr("ParamData = "));

  // SetParams takes the values of same-named parameters only.
  platform::TParams values;
  values.CreateParam(ftString, ":NAME", platform::ptInput).SetAsString("x");
  values.CreateParam(ftString, ":other", platform::ptInput).SetAsString("y");
  a.SetParams(values);
  EXPECT_EQ(a.ParamCount(), 3);
  EXPECT_EQ(a.Params()[0].AsInteger(), 42);
  EXPECT_EQ(a.Params()[1].AsString(), "x");
}
