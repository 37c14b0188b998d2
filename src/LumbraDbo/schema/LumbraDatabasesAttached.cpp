// LumbraDatabasesAttached.cpp — lookup and detaching of attached databases.
#include "LumbraDbo/schema/LumbraDatabasesAttached.h"

#include "LumbraDbo/schema/LumbraSchemaBase.h"
#include "LumbraDbo/schema/LumbraSchemaHost.h"
#include "LumbraErrorLang.h"
#include "platform/Format.h"

namespace lumbra {

TLumbraDatabasesAttached::~TLumbraDatabasesAttached() {
  if (Count() > 0) {
    try {
      DetachAll();
    } catch (...) {
      // A destructor raises nothing; the entries left are freed below.
    }
  }
  Clear();
  FHost = nullptr;
}

TLumbraDatabaseAttached* TLumbraDatabasesAttached::FindDatabase(const std::string& Value) const {
  for (int i = 0; i < Count(); ++i) {
    TLumbraDatabaseAttached* item = Items(i);
    if (item && SchemaSameText(item->AliasName(), Value)) return item;
  }
  return nullptr;
}

TLumbraDatabaseAttached* TLumbraDatabasesAttached::DatabaseByName(const std::string& Name) const {
  TLumbraDatabaseAttached* item = FindDatabase(Name);
  if (!item) RaiseSchemaLookupError(platform::Format(LumbraMsg(msgDatabasesAttachedDatabaseByName), {Name}), FHost);
  return item;
}

void TLumbraDatabasesAttached::DetachAll() {
  TLumbraSchemaHost* host = FHost;
  if (!host) return;  // no database to detach through
  while (Count() > 0) {
    const int before = Count();
    host->SchemaDetachDatabase(Items(before - 1)->AliasName());
    // The database's detach removes the entry. Should it leave it, the entry
    // goes here, so that the loop always ends.
    if (Count() >= before) DeleteAndFree(before - 1);
  }
}

}  // namespace lumbra
