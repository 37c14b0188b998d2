// Kexi databases: a file made through CreateDatabase(dbtKexi), described in
// its kexi__ tables as Kexi does, read back field by field; tables Kexi does
// not describe, stored queries, the system tables, broken descriptions; and
// the translators, presets and defaults each database type takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/database/LumbraDatabaseOptions.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/schema/LumbraFieldTypeRules.h"
#include "LumbraDbo/schema/LumbraQueryDefs.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "LumbraDbo/schema/LumbraTranslatorKexi.h"
#include "LumbraErrorLang.h"
#include "platform/Exceptions.h"
#include "support/Raised.h"
#include "support/SqlTrace.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

using namespace lumbra;
using lumbra::test::RaisedBy;
using lumbra::test::SqliteFile;
using lumbra::test::SqlRow;
using Lines = std::vector<std::string>;

namespace {

const std::string kKexiFailure =
    "TLumbraTranslator_Kexi.GetDatabaseTableFieldDefs : Error while opening system dataset : kexi__objects";

class KexiReaderTest : public ::testing::Test {
 protected:
  KexiReaderTest() { db.SetName("Db"); }
  void TearDown() override { db.Close(); }

  // A new Kexi file, then Sql run on it (the rows Kexi would have written).
  std::string MakeKexi(const std::string& Sql, const std::string& Name = "fixture.kexi") {
    const std::string file = dir.File(Name);
    TLumbraDatabase maker;
    EXPECT_TRUE(maker.CreateDatabase(file, dbtKexi, UTF8, 4096, avNone));
    if (!Sql.empty()) SqliteFile(file).Exec(Sql);
    return file;
  }
  void OpenKexi(const std::string& Sql) {
    db.SetFDatabase(MakeKexi(Sql));
    db.Open();
    ASSERT_TRUE(db.Connected()) << db.DatabaseError().LastErrorMsg();
  }
  const TLumbraTableFieldDef& Field(const std::string& Table, const std::string& Name) {
    const TLumbraTableFieldDef* f = db.TableDefs().FindFieldDef(Table, Name);
    EXPECT_NE(f, nullptr) << Table << "." << Name;
    static TLumbraTableFieldDef none(nullptr);
    return f ? *f : none;
  }
  Lines FieldNames(const std::string& Table) {
    Lines names;
    const TLumbraTableDef* t = db.TableDefs().FindTable(Table);
    if (t)
      for (int i = 0; i < t->FieldDefs().Count(); ++i) names.push_back(t->FieldDefs().Items(i)->FieldName());
    return names;
  }

  lumbra::test::TempDir dir;
  TLumbraDatabase db;
};

// Two tables Kexi describes (one named with a single quote), one it does
// not, and two query objects, one of them without its SQL part.
const char* kKexiProject =
    "CREATE TABLE persons (id INTEGER PRIMARY KEY, name Text(30), nick Text, age Byte, born Date);"
    "CREATE TABLE \"o'neil\" (v Text);"
    "CREATE TABLE outside (a TEXT, b);"
    "INSERT INTO kexi__objects (o_id, o_type, o_name, o_caption) VALUES"
    " (1, 1, 'persons', 'Persons'), (2, 1, 'o''neil', 'O''Neil'), (3, 2, 'adults', 'Adults'), (4, 2, 'draft', '');"
    "INSERT INTO kexi__fields (t_id, f_type, f_name, f_length, f_precision, f_constraints, f_options, f_default,"
    " f_order, f_caption, f_help) VALUES"
    " (1, 3, 'id', 0, 0, 5, 0, NULL, 0, 'Id', 'the key'),"
    " (1, 11, 'name', 30, 0, 0, 0, 'anon', 1, 'Name', 'full name'),"
    " (1, 11, 'nick', 0, 0, 48, 0, NULL, 2, 'Nick', NULL),"
    " (1, 2, 'age', 0, 0, 64, 0, '0', 3, 'Age', NULL),"
    " (1, 6, 'born', 0, 0, 2, 0, NULL, 4, 'Born', NULL),"
    " (2, 11, 'v', 12, 0, 8, 0, NULL, 0, 'V', NULL);"
    "INSERT INTO kexi__objectdata (o_id, o_data, o_sub_id) VALUES"
    " (3, 'SELECT * FROM persons WHERE age >= 18', 'sql'), (3, '<layout/>', 'layout'), (4, '<layout/>', 'layout');";

}  // namespace

TEST_F(KexiReaderTest, ANewKexiFileHoldsTheKexiSystemTables) {
  test::TraceNewConnections trace;
  const std::string file = MakeKexi("");
  // Six statements for the tables, six INSERTs whose values are text
  // literals (single-quoted: a double-quoted word is a name in SQL).
  Lines inserts;
  for (const std::string& s : test::Traced())
    if (s.rfind("INSERT", 0) == 0) inserts.push_back(s);
  ASSERT_EQ(inserts.size(), 6u);
  EXPECT_EQ(inserts[0], "INSERT INTO \"kexi__db\" (db_property, db_value) VALUES ('kexidb_major_ver', '1');");
  EXPECT_EQ(inserts[5], "INSERT INTO \"kexi__db\" (db_property, db_value) VALUES ('project_desc', '');");

  SqliteFile kexi(file);
  EXPECT_EQ(kexi.Column("SELECT name FROM sqlite_master ORDER BY rowid"),
            (Lines{"kexi__db", "kexi__parts", "kexi__objects", "kexi__objectdata", "kexi__fields", "kexi__blobs"}));
  EXPECT_EQ(kexi.Rows("SELECT db_property, db_value FROM kexi__db ORDER BY rowid"),
            (std::vector<SqlRow>{{"kexidb_major_ver", "1"},
                                 {"kexidb_minor_ver", "8"},
                                 {"kexiproject_major_ver", "1"},
                                 {"kexiproject_minor_ver", "0"},
                                 {"project_caption", ""},
                                 {"project_desc", ""}}));
  for (const char* t : {"kexi__parts", "kexi__objects", "kexi__objectdata", "kexi__fields", "kexi__blobs"})
    EXPECT_EQ(kexi.Value(std::string("SELECT count(*) FROM ") + t), "0") << t;
  EXPECT_EQ(kexi.Value("SELECT sql FROM sqlite_master WHERE name = 'kexi__fields'"),
            "CREATE TABLE kexi__fields (t_id Integer UNSIGNED, f_type Byte UNSIGNED, f_name Text(200), f_length "
            "Integer, f_precision Integer, f_constraints Integer, f_options Integer, f_default Text(200), f_order "
            "Integer, f_caption Text(200), f_help CLOB)");
}

TEST_F(KexiReaderTest, ReadsTheFieldsKexiDescribes) {
  test::TraceNewConnections trace;
  OpenKexi(kKexiProject);
  EXPECT_EQ(db.DatatypeOptions().DetectionMode(), dmDbSpecific);  // the Kexi default
  // One join per table, the name as a text literal; the query objects with
  // their "sql" part, also a text literal.
  bool joined = false, queries = false;
  for (const std::string& s : test::Traced()) {
    if (s.find("FROM kexi__objects t1, kexi__fields t2") != std::string::npos &&
        s.find("t1.o_name = 'o''neil'") != std::string::npos)
      joined = true;
    if (s.find("FROM kexi__objects K1, kexi__objectdata K2") != std::string::npos &&
        s.find("(K2.o_sub_id='sql')") != std::string::npos)
      queries = true;
  }
  EXPECT_TRUE(joined);
  EXPECT_TRUE(queries);

  // Kexi's fields only: no rowid pseudo field, no declared-type cutting.
  EXPECT_EQ(FieldNames("persons"), (Lines{"id", "name", "nick", "age", "born"}));
  const TLumbraTableFieldDef& id = Field("persons", "id");
  EXPECT_EQ(id.NativeDataTypeCode(), 3);
  EXPECT_EQ(id.NativeDataType(), "integer");
  EXPECT_EQ(id.DataType(), ftInteger);  // an integer key stays ftInteger here
  EXPECT_TRUE(id.AutoInc());            // f_constraints 5: AutoInc and PrimaryKey
  EXPECT_TRUE(id.PrimaryKey());
  EXPECT_FALSE(id.NoConstraints());
  EXPECT_FALSE(id.Unique() || id.ForeignKey() || id.NotNull() || id.NotEmpty() || id.Indexed());
  EXPECT_EQ(id.DisplayName(), "Id");
  EXPECT_EQ(id.Hint(), "the key");
  EXPECT_EQ(id.Size(), 0);

  const TLumbraTableFieldDef& name = Field("persons", "name");
  EXPECT_EQ(name.DataType(), ftWideString);  // Kexi text, made wide by the UTF-16 handling
  EXPECT_EQ(name.Size(), 30);
  EXPECT_TRUE(name.NoConstraints());  // f_constraints 0
  EXPECT_FALSE(name.AutoInc() || name.PrimaryKey());
  EXPECT_EQ(name.DefaultValue(), "anon");
  EXPECT_EQ(name.TableFieldNo(), 1);

  const TLumbraTableFieldDef& nick = Field("persons", "nick");
  EXPECT_EQ(nick.Size(), 50);  // f_length 0
  EXPECT_TRUE(nick.NotNull() && nick.NotEmpty());
  EXPECT_FALSE(nick.NoConstraints());

  EXPECT_EQ(Field("persons", "age").DataType(), ftSmallint);  // code 2 by the Kexi code table
  EXPECT_EQ(Field("persons", "age").NativeDataType(), "shortinteger");
  EXPECT_TRUE(Field("persons", "age").Indexed());
  EXPECT_EQ(Field("persons", "born").DataType(), ftDate);
  EXPECT_TRUE(Field("persons", "born").Unique());
  EXPECT_EQ(Field("o'neil", "v").Size(), 12);
  EXPECT_TRUE(Field("o'neil", "v").ForeignKey());

  // A table made outside Kexi: the generic reader, with the rowid pseudo field.
  EXPECT_EQ(FieldNames("outside"), (Lines{"a", "b", "rowid"}));
  const TLumbraTableFieldDef& rowid = *db.TableDefs().FindTable("outside")->FieldDefs().Items(2);
  EXPECT_EQ(rowid.DataType(), ftLargeint);
  EXPECT_TRUE(rowid.AutoInc() && rowid.PrimaryKey());
  // So are Kexi's own tables and the schema table.
  EXPECT_EQ(FieldNames("kexi__db"), (Lines{"db_property", "db_value", "rowid"}));
  EXPECT_FALSE(FieldNames("sqlite_master").empty());

  // The same field typed by the Kexi presets' names: shortinteger contains
  // integer, which comes first.
  db.DatatypeOptions().SetLoadOptions({loCustomProperties});
  db.DatatypeOptions().SetDetectionMode(dmTypeName);
  db.RefreshDefinitions();
  EXPECT_EQ(Field("persons", "age").DataType(), ftInteger);
  EXPECT_EQ(Field("persons", "id").DataType(), ftInteger);
}

TEST_F(KexiReaderTest, QueryObjectsAndSystemTables) {
  OpenKexi(kKexiProject);
  // The query object with an SQL part; the one with only a layout is not listed.
  ASSERT_EQ(db.QueryDefs().Count(), 1);
  EXPECT_EQ(db.QueryDefs().Items(0)->QueryName(), "adults");
  EXPECT_EQ(db.QueryDefs().Items(0)->Sql(), "SELECT * FROM persons WHERE age >= 18");
  EXPECT_NE(db.QueryDefs().FindQuery("ADULTS"), nullptr);

  for (const char* name : {"KEXI__OBJECTS", "kexi__db", "Kexi__Fields", "kexi__final", "kexi__objectdata",
                           "kexi__parts", "kexi__useractions", "kexi__blobs", "Lumbra__SQLStmts", "sqlite_master"})
    EXPECT_TRUE(db.IsSystemTable(name)) << name;
  for (const char* name : {"persons", "kexi__objectsX", "kexi_db", "outside"})
    EXPECT_FALSE(db.IsSystemTable(name)) << name;

  EXPECT_EQ(TLumbraTranslator_Kexi::GetNativeFieldTypeName(2), "shortinteger");
  EXPECT_EQ(TLumbraTranslator_Kexi::GetNativeFieldTypeName(10), "float");
  EXPECT_EQ(TLumbraTranslator_Kexi::GetNativeFieldTypeName(13), "blob");
  EXPECT_EQ(TLumbraTranslator_Kexi::GetNativeFieldTypeName(0), "unknown");
  EXPECT_EQ(TLumbraTranslator_Kexi::GetNativeFieldTypeName(14), "unknown");
}

TEST_F(KexiReaderTest, APlainFileOrABrokenDescriptionRaises65160) {
  // A plain SQLite file named as a Kexi file: the kexi__ tables are missing.
  db.SetFDatabase(test::MakeDatabaseFile(dir.File("plain.kexi"), "CREATE TABLE t(a);"));
  try {
    db.RefreshDefinitions();
    FAIL() << "a file without kexi__ tables was read";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), kKexiFailure);
    EXPECT_NE(e.SqliteMessage.find("no such table: kexi__"), std::string::npos) << e.SqliteMessage;
  }
  // Opening it fails with SQLite's reason.
  try {
    db.Open();
    ADD_FAILURE() << "a file without kexi__ tables opened";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "TLumbraDatabase.Open : Unable to open the database.");
    EXPECT_NE(e.Cause().find("no such table: kexi__"), std::string::npos) << e.Cause();
  }
  EXPECT_FALSE(db.Connected());

  // Descriptions that do not read: each stops the read with 65160.
  const struct {
    const char* change;
    const char* cause;
  } broken[] = {
      {"UPDATE kexi__fields SET f_constraints = 128 WHERE f_name = 'id'", "index"},  // a bit above bit 6
      {"UPDATE kexi__fields SET f_constraints = -1 WHERE f_name = 'id'", "index"},
      {"UPDATE kexi__fields SET f_type = 'int' WHERE f_name = 'id'", "f_type"},
      {"UPDATE kexi__fields SET f_order = NULL WHERE f_name = 'id'", "f_order"},
  };
  int n = 0;
  for (const auto& b : broken) {
    SCOPED_TRACE(b.change);
    TLumbraDatabase other(nullptr);
    other.SetFDatabase(MakeKexi(std::string(kKexiProject) + b.change, "broken" + std::to_string(n++) + ".kexi"));
    try {
      other.RefreshDefinitions();
      ADD_FAILURE() << "the broken description was read";
    } catch (const platform::EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), kKexiFailure);
      EXPECT_NE(e.Reason.find(b.cause), std::string::npos) << e.Reason;
    }
  }
}

TEST(DatabaseTypes, TakeTheirTranslatorsPresetsAndDefaults) {
  const struct {
    const char* file;
    const char* translator;
    int presets;
    TLumbraDataTypeDetectionMode detection;
    TFieldType defaultFieldType;
    TLumbraQuoteStyle quoteStyle;
  } cases[] = {
      {"a.lb3", "generic", 22, dmTypeName, ftUnknown, qsDoubleQuote},
      {"a.kexi", "kexi", 13, dmDbSpecific, ftUnknown, qsDoubleQuote},
      {"a.s3db", "sqliteadmin", 12, dmTypeName, ftUnknown, qsBracket},
      {"a.s3fpc", "generic", 14, dmTypeName, ftString, qsDoubleQuote},
      {"a.db3", "sqliteexpert", 41, dmTypeName, ftUnknown, qsBracket},
      {"a.sqlite", "generic", 22, dmTypeName, ftUnknown, qsDoubleQuote},
  };
  TLumbraDatabase db;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    db.SetFDatabase(c.file);
    TLumbraTranslator* t = db.Translator();
    ASSERT_NE(t, nullptr);
    const char* kind = dynamic_cast<TLumbraTranslator_Kexi*>(t)           ? "kexi"
                       : dynamic_cast<TLumbraTranslator_SqliteAdmin*>(t)  ? "sqliteadmin"
                       : dynamic_cast<TLumbraTranslator_SqliteExpert*>(t) ? "sqliteexpert"
                                                                          : "generic";
    EXPECT_STREQ(kind, c.translator);
    EXPECT_EQ(db.DatatypeOptions().DefaultTranslationRules().Count(), c.presets);
    db.DatatypeOptions().SetDefaultPropertiesValues();
    EXPECT_EQ(db.DatatypeOptions().DetectionMode(), c.detection);
    EXPECT_EQ(db.DatatypeOptions().DefaultFieldType(), c.defaultFieldType);
    EXPECT_EQ(db.Options().QuoteStyle(), c.quoteStyle);
  }
}
