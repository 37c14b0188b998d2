// append_rows DATABASE N: appends N rows to the table people (id, name, age)
// inside one transaction, with a progress line every tenth of the way.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[2]) < 1) {
    std::fprintf(stderr, "usage: append_rows DATABASE N (N >= 1)\n");
    return 2;
  }
  const int n = std::atoi(argv[2]);
  lumbra::TLumbraDatabase db;
  try {
    db.SetFDatabase(argv[1]);
    db.Open();
    if (!db.Connected()) {
      std::fprintf(stderr, "cannot open %s: %s\n", argv[1], db.DatabaseError().LastErrorMsg().c_str());
      return 1;
    }
    lumbra::TLumbraDataset people;
    people.SetFDatabase(&db);
    people.SetFDatasetName("people");
    people.SetAppendOnly(true);  // reads no row and keeps none it writes
    people.Open();

    lumbra::TLumbraTransaction& transaction = db.GetEngine().Transaction();
    transaction.Start();  // "Begin;": each Post joins it instead of committing alone
    try {
      for (int i = 1; i <= n; ++i) {
        people.Append();
        people.FieldByName("name")->SetAsString("Person " + std::to_string(i));
        people.FieldByName("age")->SetAsInteger(18 + i % 60);
        people.Post();
        if (i % (n >= 10 ? n / 10 : 1) == 0) std::printf("progress %3d%%  %d/%d\n", i * 100 / n, i, n);
      }
      transaction.Commit();
    } catch (...) {
      transaction.Rollback();  // none of the rows stays
      throw;
    }
    std::printf("added %d rows\n", n);
    people.Close();
    db.Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "append_rows: %s\n", e.what());
    return 1;
  }
  return 0;
}
