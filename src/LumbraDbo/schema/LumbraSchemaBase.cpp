// LumbraSchemaBase.cpp — copying of the generic definitions and the shared
// naming and lookup helpers of the schema collections.
#include "LumbraDbo/schema/LumbraSchemaBase.h"

#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraDatabasesAttached.h"
#include "LumbraDbo/schema/LumbraSchemaHost.h"
#include "LumbraDbo/schema/LumbraSchemaList.h"
#include "LumbraDbo/sqltext/LumbraSqlText.h"
#include "LumbraErrorLang.h"
#include "platform/Ascii.h"
#include "platform/Exceptions.h"
#include "platform/Locale.h"
#include "platform/db/DbCommon.h"

namespace lumbra {

std::string TLumbraGenericTableDef::TableFullName() const { return SchemaFullName(FAttachedDatabase, FTableName); }

// The attached database comes from the argument, not from Source, so a main-database table copied
// with a non-null argument becomes that database's, and a null argument makes it the main
// database's.
void TLumbraGenericTableDef::Assign(const TLumbraGenericTableDef& Source, TLumbraDatabaseAttached* AttachedDatabase) {
  FAttachedDatabase = AttachedDatabase;
  FAliasName = Source.FAliasName;
  FCanModify = Source.FCanModify;
  FOnConflict = Source.FOnConflict;
  FSql = Source.FSql;
  FTableName = Source.FTableName;
  FTemporary = Source.FTemporary;
}

void TLumbraGenericFieldDef::Assign(const TLumbraGenericFieldDef& Source) {
  FNoConstraints = Source.FNoConstraints;
  FAutoInc = Source.FAutoInc;
  FDefaultValue = Source.FDefaultValue;
  FUnique = Source.FUnique;
  FPrimaryKey = Source.FPrimaryKey;
  FForeignKey = Source.FForeignKey;
  FNotNull = Source.FNotNull;
  FNotEmpty = Source.FNotEmpty;
  FIndexed = Source.FIndexed;
  // Because SetFieldName is virtual, a derived class's override runs during the copy. FDataType
  // below is assigned directly, so an override of SetDataType does not.
  SetFieldName(Source.FFieldName);
  FNativeDataType = Source.FNativeDataType;
  FNativeDataTypeCode = Source.FNativeDataTypeCode;
  FDataType = Source.FDataType;
  FDisplayName = Source.FDisplayName;
  FSize = Source.FSize;
  FPrecision = Source.FPrecision;
  FHint = Source.FHint;
  FGenerated = Source.FGenerated;
}

// Example: alias "aux" and name "t1" give aux.t1; nothing is quoted, so this form is for lookups
// and display, not for SQL.
std::string SchemaFullName(const TLumbraDatabaseAttached* AttachedDatabase, const std::string& Name) {
  if (!AttachedDatabase) return Name;
  return AttachedDatabase->AliasName() + "." + Name;
}

// Each part is quoted on its own: alias aux and name my"t give "aux"."my""t".
std::string SchemaSqlName(const TLumbraDatabaseAttached* AttachedDatabase, const std::string& Name) {
  if (!AttachedDatabase) return QuoteIdentifier(Name);
  return QuoteIdentifier(AttachedDatabase->AliasName()) + "." + QuoteIdentifier(Name);
}

bool SchemaSameText(std::string_view A, std::string_view B) { return platform::SameText(A, B); }

// TLumbraTableDefs::FindTable and FindFieldDef use this for their second pass, after an exact
// comparison finds nothing.
bool SchemaSameName(std::string_view A, std::string_view B) { return platform::SameTextAscii(A, B); }

// Host is dereferenced without a check, so callers must pass a non-null host.
void SchemaExec(const TLumbraSchemaHost* Host, const std::string& Sql) { Host->SchemaEngine().ExecSQL(Sql); }

void RaiseSchemaNotFound(int Msg, const TLumbraSchemaHost* Host) { RaiseSchemaLookupError(LumbraMsg(Msg), Host); }

void RaiseSchemaLookupError(const std::string& Msg, const TLumbraSchemaHost* Host) {
  // Without a host a null component is passed, so the message carries no database.
  throw platform::EDatabaseError(platform::ComponentMessage(Host ? Host->SchemaComponent() : nullptr, Msg));
}

}  // namespace lumbra
