// LumbraQueryDefs.cpp — copying, lookup and refresh of stored queries.
#include "LumbraDbo/schema/LumbraQueryDefs.h"

#include "LumbraDbo/schema/LumbraSchemaBase.h"
#include "LumbraDbo/schema/LumbraSchemaHost.h"
#include "LumbraDbo/schema/LumbraTranslator.h"
#include "LumbraErrorLang.h"

namespace lumbra {

// With no attached database the full name is just FQueryName, so FindQuery matches a main-database
// query by its plain name; with one it needs "alias.name".
std::string TLumbraQueryDef::QueryFullName() const { return SchemaFullName(FAttachedDatabase, FQueryName); }

void TLumbraQueryDef::Assign(const TLumbraQueryDef& Source, TLumbraDatabaseAttached* AttachedDatabase) {
  FAttachedDatabase = AttachedDatabase;
  FQueryName = Source.FQueryName;
  FSql = Source.FSql;
  // Cleared first so that assigning onto a filled definition replaces its fields rather than
  // appending to them.
  FFieldDefs.Clear();
  for (int i = 0; i < Source.FFieldDefs.Count(); ++i) {
    const platform::TFieldDef& f = Source.FFieldDefs[i];
    // Each source field is rebuilt from its name, type, size and Required flag, then given the
    // source's precision on the definition Add returns.
    FFieldDefs.Add(f.Name(), f.DataType(), f.Size(), f.Required()).SetPrecision(f.Precision());
  }
  FParams.Assign(Source.FParams);
}

TLumbraQueryDef* TLumbraQueryDefs::FindQuery(const std::string& Value) const {
  // Linear scan: when two queries share a full name, the first in list order is returned.
  for (int i = 0; i < Count(); ++i)
    if (SchemaSameText(Items(i)->QueryFullName(), Value)) return Items(i);
  return nullptr;
}

TLumbraQueryDef* TLumbraQueryDefs::QueryByName(const std::string& Value) const {
  TLumbraQueryDef* query = FindQuery(Value);
  // FHost may be null; the error is then raised without the database.
  if (!query) RaiseSchemaLookupError(LumbraMsg(msgQueryDefsQueryByName), FHost);
  return query;
}

void TLumbraQueryDefs::Refresh() {
  // The translator refills this collection. Without a host or a translator SchemaRead does nothing
  // and the current items stay.
  SchemaRead(FHost, [this](TLumbraTranslator& Translator) { Translator.GetDatabaseQueryDefs(*this); });
}

}  // namespace lumbra
