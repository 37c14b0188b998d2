// The generic schema reader against real files: tables and fields with the
// rowid pseudo field, declared types, indexes, views, triggers, attached
// databases.
#include <gtest/gtest.h>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/schema/LumbraDatabasesAttached.h"
#include "LumbraDbo/schema/LumbraIndexDefs.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "LumbraDbo/schema/LumbraTranslator.h"
#include "LumbraDbo/schema/LumbraTriggers.h"
#include "LumbraDbo/schema/LumbraViews.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

using namespace lumbra;

namespace {

// Builds a file with Sql through a connection of its own, then opens it.
class SchemaReaderTest : public ::testing::Test {
 protected:
  // The file is built through a separate connection, so db learns the schema only by reading it
  // during Open. A fatal assertion inside this helper ends only the helper, not the test that
  // called it.
  void OpenWith(const std::string& Sql) {
    db.SetFDatabase(lumbra::test::MakeDatabaseFile(dir.File("schema.lb3"), Sql));
    db.Open();
    ASSERT_TRUE(db.Connected());
  }
  // Returns nullptr if the table or the field is missing, and the callers below dereference the
  // result directly.
  const TLumbraTableFieldDef* Field(const std::string& Table, const std::string& Name) {
    return db.TableDefs().FindFieldDef(Table, Name);
  }

  lumbra::test::TempDir dir;
  // Members are destroyed in reverse order, so db goes before dir removes the folder.
  TLumbraDatabase db;
};

}  // namespace

TEST_F(SchemaReaderTest, TablesFieldsAndTheRowidPseudoField) {
  OpenWith(
      "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"
      "CREATE TABLE o(OID integer, v varchar(20), n numeric(10,2), d decimal(10.3), x, s string);");
  TLumbraTableDefs& tables = db.TableDefs();
  ASSERT_EQ(tables.Count(), 3);
  // User tables come in name order, with sqlite_master appended after them.
  EXPECT_EQ(tables.Items(0)->TableName(), "o");  // by name, then the schema table
  EXPECT_EQ(tables.Items(1)->TableName(), "t");
  EXPECT_EQ(tables.Items(2)->TableName(), "sqlite_master");
  EXPECT_NE(tables.Items(1)->Sql().find("CREATE TABLE t"), std::string::npos);

  const auto& t = tables.Items(1)->FieldDefs();
  ASSERT_EQ(t.Count(), 3);
  const TLumbraTableFieldDef* id = t.Items(0);
  // An INTEGER PRIMARY KEY column is read as ftLargeint and marked both AutoInc and PrimaryKey.
  EXPECT_EQ(id->DataType(), ftLargeint);
  EXPECT_TRUE(id->AutoInc());
  EXPECT_TRUE(id->PrimaryKey());
  EXPECT_EQ(t.Items(1)->DataType(), ftUnknown);  // TEXT matches no rule of this type: the default type
  // Table t has no column named after any rowid name, so a rowid pseudo field is appended after
  // its declared columns.
  const TLumbraTableFieldDef* rowid = t.Items(2);
  EXPECT_EQ(rowid->FieldName(), "rowid");
  EXPECT_EQ(rowid->DataType(), ftLargeint);
  EXPECT_TRUE(rowid->AutoInc() && rowid->PrimaryKey());
  EXPECT_FALSE(rowid->NotNull());

  const auto& o = tables.Items(0)->FieldDefs();
  EXPECT_EQ(o.Count(), 6);  // a column named OID: no pseudo field
  EXPECT_EQ(Field("o", "v")->NativeDataType(), "varchar");
  // The length inside the parentheses becomes the size, and only the type name is kept as the
  // native type.
  EXPECT_EQ(Field("o", "v")->Size(), 20);
  EXPECT_EQ(Field("o", "n")->NativeDataType(), "numeric");
  // numeric(10,2), written with a comma, gives size 0.
  EXPECT_EQ(Field("o", "n")->Size(), 0);
  // decimal(10.3), written with a point, is read as size 10 and precision 3.
  EXPECT_EQ(Field("o", "d")->Size(), 10);
  EXPECT_EQ(Field("o", "d")->Precision(), 3);
  // A column declared with no type keeps an empty native type.
  EXPECT_EQ(Field("o", "x")->NativeDataType(), "");
  EXPECT_EQ(Field("o", "s")->DataType(), ftWideString);  // string, made wide by the default UTF-16 handling
  // A string column declared without a length gets size 50.
  EXPECT_EQ(Field("o", "s")->Size(), 50);
}

TEST_F(SchemaReaderTest, IndexesWithUniqueFlagsAndDirections) {
  OpenWith(
      "CREATE TABLE t(a, b, c UNIQUE);"
      "CREATE INDEX quoted ON t(\"a\" DESC, \"b\");"
      "CREATE INDEX bare ON t(a DESC);");
  TLumbraDatabaseIndexDefs& indexes = db.IndexDefs();
  ASSERT_EQ(indexes.Count(), 3);
  const TLumbraDatabaseIndex* quoted = indexes.FindIndex("quoted");
  ASSERT_NE(quoted, nullptr);
  ASSERT_EQ(quoted->Columns().Count(), 2);
  // The first column of the quoted index is DESC, and the second has no direction recorded, so it
  // is cidUnknown.
  EXPECT_EQ(quoted->Columns().Items(0)->Direction, cidDescending);
  EXPECT_EQ(quoted->Columns().Items(1)->Direction, cidUnknown);
  EXPECT_FALSE(quoted->Unique());
  const TLumbraDatabaseIndex* bare = indexes.FindIndex("bare");
  EXPECT_EQ(bare->Columns().Items(0)->Direction, cidAscending);  // unquoted: its quoted name is not in the SQL

  // Declaring c UNIQUE makes SQLite create this automatic index.
  const TLumbraDatabaseIndex* automatic = indexes.FindIndex("sqlite_autoindex_t_1");
  ASSERT_NE(automatic, nullptr);
  // sqlite_master has a NULL sql for automatic indexes, and it is read as "".
  EXPECT_EQ(automatic->Sql(), "");
  EXPECT_TRUE(automatic->Unique());
  EXPECT_EQ(automatic->Columns().Items(0)->ColumnName, "c");
  // Position is the column's ordinal in the table, and c is third, so its position is 2.
  EXPECT_EQ(automatic->Columns().Items(0)->Position, 2);
}

TEST_F(SchemaReaderTest, ViewsTriggersAndSystemTables) {
  OpenWith(
      "CREATE TABLE t(a);"
      "create view v as select 1;"
      "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;");
  ASSERT_EQ(db.Views().Count(), 1);
  EXPECT_EQ(db.Views().Items(0)->ViewName(), "v");
  // The select part is taken from after "as" with its case kept.
  EXPECT_EQ(db.Views().Items(0)->SqlSelectStmt(), "select 1");
  ASSERT_EQ(db.Triggers().Count(), 1);
  EXPECT_EQ(db.Triggers().Items(0)->TriggerName(), "tr");
  EXPECT_NE(db.Triggers().Items(0)->Sql().find("CREATE TRIGGER tr"), std::string::npos);

  // Matching ignores case.
  for (const char* name : {"SQLITE_MASTER", "lumbra__dbsettings", "Lumbra__SQLStmts"})
    EXPECT_TRUE(db.IsSystemTable(name)) << name;
  // Only exact names count: a longer name that starts with a system name does not match, and
  // neither does an empty name.
  for (const char* name : {"Lumbra__DbSettingsX", "t", ""}) EXPECT_FALSE(db.IsSystemTable(name)) << name;
}

TEST_F(SchemaReaderTest, NamesThatNeedQuotingReachTheirOwnTable) {
  // With UTF-8 encoding, string stays ftString rather than being made wide.
  db.DatatypeOptions().SetFUnicodeEncoding(ueUTF8);
  OpenWith("CREATE TABLE \"we\"\"ird; name\"(a INTEGER, b string);");
  // Lookup uses the real name, in which the doubled quote of the SQL stands for one quote.
  const TLumbraTableDef* t = db.TableDefs().FindTable("we\"ird; name");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->FieldDefs().Count(), 3);  // a, b and the rowid
  EXPECT_EQ(t->FieldDefs().Items(1)->DataType(), ftString);
}

TEST_F(SchemaReaderTest, AttachedTablesComeAfterTheMainOnes) {
  const std::string other = dir.File("other.lb3");
  lumbra::test::MakeDatabaseFile(other, "CREATE TABLE extra(x INTEGER);");
  OpenWith("CREATE TABLE t(a INTEGER);");
  auto entry = std::make_unique<TLumbraDatabaseAttached>(&db.Databases());
  entry->SetAliasName("aux");
  entry->SetDatabase(other);
  db.Databases().Add(std::move(entry));
  // The entry is registered and the database attached by hand, so RefreshDefinitions has to read
  // the schema again.
  db.GetEngine().ExecSQL("ATTACH DATABASE '" + other + "' AS \"aux\";");
  db.RefreshDefinitions();

  TLumbraTableDefs& tables = db.TableDefs();
  ASSERT_EQ(tables.Count(), 4);  // t, sqlite_master, then aux's extra and sqlite_master
  EXPECT_EQ(tables.Items(0)->TableFullName(), "t");
  EXPECT_EQ(tables.Items(2)->TableFullName(), "aux.extra");
  EXPECT_TRUE(tables.Items(2)->Attached());
  // The fields are x plus the rowid pseudo field.
  EXPECT_EQ(tables.Items(2)->FieldDefs().Count(), 2);

  db.Close();  // detaches
  // Closing detaches the database and removes its entry.
  EXPECT_EQ(db.Databases().Count(), 0);
}
