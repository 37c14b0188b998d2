// Shared by the schema tests: a database that owns its schema collections
// and answers the schema host itself, a small reader standing in for the
// database type's translator (it reads sqlite_master through the engine and
// types every column by the active rules); the statements SQLite runs are
// recorded by support/SqlTrace.h.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LumbraApi_v3.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/schema/LumbraDatabasesAttached.h"
#include "LumbraDbo/schema/LumbraIndexDefs.h"
#include "LumbraDbo/schema/LumbraQueryDefs.h"
#include "LumbraDbo/schema/LumbraSchemaHost.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "LumbraDbo/schema/LumbraTranslator.h"
#include "LumbraDbo/schema/LumbraTriggers.h"
#include "LumbraDbo/schema/LumbraViews.h"
#include "LumbraDbo/sqltext/LumbraSqlText.h"
#include "platform/Exceptions.h"
#include "support/Raised.h"
#include "support/SqlTrace.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace lumbra::test {

// Every row of Sql, its columns as UTF-8 texts ("" for NULL).
inline std::vector<SqlRow> Rows(TLumbraEngine& Engine, const std::string& Sql) { return QueryRows(Engine, Sql, ""); }

// Reads the main database's schema the plain way; counts its reads.
class TestReader : public TLumbraTranslator {
 public:
  TestReader(TLumbraDatabase* Database, TLumbraFieldTypesTranslationRules* Rules)
      : TLumbraTranslator(Database, Rules) {}

  int TableReads = 0, IndexReads = 0, ViewReads = 0, TriggerReads = 0, QueryReads = 0;
  bool FailNextRead = false;  // the next table read raises
  // The active rules' first rule name as the table reader saw it ("" when none).
  std::string FirstRuleSeen;

  void GetDatabaseTableDefs(TLumbraTableDefs& TableDefs) override {
    ++TableReads;
    if (FailNextRead) {
      FailNextRead = false;
      throw platform::EDatabaseError("read failed");
    }
    FirstRuleSeen = FFieldTypesTranslationRules->Count() ? FFieldTypesTranslationRules->Items(0)->DatatypeName() : "";
    TableDefs.ClearAndFreeItems();
    for (const auto& row : Rows(Engine(), "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name;")) {
      auto table = std::make_unique<TLumbraTableDef>(&TableDefs);
      table->SetTableName(row[0]);
      table->SetSql(row[1]);
      for (const auto& col : Rows(Engine(), "PRAGMA table_info(" + QuoteIdentifier(row[0]) + ");")) {
        auto field = std::make_unique<TLumbraTableFieldDef>(&table->FieldDefs());
        field->SetFieldName(col[1]);
        field->SetNativeDataType(col[2]);
        FFieldTypesTranslationRules->SetFieldDefDataType(*field);
        table->FieldDefs().Add(std::move(field));
      }
      TableDefs.Add(std::move(table));
    }
  }
  void GetDatabaseIndexDefs(TLumbraDatabaseIndexDefs& IndexDefs) override {
    ++IndexReads;
    IndexDefs.ClearAndFreeItems();
    for (const auto& row : Rows(Engine(), "SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'index';")) {
      auto index = std::make_unique<TLumbraDatabaseIndex>(&IndexDefs);
      index->StoreIndexName(row[0]);
      index->SetTableName(row[1]);
      index->SetSql(row[2]);
      for (const auto& l : Rows(Engine(), "PRAGMA index_list(" + QuoteIdentifier(row[1]) + ");"))
        if (l[1] == row[0]) index->SetUnique(l[2] == "1");
      for (const auto& c : Rows(Engine(), "PRAGMA index_info(" + QuoteIdentifier(row[0]) + ");")) {
        auto column = std::make_unique<TLumbraIndexColumn>();
        column->Position = std::stoi(c[1]);
        column->ColumnName = c[2];
        index->Columns().Add(std::move(column));
      }
      IndexDefs.Add(std::move(index));
    }
  }
  void GetDatabaseQueryDefs(TLumbraQueryDefs& QueryDefs) override {
    ++QueryReads;
    QueryDefs.ClearAndFreeItems();
  }
  void GetDatabaseViews(TLumbraViews& Views) override {
    ++ViewReads;
    Views.ClearAndFreeItems();
    for (const auto& row : Rows(Engine(), "SELECT name, sql FROM sqlite_master WHERE type = 'view';")) {
      auto view = std::make_unique<TLumbraView>(&Views);
      view->SetViewName(row[0]);
      view->SetSqlCreateStmt(row[1]);
      Views.Add(std::move(view));
    }
  }
  void GetDatabaseTriggers(TLumbraTriggers& Triggers) override {
    ++TriggerReads;
    Triggers.ClearAndFreeItems();
    for (const auto& row : Rows(Engine(), "SELECT name, sql FROM sqlite_master WHERE type = 'trigger';")) {
      auto trigger = std::make_unique<TLumbraTrigger>(&Triggers);
      trigger->SetTriggerName(row[0]);
      trigger->SetSql(row[1]);
      Triggers.Add(std::move(trigger));
    }
  }
  bool IsSystemTable(const std::string& TableName) const override { return TableName == "sqlite_master"; }
  // Like a type code of a database type: a declared type "code<n>" gives
  // the type of ordinal n.
  void ConvertNativeFieldTypeToFieldType(TLumbraTableFieldDef& FieldDef) override {
    const std::string& t = FieldDef.NativeDataType();
    if (t.size() > 4 && t.rfind("code", 0) == 0) FieldDef.SetDataType(static_cast<TFieldType>(std::stoi(t.substr(4))));
  }

 private:
  TLumbraEngine& Engine() const { return FHost->SchemaEngine(); }
};

// A database with schema collections of its own and a test reader: it
// replaces the database's answers as schema host.
class SchemaDb : public TLumbraDatabase {
 public:
  SchemaDb()
      : TableDefs(this),
        QueryDefs(this),
        IndexDefs(this),
        Views(this),
        Triggers(this),
        Databases(this),
        Reader(this, &DatatypeOptions().TranslationRules()) {}
  ~SchemaDb() override { Databases.ClearAndFreeItems(); }

  TLumbraTableDefs TableDefs;
  TLumbraQueryDefs QueryDefs;
  TLumbraDatabaseIndexDefs IndexDefs;
  TLumbraViews Views;
  TLumbraTriggers Triggers;
  TLumbraDatabasesAttached Databases;
  TestReader Reader;
  bool HasReader = true;
  std::vector<std::string> Calls;  // host calls other than the getters, in order

  TLumbraTranslator* SchemaTranslator() const override {
    return HasReader ? const_cast<TestReader*>(&Reader) : nullptr;
  }
  TLumbraDatabaseDataTypeOptions* SchemaDataTypeOptions() const override { return &DatatypeOptions(); }
  TLumbraTableDefs* SchemaTableDefs() const override { return const_cast<TLumbraTableDefs*>(&TableDefs); }
  TLumbraDatabaseType SchemaDatabaseType() const override { return DatabaseType(); }
  void SchemaOpenAttachedDatabases() override { Calls.push_back("open attached"); }
  void SchemaCloseAttachedDatabases() override { Calls.push_back("close attached"); }
  void SchemaDetachDatabase(const std::string& DatabaseAlias) override {
    Calls.push_back("detach " + DatabaseAlias);
    TLumbraDatabaseAttached* entry = Databases.DatabaseByName(DatabaseAlias);
    GetEngine().ExecSQL("DETACH DATABASE " + QuoteIdentifier(DatabaseAlias) + ";");
    Databases.Remove(entry);
    delete entry;
  }
  bool SchemaHasDataTypeConversion() const override { return static_cast<bool>(OnDataTypeConversion); }
  void SchemaDataTypeConversion(TLumbraTableDef& TableDef, TLumbraTableFieldDef& FieldDef) override {
    OnDataTypeConversion(*this, TableDef, FieldDef);
  }
  void SchemaRefreshDatasetIndexDefs() override { Calls.push_back("dataset indexes"); }
};

class SchemaTest : public ::testing::Test {
 protected:
  SchemaTest() {
    db.SetName("Db");
    db.SetDatabaseType(dbtLumbra);
    db.DatatypeOptions().DefaultTranslationRules().LoadPresetFieldTypes();
  }
  void SetUp() override { db.GetEngine().OpenDatabase(dir.File("test.lb3"), ""); }

  void Exec(const std::string& Sql) { db.GetEngine().ExecSQL(Sql); }
  std::vector<std::vector<std::string>> Query(const std::string& Sql) { return Rows(db.GetEngine(), Sql); }
  std::string Scalar(const std::string& Sql) {
    const auto rows = Query(Sql);
    return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
  }
  void StartTrace() { test::StartTrace(db.GetEngine().ConnectionHandle()); }
  // The traced statements, without the test reader's own queries.
  static std::vector<std::string> Written() {
    std::vector<std::string> out;
    for (const std::string& s : Traced())
      if (s.rfind("SELECT name", 0) != 0 && s.rfind("PRAGMA ", 0) != 0) out.push_back(s);
    return out;
  }

  TempDir dir;
  SchemaDb db;  // after dir: closed before the folder goes
};

}  // namespace lumbra::test
