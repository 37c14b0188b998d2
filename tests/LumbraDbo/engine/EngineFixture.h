// Shared by the engine and transaction tests: a named database with logging
// on, a file in a private folder, a query helper reading through the bound
// entry points; the statements SQLite runs are recorded by support/SqlTrace.h.
#pragma once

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
#include "support/Raised.h"
#include "support/SqlTrace.h"
#include "support/SqliteFile.h"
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
  std::vector<std::string> Query(const std::string& Sql) { return QueryColumn(Engine(), Sql); }

  TempDir dir;
  TLumbraDatabase db;  // after dir: closed before the folder goes
};

}  // namespace lumbra::test
