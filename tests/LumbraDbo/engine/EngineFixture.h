// Shared by the engine and transaction tests: a named database with logging
// on, a file in a private folder, a query helper reading through the bound
// entry points; the statements SQLite runs are recorded by support/SqlTrace.h.
#pragma once

#include "support/Raised.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LumbraApi_v3.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/database/LumbraDatabaseOptions.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/foundation/LumbraDatabaseError.h"
#include "platform/DynLib.h"
#include "platform/Exceptions.h"
#include "support/SqlTrace.h"
#include "support/TempDir.h"

namespace lumbra::test {

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    db.SetName("Db");
    db.Options().SetLogErrors(true);
  }
  void SetUp() override { ASSERT_EQ(LibraryLoadCount, 0) << "a binding of an earlier test is still counted"; }

  TLumbraEngine& Engine() { return db.GetEngine(); }
  TLumbraDatabaseError& Errors() { return db.DatabaseError(); }
  std::string File() const { return dir.File("test.lb3"); }
  void Open() { Engine().OpenDatabase(File(), ""); }

  // The first column of every row of Sql, as UTF-8 text.
  static std::vector<std::string> Query(TLumbraEngine& On, const std::string& Sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_TRUE(On.PrepareStmt(stmt, Sql, 3));
    while (lumbra::sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = lumbra::sqlite3_column_text(stmt, 0);
      rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
    }
    On.UnprepareStmt(stmt);
    return rows;
  }
  std::vector<std::string> Query(const std::string& Sql) { return Query(Engine(), Sql); }

  TempDir dir;
  TLumbraDatabase db;  // after dir: closed before the folder goes
};

}  // namespace lumbra::test
