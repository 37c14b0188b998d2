// Stored SQL statements: the three writes compared with what SQLite holds in
// "Lumbra__SQLStmts", the refresh, the lookups, a dataset on a stored
// statement compared with SQLite's own answer; the datasets list and the
// dataset's version record.
#include "DatabaseFixture.h"
#include "LumbraDbo/database/LumbraSQLStmtDefs.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"

namespace lumbra::test {
namespace {

// Seed rows for every test: four people, only two of them 18 or older (Ann 34, Cy 58), which the
// dataset test counts.
constexpr const char* kPeople =
    "CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT, age INTEGER);"
    "INSERT INTO people(name, age) VALUES ('Ann', 34), ('Bob', 12), ('Cy', 58), ('Dee', 17);";

// Builds a string list from newline-separated text; a statement stored from it comes back with a
// newline after each line, so "SELECT 1" is held as "SELECT 1\n".
platform::StringList Text(const std::string& Lines) {
  platform::StringList l;
  l.SetText(Lines);
  return l;
}

// Each test gets a freshly made file holding the people table and an open connection; the
// statements table is not made here, so every test starts without it.
class SQLStmtDefsTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // The file is built from kPeople before Open; the assertion stops SetUp with the last recorded
    // error when no connection came up.
    db.SetFDatabase(MakeDatabase("s.lb3", kPeople));
    db.Open();
    ASSERT_TRUE(db.Connected()) << LastError();
  }
  TLumbraSQLStmtDefs& stmts() { return db.SQLStmtDefs(); }
  // The stored rows, by SQLite.
  std::vector<SqlRow> Stored() { return QueryRows(db.GetEngine(), "SELECT Name, Statement FROM Lumbra__SQLStmts"); }
  // The single-line count is compared with "1", so a missing table gives "0" and false.
  bool TableExists(const std::string& Name) {
    return Query("SELECT count(*) FROM sqlite_master WHERE name = '" + Name + "'") == Lines{"1"};
  }
};

TEST_F(SQLStmtDefsTest, CreateOnADatabaseWithoutTheTableCreatesItAndWritesOneRow) {
  ASSERT_FALSE(TableExists("Lumbra__SQLStmts"));
  // The first create on a file lacking the table makes the table itself, which the next assertion
  // checks against the statement text stored in sqlite_master.
  stmts().CreateSQLStmt("adults", Text("SELECT name FROM people\nWHERE age >= 18"));
  EXPECT_EQ(Query("SELECT sql FROM sqlite_master WHERE name = 'Lumbra__SQLStmts'"),
            Lines{"CREATE TABLE \"Lumbra__SQLStmts\" (\"Name\" TEXT(100) NOT NULL UNIQUE, \"Statement\" CLOB)"});
  EXPECT_NE(db.TableDefs().FindTable("Lumbra__SQLStmts"), nullptr);  // the definitions were read again
  EXPECT_EQ(Stored(), (std::vector<SqlRow>{{"adults", "SELECT name FROM people\nWHERE age >= 18\n"}}));
  ASSERT_EQ(stmts().Count(), 1);
  const TLumbraSQLStmtDef* s = stmts().Items(0);
  EXPECT_EQ(s->SQLStmtName(), "adults");
  EXPECT_EQ(s->SQL(), "SELECT name FROM people\nWHERE age >= 18\n");
  // The type follows the statement text: a SELECT here gives stSelect, the UPDATE row in the
  // refresh test gives stUpdate.
  EXPECT_EQ(s->SQLType(), stSelect);
  EXPECT_FALSE(s->Attached());
  EXPECT_EQ(s->SQLStmtFullName(), "adults");
  EXPECT_TRUE(db.Connected());
  EXPECT_FALSE(db.ReadOnly());
}

// Names compare without regard to letter case, so the second create rewrites the first row instead
// of adding one.
TEST_F(SQLStmtDefsTest, NamesDifferingInLetterCaseShareOneRow) {
  stmts().CreateSQLStmt("Adults", Text("SELECT 1"));
  stmts().CreateSQLStmt("ADULTS", Text("SELECT 2"));
  // The row takes the second spelling and text; the object keeps its name.
  EXPECT_EQ(Stored(), (std::vector<SqlRow>{{"ADULTS", "SELECT 2\n"}}));
  ASSERT_EQ(stmts().Count(), 1);
  EXPECT_EQ(stmts().Items(0)->SQLStmtName(), "Adults");
  EXPECT_EQ(stmts().Items(0)->SQL(), "SELECT 2\n");
  EXPECT_EQ(stmts().FindSQLStmt("adults"), stmts().Items(0));
}

TEST_F(SQLStmtDefsTest, RenameAndDelete) {
  stmts().CreateSQLStmt("one", Text("SELECT 1"));
  stmts().CreateSQLStmt("two", Text("SELECT 2"));

  // A rename of a name that is not stored neither throws nor touches the table, which still holds
  // both rows.
  EXPECT_NO_THROW(stmts().RenameSQLStmt("three", "four"));  // not stored: nothing
  EXPECT_EQ(Stored().size(), 2u);

  // "ONE" finds the entry stored as "one"; afterwards the list finds it only under the new name.
  stmts().RenameSQLStmt("ONE", "uno");
  EXPECT_EQ(Stored(), (std::vector<SqlRow>{{"uno", "SELECT 1\n"}, {"two", "SELECT 2\n"}}));
  EXPECT_EQ(stmts().FindSQLStmt("one"), nullptr);
  ASSERT_NE(stmts().FindSQLStmt("uno"), nullptr);

  EXPECT_NO_THROW(stmts().DeleteSQLStmt("missing"));
  EXPECT_EQ(stmts().Count(), 2);
  // Deleting through the item removes both its stored row and its entry in the list.
  stmts().FindSQLStmt("two")->DeleteSQLStmt();
  EXPECT_EQ(Stored(), (std::vector<SqlRow>{{"uno", "SELECT 1\n"}}));
  ASSERT_EQ(stmts().Count(), 1);
  EXPECT_EQ(stmts().Items(0)->SQLStmtName(), "uno");
}

TEST_F(SQLStmtDefsTest, RefreshReadsTheStoredRowsAndCreatesNothingWithoutTheTable) {
  // With no table, a refresh leaves the list empty and does not create the table.
  db.RefreshDefinitions();
  EXPECT_EQ(stmts().Count(), 0);
  EXPECT_FALSE(TableExists("Lumbra__SQLStmts"));

  // Rows written by another program appear with the next refresh, in order.
  db.GetEngine().ExecSQL(
      "CREATE TABLE \"Lumbra__SQLStmts\" (\"Name\" TEXT(100) NOT NULL UNIQUE, \"Statement\" CLOB);"
      "INSERT INTO Lumbra__SQLStmts VALUES ('b', 'UPDATE people SET age = age + 1'), ('a', 'DELETE FROM people');");
  db.RefreshDefinitions();
  ASSERT_EQ(stmts().Count(), 2);
  // The list keeps the order SQLite returns the rows in, "b" before "a", not sorted by name.
  EXPECT_EQ(stmts().Items(0)->SQLStmtName(), "b");
  EXPECT_EQ(stmts().Items(0)->SQLType(), stUpdate);
  EXPECT_EQ(stmts().Items(1)->SQL(), "DELETE FROM people");

  // A row the list does not hold yet is refused by name, and nothing is written.
  db.GetEngine().ExecSQL("INSERT INTO Lumbra__SQLStmts VALUES ('c', 'SELECT 3');");
  // The row inserted outside the list makes the create fail: the lookup of "C" in the list finds
  // nothing and raises, and the stored text of 'c' stays "SELECT 3".
  EXPECT_EQ(RaisedBy([&] { stmts().CreateSQLStmt("C", Text("SELECT 4")); }),
            "Db: TLumbraSelectStmts.SQLStmtByName : Requested SQLStmt not found");
  EXPECT_EQ(Query("SELECT Statement FROM Lumbra__SQLStmts WHERE Name = 'c'"), Lines{"SELECT 3"});
  EXPECT_FALSE(db.ReadOnly());
}

TEST_F(SQLStmtDefsTest, LookupsAndCopies) {
  stmts().CreateSQLStmt("Adults", Text("SELECT 1"));
  EXPECT_EQ(stmts().SQLStmtByName("ADULTS"), stmts().Items(0));
  EXPECT_EQ(RaisedBy([&] { stmts().SQLStmtByName("kids"); }),
            "Db: TLumbraSelectStmts.SQLStmtByName : Requested SQLStmt not found");

  // A list with no database: Assign copies the one entry, AddSQLStmts appends it again, so the
  // copy holds two, each owned by the copy.
  TLumbraSQLStmtDefs copy(nullptr);
  copy.Assign(stmts(), nullptr);
  copy.AddSQLStmts(stmts(), nullptr);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Items(1)->SQLStmtName(), "Adults");
  EXPECT_EQ(copy.Items(1)->SQL(), "SELECT 1\n");
  EXPECT_EQ(copy.Items(1)->SQLStmtDefs(), &copy);
  // Without a database the create writes nothing and adds no entry, so Count stays 2.
  EXPECT_NO_THROW(copy.CreateSQLStmt("x", Text("SELECT 2")));  // no database: nothing is written
  EXPECT_EQ(copy.Count(), 2);
}

// Closed and read-only, the create still writes the row by connecting for the write alone, and
// both flags are as before afterwards.
TEST_F(SQLStmtDefsTest, WritesOnADisconnectedReadOnlyDatabaseConnectForTheWriteOnly) {
  db.Close();
  db.SetReadOnly(true);
  stmts().CreateSQLStmt("kids", Text("SELECT name FROM people WHERE age < 18"));
  EXPECT_FALSE(db.Connected());
  EXPECT_TRUE(db.ReadOnly());
  // A separate SQLite connection reads the file, so the check does not rest on db's own state.
  SqliteFile f(db.Database());
  EXPECT_EQ(f.Column("SELECT Name FROM Lumbra__SQLStmts"), Lines{"kids"});
  EXPECT_EQ(stmts().Count(), 1);
}

TEST_F(SQLStmtDefsTest, ADatasetOnAStoredStatementShowsItsRows) {
  const std::string sql = "SELECT name, age FROM people WHERE age >= 18 ORDER BY age DESC";
  stmts().CreateSQLStmt("Adults", Text(sql));
  TLumbraDataset ds(nullptr);
  ds.SetFDatabase(&db);
  // "adults" matches the stored "Adults" regardless of case, which makes the dataset a SQL select.
  ds.SetFDatasetName("adults");
  EXPECT_EQ(ds.DatasetType(), dtSQLSelect);
  ds.Open();
  std::vector<SqlRow> shown;
  for (ds.First(); !ds.Eof(); ds.Next())
    shown.push_back({ds.FieldByName("name")->AsString(), ds.FieldByName("age")->AsString()});
  // The dataset's rows must equal SQLite's answer row for row, order included: Cy 58, then Ann 34.
  EXPECT_EQ(shown, QueryRows(db.GetEngine(), sql));
  EXPECT_EQ(shown.size(), 2u);
  ds.Close();

  // Once the statement is gone, the name denotes nothing.
  stmts().DeleteSQLStmt("Adults");
  // Switching to another name and back sets the name anew, and with the statement deleted it then
  // denotes nothing.
  ds.SetFDatasetName("x");
  ds.SetFDatasetName("adults");
  EXPECT_EQ(ds.DatasetType(), dtUnknown);
}

// Giving a dataset a database enters it into that database's Datasets list.
TEST_F(SQLStmtDefsTest, DatasetsListAndVersionRecord) {
  TLumbraDataset ds(nullptr);
  ds.SetName("Orders");
  ds.SetFDatabase(&db);
  ds.SetFDatasetName("people");
  // DatasetByName matches the component name "Orders" exactly, while FindDataset matches the
  // dataset name "people" regardless of case.
  EXPECT_EQ(db.Datasets().DatasetByName("Orders"), &ds);
  EXPECT_EQ(db.Datasets().FindDataset("PEOPLE"), &ds);
  try {
    db.Datasets().DatasetByName("orders");  // component names compare exactly
    ADD_FAILURE() << "found";
  } catch (const platform::EDatabaseError&) {
    ADD_FAILURE() << "a plain error is expected, not a database error";
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "TLumbraDatasets.DatasetByName : Dataset orders not found.");
  }

  // Moving the dataset to another database takes it out of the first list and into the other;
  // setting nullptr afterwards detaches it.
  TLumbraDatabase other;
  ds.SetFDatabase(&other);
  EXPECT_EQ(db.Datasets().IndexOf(&ds), -1);
  EXPECT_EQ(other.Datasets().IndexOf(&ds), 0);
  ds.SetFDatabase(nullptr);

  ds.VersionInfo().SetComponent("9.9");
  ds.VersionInfo().SetPackage("9.9");
  // The version record keeps its own values whatever the setters are given: both stay "0.51".
  EXPECT_EQ(ds.VersionInfo().Component(), "0.51");
  EXPECT_EQ(ds.VersionInfo().Package(), "0.51");
}

}  // namespace
}  // namespace lumbra::test
