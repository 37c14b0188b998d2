// TLumbraDatasets, the list of the datasets that use a database (the
// database closes them and refreshes their index definitions), and the
// version record of a dataset. Used by the dataset, the statement model and
// the database.
#pragma once

#include <string>

#include "LumbraUtils.h"

namespace lumbra {

class TLumbraDatabase;
class TLumbraDataset;

// Refers to its datasets, never owns them: a dataset joins the list of the
// database its Database property names and leaves it when the property
// changes or the dataset goes.
class TLumbraDatasets : public TLumbraObjectListOf<TLumbraDataset> {
 public:
  // Database: the owner (not owned).
  explicit TLumbraDatasets(TLumbraDatabase* Database);
  // Empties the list; the datasets stay.
  ~TLumbraDatasets() override;

  TLumbraDatabase* Database() const { return FDatabase; }
  // The first dataset whose DatasetFullName equals Value without regard to
  // case (locale-aware); null when none does.
  TLumbraDataset* FindDataset(const std::string& Value) const;
  // The first dataset whose component name equals Name exactly; a general
  // error (65180, not a database error) when none does.
  TLumbraDataset* DatasetByName(const std::string& Name) const;
  // Closes every dataset, in list order.
  void Close();

 private:
  TLumbraDatabase* FDatabase;  // owner, not owned
};

// The version record every dataset carries (its VersionInfo): both values
// read "0.51"; the writes exist so that stored values can be read back and
// change nothing.
class TLumbraDatasetVersionInfo {
 public:
  const std::string& Component() const { return FComponent; }
  void SetComponent(const std::string&) {}
  const std::string& Package() const { return FPackage; }
  void SetPackage(const std::string&) {}

 private:
  std::string FPackage = "0.51";
  std::string FComponent = "0.51";
};

}  // namespace lumbra
