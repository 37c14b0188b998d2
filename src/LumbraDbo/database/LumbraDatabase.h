// LumbraDatabase.h — TLumbraDatabase, the component that stands for one
// SQLite database file. It owns its error object, its engine (the one
// connection) and its options. This is the base the connection lifecycle,
// the schema collections and the settings are built into; for now it holds
// what the engine and the error object need. Main thread only.
#pragma once

#include <memory>

#include "platform/Component.h"

namespace lumbra {

class TLumbraDatabaseError;
class TLumbraDatabaseOptions;
class TLumbraEngine;

class TLumbraDatabase : public platform::Component {
 public:
  explicit TLumbraDatabase(platform::Component* AOwner = nullptr);
  ~TLumbraDatabase() override;

  // Error reporting and the error log (property DatabaseError).
  TLumbraDatabaseError& DatabaseError() const { return *FDatabaseError; }
  // The connection (property Engine).
  TLumbraEngine& GetEngine() const { return *FEngine; }
  TLumbraEngine& Engine() const { return *FEngine; }
  TLumbraDatabaseOptions& Options() const { return *FOptions; }

 private:
  // Owned parts in declaration order. Extension point: the connection state
  // (FConnected, FWaitingForConnection, FDatabase), the schema collections,
  // the data-type options, the translator and the remaining fields take
  // their places around these with the lifecycle. The destructor frees
  // them in the order it states, not in reverse declaration order.
  std::unique_ptr<TLumbraDatabaseError> FDatabaseError;
  std::unique_ptr<TLumbraEngine> FEngine;
  std::unique_ptr<TLumbraDatabaseOptions> FOptions;
};

}  // namespace lumbra
