// Shared by the database, options and data-type default tests: a database
// component named Db, files in a private folder, fixture files made with
// plain SQL, a query helper, and the PRAGMA writes SQLite saw.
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
#include "LumbraErrorLang.h"
#include "platform/Exceptions.h"
#include "support/Raised.h"
#include "support/SqlTrace.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace lumbra::test {

using Lines = std::vector<std::string>;

class DatabaseTest : public ::testing::Test {
 protected:
  DatabaseTest() { db.SetName("Db"); }
  void SetUp() override { ASSERT_EQ(LibraryLoadCount, 0) << "a binding of an earlier test is still counted"; }
  void TearDown() override {
    // Handlers may refer to the test body's locals, which are gone now.
    db.OnBeforeConnect = db.OnAfterConnect = db.OnBeforeDisconnect = db.OnAfterDisconnect = nullptr;
    db.Close();
    EXPECT_EQ(LibraryLoadCount, 0) << "a connection was left open";
  }

  // A database file made by running Sql on a fresh connection.
  std::string MakeDatabase(const std::string& Name, const std::string& Sql = "CREATE TABLE t(a)") {
    return MakeDatabaseFile(dir.File(Name), Sql);
  }

  // Points db at a fresh database file and connects.
  void Connect(const std::string& Name = "test.lb3") {
    db.SetFDatabase(MakeDatabase(Name));
    db.Open();
    ASSERT_TRUE(db.Connected()) << LastError();
  }

  std::string LastError() const { return db.DatabaseError().LastErrorMsg(); }

  // The first column of every row of Sql on db's connection.
  std::vector<std::string> Query(const std::string& Sql) { return QueryColumn(db.GetEngine(), Sql); }

  // The PRAGMA statements that set a value, among those traced.
  static Lines PragmaWrites() {
    Lines out;
    for (const std::string& s : Traced())
      if (s.rfind("PRAGMA ", 0) == 0 && s.find('=') != std::string::npos) out.push_back(s);
    return out;
  }

  TempDir dir;
  TLumbraDatabase db;  // after dir: closed before the folder goes
};

}  // namespace lumbra::test
