// sort_fuzz.cpp — libFuzzer target for sort texts. Any bytes, given to a
// small open dataset as its sort text (direct, in-memory sort), must either
// sort it or raise a database error (an unknown field, too many fields),
// never crash or leak, and leave every row shown exactly once. Run by
// scripts/fuzz.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "FuzzDataset.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "platform/Exceptions.h"
#include "platform/db/Fields.h"

using namespace lumbra;
using fuzz::Check;
using fuzz::kRows;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static fuzz::TFuzzDataset* fixture = new fuzz::TFuzzDataset(fmSQLDirect);  // lives for the whole run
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
