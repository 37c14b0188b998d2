// Triggers of the schema: TLumbraTrigger and the database's collection
// TLumbraTriggers, with their lookups, the statements that create and drop
// triggers (no refresh of their own), and their refresh through the translator.
#pragma once

#include <string>

#include "LumbraDbo/schema/LumbraSchemaList.h"
#include "LumbraUtils.h"

namespace lumbra {

class TLumbraDatabase;
class TLumbraDatabaseAttached;
class TLumbraTriggers;

class TLumbraTrigger {
 public:
  explicit TLumbraTrigger(TLumbraTriggers* Triggers) : FTriggers(Triggers) {}
  TLumbraTrigger(const TLumbraTrigger&) = delete;
  TLumbraTrigger& operator=(const TLumbraTrigger&) = delete;

  bool Attached() const { return FAttachedDatabase != nullptr; }
  TLumbraDatabaseAttached* AttachedDatabase() const { return FAttachedDatabase; }
  TLumbraTriggers* Triggers() const { return FTriggers; }
  const std::string& Sql() const { return FSql; }
  void SetSql(const std::string& Value) { FSql = Value; }  // by the schema reader
  std::string TriggerFullName() const;
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  const std::string& TriggerName() const { return FTriggerName; }
  void SetTriggerName(const std::string& Value) { FTriggerName = Value; }

  // Sets the attached database; copies the name, Temporary and the SQL.
  void Assign(const TLumbraTrigger& Source, TLumbraDatabaseAttached* AttachedDatabase);
  // DROP TRIGGER of this trigger. No refresh.
  void DeleteTrigger();

 private:
  TLumbraDatabaseAttached* FAttachedDatabase = nullptr;  // not owned
  TLumbraTriggers* FTriggers;                            // owner, not owned
  std::string FSql;
  bool FTemporary = false;
  std::string FTriggerName;
};

class TLumbraTriggers : public TLumbraSchemaList<TLumbraTrigger, TLumbraTriggers> {
 public:
  using TLumbraSchemaList::TLumbraSchemaList;

  void AddTriggers(const TLumbraTriggers& Source, TLumbraDatabaseAttached* AttachedDatabase) {
    AddItems(Source, AttachedDatabase);
  }

  // TriggerName, then TriggerFullName, without regard to case; null when none.
  TLumbraTrigger* FindTrigger(const std::string& Value) const;
  // As FindTrigger; raises 65154 (with the database) when there is none.
  TLumbraTrigger* TriggerByName(const std::string& Value) const;

  // Executes Sql as given. No refresh: the trigger appears with the next one.
  void CreateTrigger(const std::string& Sql);
  // DROP TRIGGER (plain or full name). No refresh.
  void DeleteTrigger(const std::string& TriggerName);
  void Refresh();

 private:
  friend class TLumbraTrigger;
};

}  // namespace lumbra
