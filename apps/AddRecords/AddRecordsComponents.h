// The two components of the utility, Db (the database) and Dataset (the
// dataset writing to it), created the way the window's description creates
// them: owned by the window, each given its design-time settings while in
// its loading state, then the loaded notification of each in creation order.
// Used by the window and by the command-line program, so both measure the
// same configuration.
#pragma once

#include "platform/Component.h"

namespace lumbra {
class TLumbraDatabase;
class TLumbraDataset;
}  // namespace lumbra

namespace lumbra::addrecords {

struct TAddRecordsComponents {
  TLumbraDatabase* Db;      // owned by the owner given
  TLumbraDataset* Dataset;  // owned by the owner given; Database = Db
};

TAddRecordsComponents CreateAddRecordsComponents(platform::Component& Owner);

// The design-time settings of each (the caller handles the loading state).
void ApplyDbDesignSettings(TLumbraDatabase& Db);
void ApplyDatasetDesignSettings(TLumbraDataset& Dataset, TLumbraDatabase& Db);

}  // namespace lumbra::addrecords
