// filter_fuzz.cpp — libFuzzer target for filter texts. Any bytes, given to
// a small open dataset as its in-memory filter and to a locate filter set,
// must either parse or raise the filter syntax error, never crash or leak,
// and leave the dataset showing a subset of its rows. Run by scripts/fuzz.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/query/LumbraFieldFilters.h"
#include "platform/Exceptions.h"

using namespace lumbra;

namespace {

void Check(bool Ok) {
  if (!Ok) __builtin_trap();
}

constexpr int kRows = 6;
const char kSyntaxError[] = "Ds: TLumbraDataset.ParseFilterText : Syntax error found while parsing filter text.";

struct Fixture {
  TLumbraDatabase Db;
  TLumbraDataset Ds;
  Fixture() {
    char dir[] = "/tmp/lumbra_filter_fuzzXXXXXX";
    Check(mkdtemp(dir) != nullptr);
    const std::string file = std::string(dir) + "/f.lb3";
    {
      TLumbraDatabase maker;
      maker.GetEngine().OpenDatabase(file, "");
      maker.GetEngine().ExecSQL(
          "CREATE TABLE p(id integer, Name string, Age integer, Price float, Born date, Ok boolean, W widestring,"
          " M memo, B largeint);"
          "INSERT INTO p VALUES (1, 'anna', 17, 9.5, 100, 1, 'Émile', 'x', 5), (2, '', NULL, 10, NULL, 0, '', '', "
          "NULL),"
          " (3, NULL, 30, NULL, 200, NULL, NULL, NULL, 7), (4, 'Émile', 65, 99.9, 300, 1, 'zoë', 'abc', 8),"
          " (5, 'b*%', -1, -2.5, 0, 0, 'a', 'From', 9), (6, 'x''y', 0, 0, 1, 1, 'b', 'z', 0);");
      maker.GetEngine().CloseDatabase();
    }
    Db.SetName("Db");
    Ds.SetName("Ds");
    Ds.SetFDatabase(&Db);
    Db.SetFDatabase(file);
    Db.Open();
    Check(Db.Connected());
    Ds.SetFDatasetName("p");
    Ds.SetFilterMode(fmDirect);
    Ds.Open();
    Check(Ds.Active() && Ds.RecordCount() == kRows);
  }
};

bool IsSyntaxError(const platform::EDatabaseError& E) { return std::string(E.what()).rfind(kSyntaxError, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static Fixture* fixture = new Fixture;  // lives for the whole run
  TLumbraDataset& ds = fixture->Ds;
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  const bool caseless = Size > 0 && (Data[0] & 1) != 0;
  ds.SetFilterOptions(caseless ? platform::TFilterOptions{platform::foCaseInsensitive} : platform::TFilterOptions{});
  ds.SetFiltered(true);
  try {
    ds.SetFilter(text);
  } catch (const platform::EDatabaseError& E) {
    Check(IsSyntaxError(E));
  }
  Check(ds.RecordCount() >= 0 && ds.RecordCount() <= kRows);
  TLumbraFieldFilters& locate = ds.LocateFilters();
  try {
    locate.ParseFilterText(text);
    locate.InitActiveFilters();
    locate.ScanRecords();
    Check(locate.Results().Count() <= ds.RecordCount());
    if (locate.First())
      while (locate.Next()) Check(locate.CurrentRecordIndex() >= 0 && locate.CurrentRecordIndex() < ds.RecordCount());
  } catch (const platform::EDatabaseError& E) {
    Check(IsSyntaxError(E));
  }
  // Back to every row, so that each input starts from the same dataset.
  ds.SetFilter(std::string());
  ds.SetFiltered(false);
  Check(ds.RecordCount() == kRows);
  return 0;
}
