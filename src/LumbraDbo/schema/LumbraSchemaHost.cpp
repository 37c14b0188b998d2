// LumbraSchemaHost.cpp — one schema read between the attached connections.
#include "LumbraDbo/schema/LumbraSchemaHost.h"

#include "LumbraDbo/schema/LumbraTranslator.h"

namespace lumbra {

void SchemaRead(TLumbraSchemaHost* Host, const std::function<void(TLumbraTranslator&)>& Read) {
  TLumbraSchemaHost* host = Host;
  TLumbraTranslator* translator = host ? host->SchemaTranslator() : nullptr;
  if (!translator) return;
  // Opening is outside the try, so if it raises, close is not called. Once Read starts, close runs
  // on both paths and the exception is rethrown unchanged.
  host->SchemaOpenAttachedDatabases();
  try {
    Read(*translator);
  } catch (...) {
    host->SchemaCloseAttachedDatabases();
    throw;
  }
  host->SchemaCloseAttachedDatabases();
}

}  // namespace lumbra
