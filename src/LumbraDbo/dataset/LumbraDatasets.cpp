// LumbraDatasets.cpp — the datasets list of a database.
#include "LumbraDbo/dataset/LumbraDatasets.h"

#include <algorithm>
#include <vector>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraErrorLang.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Locale.h"

namespace lumbra {

// Keeps a database's datasets in a list and finds them by full name, ignoring case, or by exact
// name; Close shuts every dataset and releases its statement.
TLumbraDatasets::TLumbraDatasets(TLumbraDatabase* Database)
    : TLumbraObjectListOf<TLumbraDataset>(false), FDatabase(Database) {}

TLumbraDatasets::~TLumbraDatasets() { Clear(); }

// Returns the first match in list order, or nullptr when none matches.
TLumbraDataset* TLumbraDatasets::FindDataset(const std::string& Value) const {
  for (int i = 0; i < Count(); ++i)
    if (platform::SameText(Items(i)->DatasetFullName(), Value)) return Items(i);
  return nullptr;
}

// Unlike FindDataset, this compares Name case-sensitively, and a miss throws instead of returning
// nullptr.
TLumbraDataset* TLumbraDatasets::DatasetByName(const std::string& Name) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Name() == Name) return Items(i);
  throw platform::Exception(platform::Format(LumbraMsg(msgDatasetsDatasetByName), {Name}));
}

void TLumbraDatasets::Close() {
  // Each dataset is closed before its statement is released.
  for (int i = 0; i < Count(); ++i) {
    Items(i)->Close();
    Items(i)->ReleaseStatement();  // before the connection closes
  }
}

}  // namespace lumbra
