// The databases attached to a database under an alias: TLumbraDatabaseAttached
// (alias and file name) and their collection TLumbraDatabasesAttached, which
// the database's attach and detach operations fill and empty. The schema
// objects of an attached database point at its entry here.
#pragma once

#include <string>

#include "LumbraDbo/schema/LumbraSchemaHost.h"
#include "LumbraUtils.h"

namespace lumbra {

class TLumbraDatabase;
class TLumbraDatabasesAttached;

class TLumbraDatabaseAttached {
 public:
  // DatabasesList: the owning collection (not owned; may be null).
  explicit TLumbraDatabaseAttached(TLumbraDatabasesAttached* DatabasesList) : FDatabasesList(DatabasesList) {}
  TLumbraDatabaseAttached(const TLumbraDatabaseAttached&) = delete;
  TLumbraDatabaseAttached& operator=(const TLumbraDatabaseAttached&) = delete;

  const std::string& AliasName() const { return FAliasName; }
  // Set by the database's attach operation.
  void SetAliasName(const std::string& Value) { FAliasName = Value; }
  // The attached file's name.
  const std::string& Database() const { return FDatabase; }
  void SetDatabase(const std::string& Value) { FDatabase = Value; }
  TLumbraDatabasesAttached* DatabasesList() const { return FDatabasesList; }

 private:
  std::string FAliasName;
  std::string FDatabase;
  TLumbraDatabasesAttached* FDatabasesList;
};

class TLumbraDatabasesAttached : public TLumbraObjectListOf<TLumbraDatabaseAttached> {
 public:
  // Host: the owning database (not owned).
  explicit TLumbraDatabasesAttached(TLumbraSchemaHost* Host) : FHost(Host) {}
  // Detaches every database still listed (DetachAll); errors are dropped
  // here, then whatever is left is freed.
  ~TLumbraDatabasesAttached() override;

  // The owning database, through its host (null without one).
  TLumbraDatabase* Database() const { return FHost ? FHost->SchemaDatabase() : nullptr; }
  TLumbraSchemaHost* Host() const { return FHost; }
  void ClearAndFreeItems() { Clear(); }

  // The entry whose alias equals Value without regard to case, or null.
  TLumbraDatabaseAttached* FindDatabase(const std::string& Value) const;
  // As FindDatabase; raises 65190 (with the database) when there is none.
  TLumbraDatabaseAttached* DatabaseByName(const std::string& Name) const;

  // Asks the database to detach the alias of the last entry until the list
  // is empty (the database's detach removes and destroys that entry).
  void DetachAll();

 private:
  TLumbraSchemaHost* FHost;  // the owning database, not owned
};

}  // namespace lumbra
