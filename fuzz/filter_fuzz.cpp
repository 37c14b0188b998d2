// filter_fuzz.cpp — libFuzzer target for filter texts. Any bytes, given to
// a small open dataset as its in-memory filter and to a locate filter set,
// must either parse or raise the filter syntax error, never crash or leak,
// and leave the dataset showing a subset of its rows. Run by scripts/fuzz.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzDataset.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/query/LumbraFieldFilters.h"
#include "platform/Exceptions.h"

using namespace lumbra;
using fuzz::Check;
using fuzz::kRows;

namespace {

const char kSyntaxError[] = "Ds: TLumbraDataset.ParseFilterText : Syntax error found while parsing filter text.";

bool IsSyntaxError(const platform::EDatabaseError& E) { return std::string(E.what()).rfind(kSyntaxError, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static fuzz::TFuzzDataset* fixture = new fuzz::TFuzzDataset(fmDirect);  // lives for the whole run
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
