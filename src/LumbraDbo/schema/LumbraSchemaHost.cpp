// LumbraSchemaHost.cpp — where a database is asked for its schema services.
#include "LumbraDbo/schema/LumbraSchemaHost.h"

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/schema/LumbraTranslator.h"

namespace lumbra {

TLumbraSchemaHost* SchemaHost(TLumbraDatabase* Database) {
  return Database;
}

TLumbraSchemaHost* SchemaHost(const TLumbraDatabase* Database) {
  return SchemaHost(const_cast<TLumbraDatabase*>(Database));
}

void SchemaRead(TLumbraDatabase* Database, const std::function<void(TLumbraTranslator&)>& Read) {
  TLumbraSchemaHost* host = SchemaHost(Database);
  TLumbraTranslator* translator = host ? host->SchemaTranslator() : nullptr;
  if (!translator) return;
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
