// Views of the schema: TLumbraView and the database's collection
// TLumbraViews, with their lookups, the statements that create and drop
// views, and their refresh through the translator.
#pragma once

#include <string>

#include "LumbraDbo/schema/LumbraSchemaList.h"
#include "LumbraUtils.h"

namespace lumbra {

class TLumbraDatabase;
class TLumbraDatabaseAttached;
class TLumbraViews;

class TLumbraView {
 public:
  // Views: the owning collection (not owned; may be null).
  explicit TLumbraView(TLumbraViews* Views) : FViews(Views) {}
  TLumbraView(const TLumbraView&) = delete;
  TLumbraView& operator=(const TLumbraView&) = delete;

  bool Attached() const { return FAttachedDatabase != nullptr; }
  TLumbraDatabaseAttached* AttachedDatabase() const { return FAttachedDatabase; }
  TLumbraViews* Views() const { return FViews; }
  const std::string& SqlCreateStmt() const { return FSqlCreateStmt; }
  const std::string& SqlSelectStmt() const { return FSqlSelectStmt; }
  const std::string& ViewName() const { return FViewName; }
  std::string ViewFullName() const;
  bool Temp() const { return FTemp; }
  // Written by the schema reader.
  void SetSqlCreateStmt(const std::string& Value) { FSqlCreateStmt = Value; }
  void SetSqlSelectStmt(const std::string& Value) { FSqlSelectStmt = Value; }
  void SetViewName(const std::string& Value) { FViewName = Value; }

  // Sets the attached database; copies the name, Temp and both statements.
  void Assign(const TLumbraView& Source, TLumbraDatabaseAttached* AttachedDatabase);
  // DROP VIEW of this view, then its collection's Refresh.
  void DeleteView();

 private:
  TLumbraDatabaseAttached* FAttachedDatabase = nullptr;  // not owned
  TLumbraViews* FViews;                                  // owner, not owned
  std::string FSqlCreateStmt;
  std::string FSqlSelectStmt;
  std::string FViewName;
  bool FTemp = false;
};

class TLumbraViews : public TLumbraSchemaList<TLumbraView, TLumbraViews> {
 public:
  using TLumbraSchemaList::TLumbraSchemaList;

  void AddViews(const TLumbraViews& Source, TLumbraDatabaseAttached* AttachedDatabase) {
    AddItems(Source, AttachedDatabase);
  }

  // ViewName, then ViewFullName, without regard to case; null when none.
  TLumbraView* FindView(const std::string& Value) const;
  // As FindView; raises 65153 (with the database) when there is none.
  TLumbraView* ViewByName(const std::string& Value) const;

  // CREATE [TEMPORARY] VIEW [IF NOT EXISTS] "ViewName" AS SQL; then Refresh.
  // SQL (a SELECT) is executed as given.
  void CreateView(const std::string& ViewName, const std::string& SQL, bool Temp, bool Silent);
  // DROP VIEW (plain or full name), then Refresh.
  void DeleteView(const std::string& ViewName);
  void Refresh();

 private:
  friend class TLumbraView;
  void DropAndRefresh(const std::string& SqlName);
};

}  // namespace lumbra
