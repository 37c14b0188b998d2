// LumbraDatabase.cpp — creation and destruction of the database's owned parts.
#include "LumbraDbo/database/LumbraDatabase.h"

#include "LumbraDbo/database/LumbraDatabaseOptions.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/foundation/LumbraDatabaseError.h"

namespace lumbra {

TLumbraDatabase::TLumbraDatabase(platform::Component* AOwner) : Component(AOwner) {
  FDatabaseError = std::make_unique<TLumbraDatabaseError>(this);
  FEngine = std::make_unique<TLumbraEngine>(this);
  FOptions = std::make_unique<TLumbraDatabaseOptions>(this);
}

TLumbraDatabase::~TLumbraDatabase() {
  // The engine goes first: closing its connection may still report a refused
  // commit or close, and that report reads the options and writes to the
  // error object. Both are freed after it, the error object last.
  FEngine.reset();
  FOptions.reset();
  FDatabaseError.reset();
}

}  // namespace lumbra
