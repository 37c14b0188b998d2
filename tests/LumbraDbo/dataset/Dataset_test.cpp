// The dataset core on real database files: choosing the SQL from the name,
// opening tables, views, SELECTs and attached tables, field definitions,
// record numbers and bookmarks, field values in and out of the record cache,
// the database link and the datasets list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/database/LumbraDatabaseOptions.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/dataset/LumbraDatasets.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/schema/LumbraDatabasesAttached.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/db/DbCommon.h"
#include "platform/db/FieldClasses.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

using namespace lumbra;
using platform::TField;

namespace {

using TestDatabase = TLumbraDatabase;

// The dataset with a way into the states that write fields (the edit and
// insert calls that enter them for real come with the write path).
class TestDataset : public TLumbraDataset {
 public:
  using TLumbraDataset::TLumbraDataset;
  // Sets a temporary state, runs Action, then restores the earlier state on both the normal and
  // the throwing path. This lets tests write fields without the edit or insert calls, and a
  // throwing field write never leaves the dataset in that state for later checks or for TearDown's
  // Close.
  void InState(platform::TDataSetState State, const std::function<void()>& Action) {
    // SetTempState hands back the state it replaced. Keeping it lets both exits restore exactly
    // that state rather than assuming browse.
    const platform::TDataSetState old = SetTempState(State);
    try {
      Action();
    } catch (...) {
      // The state is restored before the rethrow. Without this, an EXPECT_THROW inside Action
      // would leave the dataset in dsEdit after InState returns.
      RestoreState(old);
      throw;
    }
    RestoreState(old);
  }
};

// Each test gets its own temporary directory, a database named Db and a dataset named Ds. The
// dataset is linked to the database in SetUp, before any file exists, so a test only has to call
// Connect before opening.
class DatasetTest : public ::testing::Test {
 protected:
  // The component names are set here because several asserted error texts begin with the dataset's
  // name, as in "Ds: ...".
  DatasetTest() {
    db.SetName("Db");
    ds.SetName("Ds");
  }
  void SetUp() override { ds.SetFDatabase(&db); }
  // The dataset is closed before the database, so it is never still active on a database that has
  // already closed.
  void TearDown() override {
    ds.Close();
    db.Close();
  }

  // Builds d.lb3 from the given statements, points the database at the path MakeDatabaseFile
  // returns, and connects. ASSERT_TRUE inside a void helper only returns from the helper, so a
  // failed connect still lets the calling test run on.
  void Connect(const std::string& Sql) {
    db.SetFDatabase(test::MakeDatabaseFile(dir.File("d.lb3"), Sql));
    db.Open();
    ASSERT_TRUE(db.Connected()) << db.DatabaseError().LastErrorMsg();
  }
  // Runs SQL on the engine directly. The database's cached schema is not reread afterwards;
  // AColumnMissingFromTheSchemaFailsTheOpen depends on this.
  void Exec(const std::string& Sql) { db.GetEngine().ExecSQL(Sql); }
  // Callers pass only the names of fields the open dataset has. The lookup ignores case, as
  // OpensATable checks.
  TField& F(const std::string& Name) { return *ds.FieldByName(Name); }
  // Returns the definition names in column order, so tests can check both the order and the
  // renaming of repeated names.
  std::vector<std::string> FieldDefNames() {
    std::vector<std::string> names;
    for (int i = 0; i < ds.FieldDefs().Count(); ++i) names.push_back(ds.FieldDefs()[i].Name());
    return names;
  }

  test::TempDir dir;
  TestDatabase db;
  TestDataset ds;
};

// Rows are inserted in the order Ann, Bob, Cy, so their rowids are 1 to 3. Bob's qty is NULL, so
// "qty IS NOT NULL" keeps Ann and Cy, and "qty > 5" keeps only Cy (7).
const char* kPeople =
    "CREATE TABLE t(id integer, name string(20), qty integer);"
    "INSERT INTO t VALUES (1, 'Ann', 5), (2, 'Bob', NULL), (3, 'Cy', 7);";

// A known table name makes the dataset a table dataset, gives it a generated SELECT, and on open
// yields field definitions, rowid bookkeeping and the cached rows.
TEST_F(DatasetTest, OpensATable) {
  Connect(kPeople);
  ds.SetFDatasetName("t");
  EXPECT_EQ(ds.DatasetType(), dtTable);
  // The generated text quotes the table name and ends with ";\n".
  EXPECT_EQ(ds.SQL().Text(), "SELECT * FROM \"t\";\n");
  EXPECT_FALSE(ds.Active());

  ds.Open();
  ASSERT_TRUE(ds.Active());
  EXPECT_EQ(FieldDefNames(), (std::vector<std::string>{"id", "name", "qty"}));
  EXPECT_EQ(ds.FieldDefs()[1].DataType(), ftWideString);  // texts are UTF-16 by default
  EXPECT_EQ(ds.FieldDefs()[1].Size(), 20);
  // t declares no primary key, yet one key and one rowid table are counted for it.
  EXPECT_EQ(ds.SQLSelectStmt().PrimaryKeyCount(), 1);
  EXPECT_EQ(ds.Recordset().RowidTablesCount(), 1);
  EXPECT_EQ(ds.RecordCount(), 3);
  // Each field's Tag equals its column position, 0 to 2 here.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ds.Fields()[i]->Tag(), i);
  EXPECT_EQ(F("name").AsString(), "Ann");
  EXPECT_EQ(F("qty").AsInteger(), 5);
  // Records is zero-based, so record 2 is Cy. The second argument picks rowid table 0, and Cy was
  // the third row inserted, so its rowid is 3.
  EXPECT_EQ(TLumbraRecordset::GetRowId(ds.Recordset().Records(2), 0), 3);
  // The lookup ignores case: "NAME" returns the very same field object.
  EXPECT_EQ(ds.FieldByName("NAME"), &F("name"));

  ds.Close();
  // Close resets the type to dtUnknown, and the reopen below resolves it from the name again.
  EXPECT_EQ(ds.DatasetType(), dtUnknown);
  EXPECT_NE(ds.SQLSelectStmt().StmtHandle(), nullptr);  // kept for the next open of the same text
  EXPECT_EQ(ds.FieldCount(), 0);                        // the fields made by the open are gone
  ds.Open();                                            // the name is looked up again
  EXPECT_EQ(ds.DatasetType(), dtTable);
  ds.Last();
  EXPECT_EQ(F("name").AsString(), "Cy");
}

// A persistent field attached before the name is set narrows the generated SELECT to its own
// column. Unlike the fields made by an open, it survives Close.
TEST_F(DatasetTest, PersistentFieldsSelectOnlyTheirColumns) {
  Connect(kPeople);
  // Created and attached before SetFDatasetName, so the SQL built from the name already lists only
  // "name".
  auto* name = new platform::TWideStringField(&ds);
  name->SetFieldName("name");
  name->SetDataSet(&ds);
  ds.SetFDatasetName("t");
  EXPECT_EQ(ds.SQL().Text(), "SELECT \"name\" FROM \"t\";\n");
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 1);
  EXPECT_EQ(name->AsString(), "Ann");
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 1);  // persistent fields stay
}

// Text given by SetSQLText makes the dataset dtSQLDirect. With an expression column and no primary
// key, it opens read-only.
TEST_F(DatasetTest, OpensASelectOfItsOwn) {
  Connect(kPeople);
  ds.SetSQLText("SELECT name, qty * 2 AS dbl FROM t WHERE qty IS NOT NULL ORDER BY name DESC");
  EXPECT_EQ(ds.DatasetType(), dtSQLDirect);
  ds.Open();
  EXPECT_EQ(FieldDefNames(), (std::vector<std::string>{"name", "dbl"}));
  EXPECT_EQ(ds.FieldDefs()[1].DataType(), ftString);  // an expression: typed before the first row
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(F("name").AsString(), "Cy");
  // ORDER BY name DESC puts Cy first. Cy's qty 7 doubles to 14, which is read through the ftString
  // field as text.
  EXPECT_EQ(F("dbl").AsString(), "14");
  EXPECT_EQ(ds.SQLSelectStmt().PrimaryKeyCount(), 0);
  // No primary key is counted for this SELECT, and the dataset reports itself read-only and not
  // modifiable.
  EXPECT_TRUE(ds.ReadOnly());
  EXPECT_FALSE(ds.CanModify());

  // The SQL of a view: its columns come from t, which the view's SELECT
  // does not name, so no rowid column fits and nothing can be written.
  Exec("CREATE VIEW v AS SELECT name, qty FROM t WHERE qty > 5");
  // Only Cy's qty of 7 passes the view's "qty > 5", hence the single row checked below.
  ds.SetSQLText("SELECT * FROM v");
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(F("name").AsString(), "Cy");
  EXPECT_FALSE(ds.SQLSelectStmt().WriteAllowed());
  EXPECT_TRUE(ds.ReadOnly());
}

// A WITHOUT ROWID table opens but cannot be written back, even though it declares a PRIMARY KEY.
TEST_F(DatasetTest, ATableWithoutRowidOpensReadOnly) {
  // Its name and column hold "create" too, which once made it a CREATE.
  Connect(
      "CREATE TABLE CreatedItems(created string(10) PRIMARY KEY, v integer) WITHOUT ROWID;"
      "INSERT INTO CreatedItems VALUES ('today', 1);");
  ds.SetFDatasetName("CreatedItems");
  ds.Open();
  // The declared PRIMARY KEY is not counted here: the key count stays 0 for a table without a
  // rowid.
  EXPECT_EQ(ds.SQLSelectStmt().PrimaryKeyCount(), 0);
  EXPECT_EQ(F("created").AsString(), "today");
  EXPECT_EQ(F("v").AsInteger(), 1);
  EXPECT_FALSE(ds.SQLSelectStmt().WriteAllowed());
  EXPECT_TRUE(ds.ReadOnly());
}

// Naming a view gives dtView. Like the view's SQL above, it opens read-only.
TEST_F(DatasetTest, OpensAViewByNameReadOnly) {
  Connect(std::string(kPeople) + "CREATE VIEW v AS SELECT name FROM t WHERE qty > 5;");
  ds.SetFDatasetName("v");
  EXPECT_EQ(ds.DatasetType(), dtView);
  ds.Open();
  EXPECT_EQ(F("name").AsString(), "Cy");
  EXPECT_TRUE(ds.ReadOnly());
  EXPECT_FALSE(ds.CanModify());
}

// Both files hold a table T of different types: text in main and integer in aux. This tells which
// file a read came from.
TEST_F(DatasetTest, OpensATableOfAnAttachedDatabaseByItsFullName) {
  Connect("CREATE TABLE T(v string(10)); INSERT INTO T VALUES ('main');");
  const std::string other =
      test::MakeDatabaseFile(dir.File("aux.lb3"), "CREATE TABLE T(v integer); INSERT INTO T VALUES (42);");
  // wiring: the database's own attach operation (an entry, the ATTACH, a
  // schema refresh) stands in here through the same public parts.
  auto* entry = new TLumbraDatabaseAttached(&db.Databases());
  // The alias matches the "AS aux" of the ATTACH below, so the entry and SQLite use the same
  // schema name.
  entry->SetAliasName("aux");
  entry->SetDatabase(other);
  db.Databases().Add(entry);
  Exec("ATTACH DATABASE '" + other + "' AS aux;");
  // The definitions read at connect hold only main's tables. This refresh is what lets FindTable
  // see "aux.T".
  db.RefreshDefinitions();
  ASSERT_NE(db.TableDefs().FindTable("aux.T"), nullptr);

  // The full name splits into schema and table. DatasetName keeps only "T", and the SQL quotes
  // each part separately.
  ds.SetFDatasetName("aux.T");
  EXPECT_EQ(ds.DatasetName(), "T");
  EXPECT_EQ(ds.DatasetFullName(), "aux.T");
  EXPECT_EQ(ds.SQL().Text(), "SELECT * FROM \"aux\".\"T\";\n");
  ds.Open();
  EXPECT_EQ(ds.FieldDefs()[0].DataType(), ftInteger);  // the attached table's field, not main's
  EXPECT_EQ(F("v").AsInteger(), 42);
  ASSERT_EQ(ds.SQLSelectStmt().TableDefs().Count(), 1);
  EXPECT_EQ(ds.SQLSelectStmt().TableDefs().Items(0)->TableFullName(), "aux.T");
  // One attached table with a rowid is enough for writes to be allowed.
  EXPECT_TRUE(ds.SQLSelectStmt().WriteAllowed());

  // A bare T is main's (SQLite looks in main before the attached databases).
  ds.SetSQLText("SELECT v FROM T");
  // Reopened with the new text, the single table definition now points at main's T.
  ds.Open();
  EXPECT_EQ(ds.FieldDefs()[0].DataType(), ftWideString);
  EXPECT_EQ(ds.SQLSelectStmt().TableDefs().Items(0)->TableFullName(), "T");
  EXPECT_EQ(F("v").AsString(), "main");

  // Both tables named in one SELECT: the column's database cannot be told,
  // so no table is tied to it and nothing can be written.
  ds.SetSQLText("SELECT v FROM T WHERE v IN (SELECT v FROM aux.T) OR 1");
  ds.Open();
  // The table definition falls back to one named RecordsetSchema, with writing disallowed.
  EXPECT_EQ(ds.SQLSelectStmt().TableDefs().Items(0)->TableName(), "RecordsetSchema");
  EXPECT_FALSE(ds.SQLSelectStmt().WriteAllowed());
  EXPECT_EQ(F("v").AsString(), "main");
  ds.Close();
  db.DetachDatabase("aux");
}

// An unknown name leaves the type unknown and both names empty. Opening with neither a name nor
// SQL raises, and the same message is also recorded by the database.
TEST_F(DatasetTest, UnknownAndEmptyNames) {
  Connect(kPeople);
  ds.SetFDatasetName("nosuch");
  EXPECT_EQ(ds.DatasetType(), dtUnknown);
  EXPECT_EQ(ds.DatasetName(), "");
  EXPECT_EQ(ds.DatasetFullName(), "");
  try {
    ds.Open();
    FAIL() << "an empty name with an empty SQL list opened";
  } catch (const platform::EDatabaseError& e) {
    // The raised text is prefixed with the component name "Ds: ". The recorded one at 455 uses
    // "Dataset : <dataset name> : ", here with an empty name between the colons.
    EXPECT_STREQ(e.what(), "Ds: TLumbraDataset.Open : Missing DatasetName, or SQL is empty.");
  }
  EXPECT_EQ(db.DatabaseError().LastErrorMsg(),
            "Dataset :  : TLumbraDataset.Open : Missing DatasetName, or SQL is empty.");
  EXPECT_FALSE(ds.Active());

  // The SQL text is set first and the unknown name second. The name then stays empty, so Open
  // falls back to the SQL list.
  ds.SetSQLText("SELECT name FROM t");
  ds.SetFDatasetName("still not there");  // the SQL list's own text is used
  EXPECT_EQ(ds.DatasetType(), dtUnknown);
  EXPECT_EQ(ds.DatasetFullName(), "");
  ds.Open();
  EXPECT_EQ(ds.DatasetType(), dtSQLDirect);  // the emptied name now means the SQL list
  EXPECT_EQ(F("name").AsString(), "Ann");
  // A SELECT on the single table t counts as modifiable, unlike the expression SELECT earlier.
  EXPECT_TRUE(ds.CanModify());  // a SELECT on one table writes back to it
  ds.Close();

  // This dataset has no database at all, so Open raises before any SQL is run.
  TLumbraDataset lone;
  lone.SetSQLText("SELECT 1");
  EXPECT_THROW(lone.Open(), platform::EDatabaseError);  // "Missing Database Property"
}

// With auto-activation off, opening on a closed database raises. With it on, Open connects the
// database itself.
TEST_F(DatasetTest, OpeningConnectsTheDatabaseWhenAllowed) {
  Connect(kPeople);
  db.Close();
  ds.SetDatabaseAutoActivate(false);
  ds.SetSQLText("SELECT name FROM t");
  try {
    ds.Open();
    FAIL() << "opened on a closed database";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_STREQ(e.what(),
                 "Ds: TLumbraDataset.Open : Unable to open Dataset because the Database is not connected. Check the "
                 "components create order of your form. The database must be created before the datasets");
  }
  ds.SetDatabaseAutoActivate(true);
  ds.Open();
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(F("name").AsString(), "Ann");
}

// A repeated column name is first qualified with its table. If that name is taken too, a counter
// is appended. So t.name, u.name, t.name becomes name, u.name, t.name, and name three times
// becomes name, t.name, t.name_1.
TEST_F(DatasetTest, SameColumnNamesGetTheFullNameThenANumber) {
  Connect(std::string(kPeople) + "CREATE TABLE u(name string(5)); INSERT INTO u VALUES ('x');");
  ds.SetSQLText("SELECT t.name, u.name, t.name FROM t, u");
  ds.Open();
  EXPECT_EQ(FieldDefNames(), (std::vector<std::string>{"name", "u.name", "t.name"}));
  ds.SetSQLText("SELECT name, name, name FROM t");
  ds.Open();
  EXPECT_EQ(FieldDefNames(), (std::vector<std::string>{"name", "t.name", "t.name_1"}));
  EXPECT_EQ(F("t.name_1").AsString(), "Ann");
}

// RecNo is one-based. A bookmark is a 4-byte value that orders as the rows do, and an empty one
// compares as greater than a real one.
TEST_F(DatasetTest, RecNoAndBookmarks) {
  Connect(kPeople);
  ds.SetFDatasetName("t");
  int scrolls = 0;
  ds.AfterScroll = [&](platform::TDataSet&) { ++scrolls; };
  ds.Open();
  EXPECT_EQ(ds.RecNo(), 1);
  ds.Next();
  EXPECT_EQ(ds.RecNo(), 2);
  const platform::TBookmark bob = ds.GetBookmark();
  // A bookmark taken on a row is exactly four bytes long.
  ASSERT_EQ(bob.size(), 4u);
  ds.Last();
  EXPECT_EQ(ds.RecNo(), 3);
  const platform::TBookmark cy = ds.GetBookmark();
  EXPECT_EQ(ds.CompareBookmarks(bob, cy), -1);
  EXPECT_EQ(ds.CompareBookmarks(cy, bob), 1);
  EXPECT_EQ(ds.CompareBookmarks(bob, bob), 0);
  EXPECT_EQ(ds.CompareBookmarks({}, bob), 1);
  EXPECT_TRUE(ds.BookmarkValid(bob));
  // An arbitrary 4-byte value that no row produced is rejected.
  EXPECT_FALSE(ds.BookmarkValid({3, 0, 0, 0}));
  ds.GotoBookmark(bob);
  EXPECT_EQ(F("name").AsString(), "Bob");
  EXPECT_EQ(ds.RecNo(), 2);

  ds.SetRecNo(3);
  EXPECT_EQ(F("name").AsString(), "Cy");
  const int before = scrolls;
  ds.SetRecNo(3);  // the current record: nothing happens
  EXPECT_EQ(scrolls, before);
  ds.SetRecNo(1);
  EXPECT_EQ(F("name").AsString(), "Ann");
  // Moving from Cy to Ann fired AfterScroll exactly once, while the repeated SetRecNo(3) fired
  // nothing.
  EXPECT_EQ(scrolls, before + 1);

  // An empty result gives RecNo -1, a count of 0 and an empty bookmark.
  ds.SetSQLText("SELECT name FROM t WHERE 0");
  ds.Open();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_EQ(ds.RecNo(), -1);
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_TRUE(ds.GetBookmark().empty());
}

// For a NULL field, GetFieldData returns false and leaves the caller's buffer alone. For a
// non-NULL field with a null buffer, it only reports true.
TEST_F(DatasetTest, NullFieldsReadAsNull) {
  Connect(kPeople);
  ds.SetFDatasetName("t");
  ds.Open();
  ds.Next();  // Bob: qty is NULL
  TField& qty = F("qty");
  EXPECT_TRUE(qty.IsNull());
  std::int32_t value = 77;
  EXPECT_FALSE(ds.GetFieldData(&qty, &value));
  EXPECT_EQ(value, 77);  // nothing copied
  EXPECT_EQ(qty.AsInteger(), 0);
  EXPECT_TRUE(ds.GetFieldData(&F("name"), nullptr));
}

// The table is created after the schema was read, so the parsed statement and the engine disagree
// on the column count. Open raises a generic message, and the detail reaches the error list only
// because LogErrors is on.
TEST_F(DatasetTest, AColumnMissingFromTheSchemaFailsTheOpen) {
  Connect(kPeople);
  Exec("CREATE TABLE later(x integer)");  // after the schema was read
  db.Options().SetLogErrors(true);
  ds.SetSQLText("SELECT x FROM later");
  try {
    ds.Open();
    FAIL() << "opened without field definitions";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Ds: TLumbraDataset.InternalOpen : Cannot Open Dataset.");
  }
  const std::string log = db.DatabaseError().ErrorStringList().Text();
  EXPECT_NE(log.find("Dataset :  : TLumbraDataset.InitFieldDefs : Columns count from parsed SQL statement doesn't "
                     "match SQLite engine columns count."),
            std::string::npos)
      << log;
  EXPECT_FALSE(ds.Active());
  // A failed open leaves no operations available on the statement.
  EXPECT_TRUE(ds.SQLSelectStmt().AvailableOperations().Empty());
}

// There are fifteen columns, one per declared type name, in the same order as the types vector
// checked at 606.
const char* kAllTypes =
    "CREATE TABLE v(s string(20), w widestring(20), si smallint, i integer, wd word, l largeint, b boolean,"
    " f float, c currency, n bcd, d date, tm time, dt datetime, fc fixedchar(5), bs bytes);";

// Each declared type maps to its field type, and each value survives a read from the file, a write
// into the cached record and a read back. Clearing turns every field NULL.
TEST_F(DatasetTest, EveryFieldTypeCrossesIntact) {
  // Under the default UTF-16 handling every text is typed wide; the 8-bit
  // text field is made one by a custom field definition.
  db.DatatypeOptions().CustomFieldDefs().Add(std::make_unique<TLumbraCustomFieldDef>("v", "s", ftString, 20, 0));
  Connect(kAllTypes);
  const platform::TDateTime date = platform::EncodeDate(2024, 2, 29);
  const platform::TDateTime time = platform::EncodeTime(12, 34, 56, 789);
  const platform::TDateTime stamp = platform::EncodeDate(1999, 12, 31) + platform::EncodeTime(23, 59, 58, 7);
  TLumbraDatabaseDataTypeOptions& o = db.DatatypeOptions();
  // These storages decide the literals below: a day number for the date, milliseconds of the day
  // for the time, and a millisecond timestamp for the datetime.
  o.SetBooleanStorage(asInteger);
  o.SetDateStorage(asInteger);
  o.SetTimeStorage(asInteger);
  o.SetDateTimeStorage(dtsDateTime);
  char stampText[64];
  // %.17g prints enough digits for the double to read back as the same value.
  std::snprintf(stampText, sizeof stampText, "%.17g", platform::DateTimeToTimeStampMSecs(stamp));
  Exec(
      "INSERT INTO v VALUES ('Zoë ☃', 'Ωmega ☃', -32768, 2147483647, 65535, 9007199254740993, 1, 1.25, 12.5,"
      " 123456, " +
      std::to_string(platform::DateTimeToDayNumber(date)) + ", " +
      std::to_string(platform::DateTimeToMSecsOfDay(time)) + ", " + stampText + ", 'abc', X'0001FF')");
  ds.SetFDatasetName("v");
  ds.Open();

  const std::vector<TFieldType> types = {ftString,   ftWideString, ftSmallint, ftInteger,   ftWord,
                                         ftLargeint, ftBoolean,    ftFloat,    ftCurrency,  ftBCD,
                                         ftDate,     ftTime,       ftDateTime, ftFixedChar, ftBytes};
  ASSERT_EQ(ds.FieldCount(), static_cast<int>(types.size()));
  for (int i = 0; i < ds.FieldCount(); ++i) EXPECT_EQ(ds.Fields()[i]->DataType(), types[i]) << i;

  // Read from the file.
  EXPECT_EQ(F("s").AsString(), "Zoë ☃");
  EXPECT_EQ(F("w").AsWideString(), u"Ωmega ☃");
  EXPECT_EQ(F("si").AsInteger(), -32768);
  EXPECT_EQ(F("i").AsInteger(), 2147483647);
  EXPECT_EQ(F("wd").AsInteger(), 65535);
  EXPECT_EQ(F("l").AsLargeInt(), 9007199254740993LL);
  EXPECT_TRUE(F("b").AsBoolean());
  EXPECT_EQ(F("f").AsFloat(), 1.25);
  EXPECT_EQ(F("c").AsCurrency(), 12.5);
  // The stored integer 123456 reads back as a BCD with four decimal places.
  EXPECT_EQ(F("n").AsString(), "12.3456");
  EXPECT_EQ(F("d").AsDateTime(), date);
  EXPECT_NEAR(F("tm").AsDateTime(), time, 1e-9);
  EXPECT_NEAR(F("dt").AsDateTime(), stamp, 1e-9);
  EXPECT_EQ(F("fc").AsString(), "abc");
  EXPECT_EQ(F("bs").AsBytes(), (std::vector<std::uint8_t>{0, 1, 255}));

  // Written into the record and read back.
  const platform::TDateTime date2 = platform::EncodeDate(1, 1, 1);
  const platform::TDateTime time2 = platform::EncodeTime(0, 0, 0, 1);
  const platform::TDateTime stamp2 = platform::EncodeDate(2038, 1, 19) + platform::EncodeTime(3, 14, 8, 999);
  // The writes change only the cached record. Nothing is posted to the file.
  ds.InState(platform::dsEdit, [&] {
    F("s").SetAsString("Ærø ✓ 日本");
    F("w").SetAsWideString(u"日本 ✓");
    F("si").SetAsInteger(-7);
    // The minimum is spelled as an expression because the literal 2147483648 does not fit in an
    // int.
    F("i").SetAsInteger(-2147483647 - 1);
    F("wd").SetAsInteger(0);
    F("l").SetAsLargeInt(-9223372036854775807LL - 1);
    F("b").SetAsBoolean(false);
    F("f").SetAsFloat(-0.1);
    F("c").SetAsCurrency(3.25);
    F("n").SetAsString("-7.0001");
    F("d").SetAsDateTime(date2);
    F("tm").SetAsDateTime(time2);
    F("dt").SetAsDateTime(stamp2);
    F("fc").SetAsString("xy");
    F("bs").SetAsBytes({9, 8});
  });
  EXPECT_EQ(F("s").AsString(), "Ærø ✓ 日本");
  EXPECT_EQ(F("w").AsWideString(), u"日本 ✓");
  EXPECT_EQ(F("si").AsInteger(), -7);
  EXPECT_EQ(F("i").AsInteger(), -2147483647 - 1);
  EXPECT_EQ(F("wd").AsInteger(), 0);
  EXPECT_EQ(F("l").AsLargeInt(), -9223372036854775807LL - 1);
  EXPECT_FALSE(F("b").AsBoolean());
  EXPECT_EQ(F("f").AsFloat(), -0.1);
  EXPECT_EQ(F("c").AsCurrency(), 3.25);
  EXPECT_EQ(F("n").AsString(), "-7.0001");
  EXPECT_EQ(F("d").AsDateTime(), date2);
  EXPECT_NEAR(F("tm").AsDateTime(), time2, 1e-9);
  EXPECT_NEAR(F("dt").AsDateTime(), stamp2, 1e-9);
  EXPECT_EQ(F("fc").AsString(), "xy");
  EXPECT_EQ(F("bs").AsBytes(), (std::vector<std::uint8_t>{9, 8}));

  // Each write marked its slot changed and the record updated.
  std::uint8_t* record = ds.Recordset().Records(0);
  for (int i = 0; i < ds.FieldCount(); ++i)
    EXPECT_TRUE(TLumbraRecordset::IsFieldChanged(ds.Recordset().FieldValuePtr(record, i))) << i;
  EXPECT_TRUE(TLumbraRecordset::HasRecordState(record, rsUpdated, true));

  // Null: texts give their pool entries back.
  ds.InState(platform::dsEdit, [&] {
    for (int i = 0; i < ds.FieldCount(); ++i) ds.Fields()[i]->Clear();
  });
  for (int i = 0; i < ds.FieldCount(); ++i) EXPECT_TRUE(ds.Fields()[i]->IsNull()) << i;
  EXPECT_EQ(F("s").AsString(), "");
  // A text written after NULL gets a new entry and reads back normally.
  ds.InState(platform::dsEdit, [&] { F("s").SetAsString("again"); });
  EXPECT_EQ(F("s").AsString(), "again");
}

// For each mix of storage options, a row is written in that storage's own literal form and must
// read back as the same date, time and stamp.
TEST_F(DatasetTest, DatesAndTimesInEveryStorageOption) {
  Connect("CREATE TABLE dates(d date, tm time, dt datetime);");
  const platform::TDateTime date = platform::EncodeDate(1899, 12, 29);
  const platform::TDateTime time = platform::EncodeTime(23, 59, 59, 0);
  const platform::TDateTime stamp = platform::EncodeDate(2001, 9, 9) + platform::EncodeTime(1, 46, 40, 0);
  struct Case {
    TLumbraBooleanStorage Date, Time;
    TLumbraDateTimeStorage DateTime;
  };
  TLumbraDatabaseDataTypeOptions& o = db.DatatypeOptions();
  const auto literal = [](double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return std::string(text);
  };
  // Five cases cover each datetime storage once, and each date and time storage in both forms.
  for (const Case c :
       {Case{asInteger, asInteger, dtsDateTime}, Case{asText, asText, dtsJulian}, Case{asText, asInteger, dtsText},
        Case{asInteger, asText, dtsUnix}, Case{asInteger, asInteger, dtsMac}}) {
    SCOPED_TRACE(testing::Message() << "storage " << int(c.Date) << int(c.Time) << int(c.DateTime));
    o.SetDateStorage(c.Date);
    o.SetTimeStorage(c.Time);
    o.SetDateTimeStorage(c.DateTime);
    const std::int32_t day = platform::DateTimeToDayNumber(date);
    const std::int32_t ms = platform::DateTimeToMSecsOfDay(time);
    // Text storage uses the options' own formatting, quoted, so the literal is exactly what those
    // options read.
    const std::string d = c.Date == asInteger ? std::to_string(day) : "'" + o.DateToText(day) + "'";
    const std::string tm = c.Time == asInteger ? std::to_string(ms) : "'" + o.TimeToText(ms) + "'";
    std::string dt;
    switch (c.DateTime) {
      case dtsDateTime:
        dt = literal(platform::DateTimeToTimeStampMSecs(stamp));
        break;
      case dtsJulian:
        dt = literal(TLumbraDatabaseDataTypeOptions::DateTimeToJulian(stamp));
        break;
      case dtsText:
        dt = "'" + o.DateTimeToText(platform::DateTimeToTimeStampMSecs(stamp)) + "'";
        break;
      case dtsUnix:
        dt = "1000000000";
        break;  // the stamp's seconds since 1970-01-01
      case dtsMac:
        dt = "3082844800";
        break;  // and since 1904-01-01
    }
    // The table is emptied first, so each reopen sees only the row for the current case.
    Exec("DELETE FROM dates; INSERT INTO dates VALUES (" + d + ", " + tm + ", " + dt + ");");
    ds.SetFDatasetName("dates");
    ds.Open();
    EXPECT_EQ(F("d").AsDateTime(), date);
    EXPECT_NEAR(F("tm").AsDateTime(), time, 1e-9);
    EXPECT_NEAR(F("dt").AsDateTime(), stamp, 1e-8);
    ds.Close();
  }
}

// Setting a field while browsing raises, and the message is also recorded with the dataset name t.
// A read-only field raises even in dsEdit, and the value stays as it was.
TEST_F(DatasetTest, FieldWritesNeedAWritingState) {
  Connect(kPeople);
  ds.SetFDatasetName("t");
  ds.Open();
  try {
    F("name").SetAsString("x");
    FAIL() << "a field was written while browsing";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Ds: Dataset not in edit or insert mode");
  }
  EXPECT_EQ(db.DatabaseError().LastErrorMsg(), "Dataset : t : Dataset not in edit or insert mode");
  F("name").SetReadOnly(true);
  ds.InState(platform::dsEdit, [&] {
    EXPECT_THROW(F("name").SetAsString("x"), platform::EDatabaseError);  // "... This field is readonly."
  });
  EXPECT_EQ(F("name").AsString(), "Ann");
}

// The persistent field and the calculated field take tags 0 and 1. OnCalcFields runs as the
// current row changes.
TEST_F(DatasetTest, CalculatedFieldsHaveTheirOwnSlots) {
  Connect(kPeople);
  auto* name = new platform::TWideStringField(&ds);
  name->SetFieldName("name");
  name->SetDataSet(&ds);
  auto* label = new platform::TStringField(&ds);
  label->SetFieldName("label");
  label->SetFieldKind(platform::fkCalculated);
  label->SetDataSet(&ds);
  ds.OnCalcFields = [&](platform::TDataSet&) { label->SetAsString("<" + name->AsString() + ">"); };
  ds.SetFDatasetName("t");
  ds.Open();
  EXPECT_EQ(name->Tag(), 0);
  EXPECT_EQ(label->Tag(), 1);
  EXPECT_EQ(label->AsString(), "<Ann>");
  ds.Last();
  // The calculated value follows the row, here Cy after Last.
  EXPECT_EQ(label->AsString(), "<Cy>");
  // Computing them marks nothing to write back.
  EXPECT_FALSE(TLumbraRecordset::HasRecordState(ds.Recordset().Records(2), rsUpdated, true));
}

// The list finds a dataset by its dataset name ignoring case, but by its component name only
// exactly.
TEST_F(DatasetTest, DatabaseLinkAndDatasetsList) {
  Connect(kPeople);
  ASSERT_EQ(db.Datasets().Count(), 1);
  EXPECT_EQ(db.Datasets().Items(0), &ds);
  ds.SetFDatasetName("t");
  EXPECT_EQ(db.Datasets().FindDataset("T"), &ds);
  EXPECT_EQ(db.Datasets().FindDataset("u"), nullptr);
  EXPECT_EQ(db.Datasets().DatasetByName("Ds"), &ds);
  try {
    db.Datasets().DatasetByName("ds");
    FAIL() << "component names compare exactly";
  } catch (const platform::EDatabaseError&) {
    FAIL() << "not a database error";
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "TLumbraDatasets.DatasetByName : Dataset ds not found.");
  }

  ds.Open();
  TestDatabase other;
  TLumbraDatasets& otherList = other.Datasets();
  try {
    // Changing the database while the dataset is active raises and keeps the old link.
    ds.SetFDatabase(&other);
    FAIL() << "the database changed while open";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Ds: TLumbraDataset.SetFDatabase : Cannot set Database while Dataset is active.");
  }
  // Closing the database's datasets list closes every dataset in it, including ds.
  db.Datasets().Close();
  EXPECT_FALSE(ds.Active());
  // Relinking moves ds from one database's list to the other's and repoints its SELECT statement
  // too.
  ds.SetFDatabase(&other);
  EXPECT_EQ(db.Datasets().Count(), 0);
  ASSERT_EQ(otherList.Count(), 1);
  EXPECT_EQ(ds.SQLSelectStmt().Database(), &other);
  ds.SetFDatabase(&db);
  EXPECT_EQ(otherList.Count(), 0);

  // Passing the database to the constructor links the dataset and lists it. Deleting it removes it
  // from the list again.
  auto* owned = new TLumbraDataset(&db);
  EXPECT_EQ(owned->Database(), &db);
  EXPECT_EQ(db.Datasets().Count(), 2);
  delete owned;
  EXPECT_EQ(db.Datasets().Count(), 1);

  {
    // When gone is destroyed at the end of the block, the dataset's link to it is cleared.
    TestDatabase gone;
    ds.Close();
    ds.SetFDatabase(&gone);
  }
  EXPECT_EQ(ds.Database(), nullptr);  // the link went with the database
  // Relinked so that TearDown closes ds against the fixture's database.
  ds.SetFDatabase(&db);
}

}  // namespace
