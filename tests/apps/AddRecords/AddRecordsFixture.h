// Shared by the add-records tests (run, end to end, window): a database file
// in a private folder, a connected database component, queries on its
// connection or on a second one, the statements sent, and a view that
// records what the run shows.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AddRecords/AddRecordsRun.h"
#include "LumbraApi_v3.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/foundation/LumbraDatabaseError.h"
#include "support/SqlTrace.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

namespace lumbra::test {

using Lines = std::vector<std::string>;

// Records the run's calls: "elapsed <text>", "max <n>", "error <message>" in
// order in Log; positions and pumps apart.
class RecordingView : public addrecords::TAddRecordsView {
 public:
  void SetProgressMax(std::int32_t Value) override { Log.push_back("max " + std::to_string(Value)); }
  void SetProgressPosition(std::int32_t Value) override { Positions.push_back(Value); }
  void SetElapsedText(const std::string& Text) override { Log.push_back("elapsed " + Text); }
  void ProcessMessages() override {
    ++Pumped;
    if (OnPump) OnPump();
  }
  void ShowError(const std::exception& E) override { Log.push_back(std::string("error ") + E.what()); }

  Lines Log;
  std::vector<int> Positions;
  int Pumped = 0;
  std::function<void()> OnPump;  // a "click" handled while messages are pumped
};

class AddRecordsTest : public ::testing::Test {
 protected:
  AddRecordsTest() { db.SetName("Db"); }
  void TearDown() override { db.Close(); }

  // Creates test.lb3 with Sql and connects db to it; the trace starts after
  // the connect.
  void Connect(const std::string& Sql = "CREATE TABLE t(a)") {
    file = dir.File("test.lb3");
    MakeDatabaseFile(file, Sql);
    db.SetFDatabase(file);
    db.Open();
    ASSERT_TRUE(db.Connected()) << db.DatabaseError().LastErrorMsg();
    StartTrace(db.GetEngine().ConnectionHandle());
  }

  Lines Query(const std::string& Sql) { return QueryColumn(db.GetEngine(), Sql); }
  // Sql on a connection of its own to the same file.
  Lines QueryOther(const std::string& Sql) { return SqliteFile(file).Column(Sql); }
  // What was sent since the trace started, reads of PRAGMA values left out.
  static Lines Sent() {
    Lines out;
    for (const std::string& s : Traced())
      if (s.rfind("PRAGMA ", 0) != 0 || s.find('=') != std::string::npos) out.push_back(s);
    return out;
  }

  TempDir dir;
  std::string file;
  TLumbraDatabase db;  // after dir: closed before the folder goes
};

}  // namespace lumbra::test
