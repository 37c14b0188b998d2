// sort_fuzz.cpp — libFuzzer target for sort texts. Any bytes, given to a
// small open dataset as its sort text (direct, in-memory sort), must either
// sort it or raise a database error (an unknown field, too many fields),
// never crash or leak, and leave every row shown exactly once. Run by
// scripts/fuzz.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "platform/Exceptions.h"
#include "platform/db/Fields.h"

using namespace lumbra;

namespace {

void Check(bool Ok) {
  if (!Ok) __builtin_trap();
}

constexpr int kRows = 6;

struct Fixture {
  TLumbraDatabase Db;
  TLumbraDataset Ds;
  Fixture() {
    char dir[] = "/tmp/lumbra_sort_fuzzXXXXXX";
    Check(mkdtemp(dir) != nullptr);
    const std::string file = std::string(dir) + "/s.lb3";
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
    Ds.Open();
    Check(Ds.Active() && Ds.RecordCount() == kRows);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static Fixture* fixture = new Fixture;  // lives for the whole run
  TLumbraDataset& ds = fixture->Ds;
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  try {
    ds.SetSortedBy(text);
    ds.SetSorted(!text.empty());
  } catch (const platform::EDatabaseError&) {
    // An unknown field or too many: refused, nothing changed.
  }
  // Every row is shown once, whatever the order.
  Check(ds.RecordCount() == kRows);
  std::set<std::int64_t> ids;
  for (ds.First(); !ds.Eof(); ds.Next()) ids.insert(ds.FieldByName("id")->AsLargeInt());
  Check(ids.size() == static_cast<std::size_t>(kRows));
  return 0;
}
