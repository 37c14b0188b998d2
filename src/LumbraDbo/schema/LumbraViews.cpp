// LumbraViews.cpp — view lookups, statements and refreshes.
#include "LumbraDbo/schema/LumbraViews.h"

#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraSchemaBase.h"
#include "LumbraDbo/schema/LumbraSchemaHost.h"
#include "LumbraDbo/schema/LumbraTranslator.h"
#include "LumbraDbo/sqltext/LumbraSqlText.h"
#include "LumbraErrorLang.h"

namespace lumbra {

// ---- views ----

std::string TLumbraView::ViewFullName() const { return SchemaFullName(FAttachedDatabase, FViewName); }

void TLumbraView::Assign(const TLumbraView& Source, TLumbraDatabaseAttached* AttachedDatabase) {
  FAttachedDatabase = AttachedDatabase;
  FViewName = Source.FViewName;
  FTemp = Source.FTemp;
  FSqlCreateStmt = Source.FSqlCreateStmt;
  FSqlSelectStmt = Source.FSqlSelectStmt;
}

void TLumbraView::DeleteView() {
  // Written from this view's own parts, so that a view of another database
  // with the same name is never the one dropped. The refresh destroys this
  // object: nothing may follow it.
  if (FViews) FViews->DropAndRefresh(SchemaSqlName(FAttachedDatabase, FViewName));
}

TLumbraView* TLumbraViews::FindView(const std::string& Value) const {
  return FindNamed<&TLumbraView::ViewName, &TLumbraView::ViewFullName>(Value);
}

TLumbraView* TLumbraViews::ViewByName(const std::string& Value) const {
  return FoundOrRaise(FindView(Value), msgViewsViewByName);
}

void TLumbraViews::CreateView(const std::string& ViewName, const std::string& SQL, bool Temp, bool Silent) {
  std::string sql = "CREATE ";
  if (Temp) sql += "TEMPORARY ";
  sql += "VIEW ";
  if (Silent) sql += "IF NOT EXISTS ";
  sql += QuoteIdentifier(ViewName) + " AS " + SQL + ";";
  FHost->SchemaEngine().ExecSQL(sql);
  Refresh();
}

void TLumbraViews::DeleteView(const std::string& ViewName) {
  const TLumbraView* view = FindView(ViewName);
  DropAndRefresh(view ? SchemaSqlName(view->AttachedDatabase(), view->ViewName()) : QuoteIdentifier(ViewName));
}

void TLumbraViews::DropAndRefresh(const std::string& SqlName) {
  FHost->SchemaEngine().ExecSQL("DROP VIEW " + SqlName + ";");
  Refresh();
}

void TLumbraViews::Refresh() {
  SchemaRead(FHost, [this](TLumbraTranslator& Translator) { Translator.GetDatabaseViews(*this); });
}

}  // namespace lumbra
