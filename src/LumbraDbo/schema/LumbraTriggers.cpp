// LumbraTriggers.cpp — trigger lookups, statements and refreshes.
#include "LumbraDbo/schema/LumbraTriggers.h"

#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraSchemaBase.h"
#include "LumbraDbo/schema/LumbraSchemaHost.h"
#include "LumbraDbo/schema/LumbraTranslator.h"
#include "LumbraDbo/sqltext/LumbraSqlText.h"
#include "LumbraErrorLang.h"

namespace lumbra {

// Builds the name qualified by the attached database, passing FAttachedDatabase (null until Assign
// sets it) and FTriggerName to SchemaFullName.
std::string TLumbraTrigger::TriggerFullName() const { return SchemaFullName(FAttachedDatabase, FTriggerName); }

void TLumbraTrigger::Assign(const TLumbraTrigger& Source, TLumbraDatabaseAttached* AttachedDatabase) {
  FAttachedDatabase = AttachedDatabase;
  FTriggerName = Source.FTriggerName;
  FTemporary = Source.FTemporary;
  FSql = Source.FSql;
}

void TLumbraTrigger::DeleteTrigger() {
  // Without an owning collection nothing runs. The statement names this trigger through its own
  // database, so a trigger of the same name elsewhere is not the one dropped. Unlike a view, no
  // refresh follows, so this object stays in the list until the next Refresh.
  if (FTriggers) FTriggers->Exec("DROP TRIGGER " + SchemaSqlName(FAttachedDatabase, FTriggerName) + ";");
}

TLumbraTrigger* TLumbraTriggers::FindTrigger(const std::string& Value) const {
  return FindNamed<&TLumbraTrigger::TriggerName, &TLumbraTrigger::TriggerFullName>(Value);
}

TLumbraTrigger* TLumbraTriggers::TriggerByName(const std::string& Value) const {
  return FoundOrRaise(FindTrigger(Value), msgTriggersTriggerByName);
}

void TLumbraTriggers::CreateTrigger(const std::string& Sql) { Exec(Sql); }

void TLumbraTriggers::DeleteTrigger(const std::string& TriggerName) {
  // A found trigger is dropped under its database-qualified name. A name that matches nothing goes
  // whole through QuoteIdentifier.
  const TLumbraTrigger* trigger = FindTrigger(TriggerName);
  Exec("DROP TRIGGER " +
       (trigger ? SchemaSqlName(trigger->AttachedDatabase(), trigger->TriggerName()) : QuoteIdentifier(TriggerName)) +
       ";");
}

void TLumbraTriggers::Refresh() {
  // SchemaRead gives the host's translator, whose GetDatabaseTriggers fills this collection.
  SchemaRead(FHost, [this](TLumbraTranslator& Translator) { Translator.GetDatabaseTriggers(*this); });
}

}  // namespace lumbra
