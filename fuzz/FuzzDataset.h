// FuzzDataset.h — the small open dataset that the filter and sort targets
// give their texts to: six rows of every kind of value (nulls, empty texts,
// non-ASCII letters, quotes, wildcard characters, a name with a space) in
// the table p of a file of its own, opened through the library.
#pragma once

#include <unistd.h>

#include <string>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"

namespace lumbra::fuzz {

// Stops the run (a finding) when Ok is false.
inline void Check(bool Ok) {
  if (!Ok) __builtin_trap();
}

constexpr int kRows = 6;

struct TFuzzDataset {
  TLumbraDatabase Db;
  TLumbraDataset Ds;
  // FilterMode: how the dataset's filter text is applied (fmSQLDirect is
  // the dataset's default).
  explicit TFuzzDataset(TLumbraFilterMode FilterMode) {
    char dir[] = "/tmp/lumbra_fuzzXXXXXX";
    Check(mkdtemp(dir) != nullptr);
    const std::string file = std::string(dir) + "/p.lb3";
    {
      TLumbraDatabase maker;
      maker.GetEngine().OpenDatabase(file, "");
      maker.GetEngine().ExecSQL(
          "CREATE TABLE p(id integer, Name string, Age integer, Price float, Born date, Ok boolean, W widestring,"
          " M memo, B largeint, \"Last Name\" string);"
          "INSERT INTO p VALUES (1, 'anna', 17, 9.5, 100, 1, 'Émile', 'x', 5, 'b'), (2, '', NULL, 10, NULL, 0, '', '',"
          " NULL, NULL), (3, NULL, 30, NULL, 200, NULL, NULL, NULL, 7, 'a'), (4, 'Émile', 65, 99.9, 300, 1, 'zoë',"
          " 'abc', 8, 'a'), (5, 'b*%', -1, -2.5, 0, 0, 'a', 'From', 9, 'c'), (6, 'x''y', 0, 0, 1, 1, 'b', 'z', 0, "
          "'');");
      maker.GetEngine().CloseDatabase();
    }
    Db.SetName("Db");
    Ds.SetName("Ds");
    Ds.SetFDatabase(&Db);
    Db.SetFDatabase(file);
    Db.Open();
    Check(Db.Connected());
    Ds.SetFDatasetName("p");
    Ds.SetFilterMode(FilterMode);
    Ds.Open();
    Check(Ds.Active() && Ds.RecordCount() == kRows);
  }
};

}  // namespace lumbra::fuzz
