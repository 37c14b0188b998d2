// LumbraDatasetMaster.cpp — the dataset's master/detail link (MasterSource,
// MasterFields, the master condition of the WHERE section, the master values
// of a new detail record) and its parameter collection (UpdateParams, the
// stored property "ParamData").
#include <algorithm>
#include <string_view>

#include "LumbraApi_v3.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/engine/LumbraStmt_p.h"
#include "LumbraDbo/sqltext/LumbraSqlText.h"
#include "LumbraErrorLang.h"
#include "platform/Locale.h"

namespace lumbra {

using namespace platform;

namespace {

std::string_view TrimBlanks(std::string_view S) {
  while (!S.empty() && static_cast<unsigned char>(S.front()) <= ' ') S.remove_prefix(1);
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= ' ') S.remove_suffix(1);
  return S;
}

// A master value as an SQL value: NULL for a null field (a master without a
// key has no details), else its text as a literal with its quotes doubled. A
// NUL character, which would end the statement text in the middle of the
// literal, is written as char(0) joined to the pieces around it.
std::string MasterValueSql(const TField& Field) {
  if (Field.IsNull()) return "NULL";
  const std::string text = Field.AsString();
  if (text.find('\0') == std::string::npos) return QuoteLiteral(text);
  std::string sql;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = text.find('\0', start);
    sql += QuoteLiteral(std::string_view(text).substr(start, nul == std::string::npos ? nul : nul - start));
    if (nul == std::string::npos) return sql;
    sql += " || char(0) || ";
    start = nul + 1;
  }
}

// Sets Flag for the lifetime of the guard.
struct FlagGuard {
  bool& Flag;
  bool Was;
  explicit FlagGuard(bool& F) : Flag(F), Was(F) { Flag = true; }
  ~FlagGuard() { Flag = Was; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Master/detail

void TLumbraDataset::SetMasterSource(TDataSource* Value) {
  if (Value == FMasterLink.DataSource()) return;
  if (!Value) {
    {
      // MasterFields := empty below re-queries once, for both changes.
      FlagGuard applying(FApplyingMasterFields);
      FMasterLink.SetDataSource(nullptr);
    }
    SetMasterFields(std::string());
    return;
  }
  // This dataset, or one of its details, as its own master.
  bool circular = Value->IsLinkedTo(this);
  if (!circular)
    if (const auto* master = dynamic_cast<const TLumbraDataset*>(Value->DataSet()))
      circular = master->MasterSource() && master->MasterSource()->DataSet() == this;
  if (circular) {
    Report(msgDatasetMasterCircularReference, kRaise);
    return;
  }
  FMasterLink.SetDataSource(Value);
}

void TLumbraDataset::SetMasterFields(const std::string& Value) {
  FMasterFields = Value;
  if (!Loading() && Active()) ApplyMasterFields();
}

// Each pair ends at the next ";" or at the end of the text; empty pairs (the
// optional final ";") are skipped. The text after the pair's first "=" names
// a detail field (none found, or no "=": an empty entry, left out of the
// condition and of new records); the text before it a master field.
void TLumbraDataset::ApplyMasterFields() {
  FDetailFields.clear();
  std::string masterNames;
  const std::string_view text(FMasterFields);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view pair = TrimBlanks(text.substr(start, end - start));
    start = end + 1;
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string_view detail = eq == std::string_view::npos ? std::string_view() : TrimBlanks(pair.substr(eq + 1));
    FDetailFields.push_back(detail.empty() ? nullptr : FindField(detail));
    masterNames.append(TrimBlanks(pair.substr(0, eq))).append(";");
  }
  if (!masterNames.empty()) masterNames.pop_back();
  {
    FlagGuard applying(FApplyingMasterFields);
    FMasterLink.SetFieldNames(masterNames);
  }
  FSQLChanges.Include(scWhere);
  RefreshIfActive();
}

// The master moved, one of its master fields changed, or the link went
// inactive: the detail's condition is built again from the current values.
void TLumbraDataset::MasterLinkChanged() {
  if (FApplyingMasterFields) return;
  FSQLChanges.Include(scWhere);
  RefreshIfActive();
}

// The rows of a re-query are another set: the detail shows its first one.
void TLumbraDataset::RefreshIfActive() {
  if (!Active()) return;
  CheckBrowseMode();
  FRefetchRows = true;
  InternalRefresh();
  First();
}

void TLumbraDataset::OpenMasterLink() {
  TDataSource* source = FMasterLink.DataSource();
  if (!source) return;
  TDataSet* master = source->DataSet();
  if (FMasterAutoActivate && master && master->State() != dsOpening) master->Open();
  ApplyMasterFields();
}

// ("Detail" = 'master value' AND ...), with each detail name quoted as the
// statement quotes names and each master value written as an SQL value (see
// MasterValueSql); never the raw value.
std::string TLumbraDataset::MasterCondition() const {
  if (FMasterFields.empty() || FDetailFields.empty() || !(Active() || FInInternalOpen)) return std::string();
  if (!FMasterLink.DataSource() || !FMasterLink.Active()) return std::string();
  const std::vector<TField*>& masters = FMasterLink.Fields();
  const std::size_t n = std::min(masters.size(), FDetailFields.size());
  std::string condition;
  for (std::size_t i = 0; i < n; ++i) {
    if (!FDetailFields[i] || !masters[i]) continue;
    std::string name = FDetailFields[i]->FieldName();
    FSQLSelectStmt->QuoteString(name);
    if (!condition.empty()) condition += " AND ";
    condition += name + " = " + MasterValueSql(*masters[i]);
  }
  return condition.empty() ? condition : "(" + condition + ")";
}

// The statement's own condition is put in parentheses, so that an OR in it
// cannot take the added condition into one of its branches; a line break
// closes a line comment it may end with.
std::string TLumbraDataset::AddWhereCondition(const std::string& Where, const std::string& Condition) {
  if (Condition.empty()) return Where;
  if (Where.empty()) return "WHERE " + Condition;
  constexpr std::string_view keyword = "WHERE";
  if (Where.size() < keyword.size() || !SameText(std::string_view(Where).substr(0, keyword.size()), keyword))
    return Where + " AND " + Condition;
  const std::string own(TrimBlanks(std::string_view(Where).substr(keyword.size())));
  return "WHERE (" + own + (own.find("--") != std::string::npos ? "\n)" : ")") + " AND " + Condition;
}

void TLumbraDataset::FillDetailFields() {
  const std::vector<TField*>& masters = FMasterLink.Fields();
  const std::size_t n = std::min(masters.size(), FDetailFields.size());
  for (std::size_t i = 0; i < n; ++i)
    if (FDetailFields[i] && masters[i]) FDetailFields[i]->SetAsVariant(masters[i]->AsVariant());
}

void TLumbraDataset::DoOnNewRecord() {
  if (!FMasterFields.empty()) FillDetailFields();
  TDataSet::DoOnNewRecord();
}

// ---------------------------------------------------------------------------
// Parameters

// The parameters are read from a statement prepared for the purpose from the
// SQL list's text, so that they are those of the text just chosen. A text
// that does not prepare leaves the collection as it is (the open will report
// it).
void TLumbraDataset::UpdateParams() {
  if (ComponentState().Contains(csReading)) return;
  if (!FParamCheck && !Designing()) return;
  if (!FDatabase || !FDatabase->Connected()) return;
  TLumbraEngine& engine = FDatabase->GetEngine();
  sqlite3_stmt* stmt = nullptr;
  TLumbraStmtFinalizer finalize(stmt, &engine);
  if (!engine.PrepareStmt(stmt, FSQL.Text(), kRecord)) return;
  TParams fresh;
  const int count = stmt ? sqlite3_bind_parameter_count(stmt) : 0;
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(stmt, i);
    fresh.CreateParam(ftString, name ? name : "", ptInput);
  }
  fresh.AssignValues(FParams);
  FParams.Assign(fresh);
}

// Written when the collection differs from the ancestor's, or, without an
// ancestor, when it holds any parameter.
void TLumbraDataset::DefineProperties(TFiler& Filer) {
  TDataSet::DefineProperties(Filer);
  const auto* ancestor = dynamic_cast<const TLumbraDataset*>(Filer.Ancestor());
  const bool hasData = ancestor ? !FParams.IsEqual(ancestor->FParams) : FParams.Count() > 0;
  Filer.DefineProperty(
      "ParamData", [this](TReader& Reader) { ReadParamData(Reader); },
      [this](TWriter& Writer) { WriteParamData(Writer); }, hasData);
}

}  // namespace lumbra
