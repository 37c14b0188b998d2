// The part every schema collection shares: the owning database's host, the
// statements its items run through the host's engine, and copying another
// collection's items, each marked as an attached database's. Item is built
// from a pointer to its Owner (the collection class deriving from this one)
// and has Assign(const Item&, TLumbraDatabaseAttached*).
#pragma once

#include <memory>
#include <string>

#include "LumbraDbo/schema/LumbraSchemaBase.h"
#include "LumbraDbo/schema/LumbraSchemaHost.h"
#include "LumbraUtils.h"

namespace lumbra {

class TLumbraDatabase;
class TLumbraDatabaseAttached;

// Runs Sql as given through the host's engine, raising on any SQLite error.
void SchemaExec(const TLumbraSchemaHost* Host, const std::string& Sql);
// Raises the catalogue message Msg as a schema lookup error of Host's database.
[[noreturn]] void RaiseSchemaNotFound(int Msg, const TLumbraSchemaHost* Host);

template <class Item, class Owner>
class TLumbraSchemaList : public TLumbraObjectListOf<Item> {
 public:
  // Host: the owning database (not owned).
  explicit TLumbraSchemaList(TLumbraSchemaHost* Host) : FHost(Host) {}
  ~TLumbraSchemaList() override { FHost = nullptr; }

  // The owning database, through its host (null without one).
  TLumbraDatabase* Database() const { return FHost ? FHost->SchemaDatabase() : nullptr; }
  TLumbraSchemaHost* Host() const { return FHost; }
  void ClearAndFreeItems() { this->Clear(); }
  // Clear, then AddItems.
  void Assign(const Owner& Source, TLumbraDatabaseAttached* AttachedDatabase) {
    ClearAndFreeItems();
    AddItems(Source, AttachedDatabase);
  }
  // Appends a copy of every item of Source, each marked as AttachedDatabase's.
  void AddItems(const Owner& Source, TLumbraDatabaseAttached* AttachedDatabase) {
    for (int i = 0; i < Source.Count(); ++i) {
      auto item = std::make_unique<Item>(static_cast<Owner*>(this));
      item->Assign(*Source.Items(i), AttachedDatabase);
      this->Add(std::move(item));
    }
  }

 protected:
  void Exec(const std::string& Sql) const { SchemaExec(FHost, Sql); }

  // The first item whose plain name (Name), then whose full name (FullName),
  // equals Value without regard to case; null when none does.
  template <auto Name, auto FullName>
  Item* FindNamed(const std::string& Value) const {
    for (int i = 0; i < this->Count(); ++i) {
      Item* item = this->Items(i);
      if (SchemaSameText((item->*Name)(), Value) || SchemaSameText((item->*FullName)(), Value)) return item;
    }
    return nullptr;
  }
  // Found, or raises the lookup error Msg (with the database) when null.
  Item* FoundOrRaise(Item* Found, int Msg) const {
    if (!Found) RaiseSchemaNotFound(Msg, FHost);
    return Found;
  }

  TLumbraSchemaHost* FHost;  // the owning database, not owned
};

}  // namespace lumbra
