// The named SQL statements a database keeps inside its own file, in the table
// "Lumbra__SQLStmts" ("Name" TEXT(100) NOT NULL UNIQUE, "Statement" CLOB):
// TLumbraSQLStmtDef and the database's collection TLumbraSQLStmtDefs (its
// property SQLStmtDefs), read by every full schema refresh and written row by
// row through a dataset. A dataset whose name is a stored statement shows
// that statement's rows.
#pragma once

#include <functional>
#include <string>

#include "LumbraDbo/schema/LumbraSchemaList.h"
#include "LumbraDbo/sql/LumbraSQLStmt.h"
#include "LumbraUtils.h"
#include "platform/StringList.h"

namespace lumbra {

class TLumbraDatabase;
class TLumbraDatabaseAttached;
class TLumbraDataset;
class TLumbraSQLStmtDefs;

class TLumbraSQLStmtDef {
 public:
  explicit TLumbraSQLStmtDef(TLumbraSQLStmtDefs* SQLStmtDefs) : FSQLStmtDefs(SQLStmtDefs) {}
  TLumbraSQLStmtDef(const TLumbraSQLStmtDef&) = delete;
  TLumbraSQLStmtDef& operator=(const TLumbraSQLStmtDef&) = delete;

  // Null for the statements of the main database, the only ones read.
  bool Attached() const { return FAttachedDatabase != nullptr; }
  TLumbraDatabaseAttached* AttachedDatabase() const { return FAttachedDatabase; }
  TLumbraSQLStmtDefs* SQLStmtDefs() const { return FSQLStmtDefs; }
  // Writing these changes the object only, not the stored table.
  const std::string& SQL() const { return FSQLText; }
  void SetSQL(const std::string& Value) { FSQLText = Value; }
  const std::string& SQLStmtName() const { return FSQLStmtName; }
  void SetSQLStmtName(const std::string& Value) { FSQLStmtName = Value; }
  // "alias.name" for a statement of an attached database, else the name.
  std::string SQLStmtFullName() const;
  // The statement's kind by its keywords (GetStmtType).
  StmtType SQLType() const { return GetStmtType(FSQLText); }

  // Sets the attached database; copies the name and the text.
  void Assign(const TLumbraSQLStmtDef& Source, TLumbraDatabaseAttached* AttachedDatabase);
  // Its collection's DeleteSQLStmt with its full name: the object is
  // destroyed when its row was found.
  void DeleteSQLStmt();

 private:
  TLumbraDatabaseAttached* FAttachedDatabase = nullptr;  // not owned
  TLumbraSQLStmtDefs* FSQLStmtDefs;                      // owner, not owned
  std::string FSQLText;
  std::string FSQLStmtName;
};

class TLumbraSQLStmtDefs : public TLumbraSchemaList<TLumbraSQLStmtDef, TLumbraSQLStmtDefs> {
 public:
  // Database: the owner (not owned; may be null, then nothing is written).
  explicit TLumbraSQLStmtDefs(TLumbraDatabase* Database);

  void AddSQLStmts(const TLumbraSQLStmtDefs& Source, TLumbraDatabaseAttached* AttachedDatabase) {
    AddItems(Source, AttachedDatabase);
  }

  // The first statement whose name, or else whose full name, equals Value
  // without regard to case (locale-aware); null when none does.
  TLumbraSQLStmtDef* FindSQLStmt(const std::string& Value) const;
  // As FindSQLStmt; raises 65158 (with the database's name) when none does.
  TLumbraSQLStmtDef* SQLStmtByName(const std::string& Value) const;

  // The three writes go through a dataset on the stored table, with the
  // database opened and its ReadOnly cleared for the time of the write (both
  // put back afterwards, also when a step raises). The row is found by its
  // name without regard to case.
  // Stores SQLStmt (its lines, each followed by a line break) under the name:
  // a stored row takes the name as given now and the new text (the object
  // keeps its name and takes the text); otherwise a row and an object are
  // added. The table is created when it is missing.
  void CreateSQLStmt(const std::string& SQLStmtName, const platform::StringList& SQLStmt);
  // Renames the stored row and the object; nothing when no row has OldName.
  void RenameSQLStmt(const std::string& OldName, const std::string& NewName);
  // Deletes the stored row and the object; nothing when no row has the name.
  void DeleteSQLStmt(const std::string& SQLStmtName);
  // Empties the list and reads every row of the stored table of the main
  // database, in order; creates nothing when there is no such table. The
  // last step of the database's full schema refresh.
  void Refresh();

 private:
  // The writing pattern; Step runs on the open dataset, positioned on the
  // row named Name when Found.
  void WriteStoredRow(const std::string& Name, const std::function<void(TLumbraDataset&, bool Found)>& Step);
};

}  // namespace lumbra
