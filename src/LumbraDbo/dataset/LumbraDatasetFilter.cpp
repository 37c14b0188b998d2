// TLumbraDataset, filter side: the filter text split into its SQL part (the
// WHERE section) and its direct part (the filter sets), the re-filtering that
// follows a change, and the filter pass over the record cache.
#include <algorithm>
#include <string>
#include <vector>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/query/LumbraInMemoryIndexes.h"
#include "LumbraDbo/sqltext/LumbraSQLTokenizer.h"
#include "LumbraErrorLang.h"
#include "LumbraUtils.h"

namespace lumbra {

using namespace platform;

namespace {

// Whether the SQL part can stand in parentheses inside the statement: its
// parentheses balance and it holds no statement separator, no comment and
// no open quote or bracket. ErrorAt: the first offending character (the
// length for an unclosed parenthesis).
bool SafeSQLPart(const std::string& Sql, std::size_t& ErrorAt) {
  int depth = 0;
  std::size_t i = 0;
  const std::size_t n = Sql.size();
  while (i < n) {
    const char c = Sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      std::size_t j = i + 1;
      for (;;) {
        j = Sql.find(close, j);
        if (j == std::string::npos) {
          ErrorAt = i;
          return false;
        }
        if (close != ']' && j + 1 < n && Sql[j + 1] == close) {  // a doubled quote stands for itself
          j += 2;
          continue;
        }
        break;
      }
      i = j + 1;
      continue;
    }
    const bool comment = (c == '-' || c == '/') && i + 1 < n && Sql[i + 1] == (c == '-' ? '-' : '*');
    if (c == ';' || comment || (c == ')' && --depth < 0)) {
      ErrorAt = i;
      return false;
    }
    if (c == '(') ++depth;
    ++i;
  }
  ErrorAt = n;
  return depth == 0;
}

std::string Trimmed(const std::string& S) {
  std::size_t a = 0, b = S.size();
  while (a < b && static_cast<unsigned char>(S[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(S[b - 1]) <= ' ') --b;
  return S.substr(a, b - a);
}

}  // namespace

void TLumbraDataset::CreateFilterSets() {
  FFieldFilters = std::make_unique<TLumbraFieldFilters>(this, [this](TLumbraFieldFilters&) { FiltersChanged(); });
  FLocateFieldFilters = std::make_unique<TLumbraFieldFilters>(this);
  FLookupKeyFieldFilters = std::make_unique<TLumbraFieldFilters>(this);
  FLookupFieldsKeyFieldFilters = std::make_unique<TLumbraFieldFilters>(this);
  FLookupFieldsKeyFieldFilters->SetResultRecordsMaxCount(1);
  SetFilterOptions(FilterOptions());
}

void TLumbraDataset::InitFilterSets() {
  // The field filters stand at their fields' Tags.
  BindFieldIndexes();
  for (TLumbraFieldFilters* set : {FFieldFilters.get(), FLocateFieldFilters.get(), FLookupKeyFieldFilters.get(),
                                   FLookupFieldsKeyFieldFilters.get()})
    set->InitFieldFilters();
  FPreviousFilterSQLStmt.clear();
  FPreviousFilterDirectStmt.clear();
  FFilterSQLApplied.clear();  // the statement was just given its own sections
  FFilterChanges = {};
  FApplyingFilterText = true;
  try {
    ApplyFilterText();
  } catch (...) {
    FApplyingFilterText = false;
    throw;
  }
  FApplyingFilterText = false;
  // The first fetch reads the rows already restricted.
  if (Filtered() && !FFilterSQLStmt.empty()) FSQLChanges.Include(scWhere);
}

void TLumbraDataset::DestroyFieldFilters() {
  for (TLumbraFieldFilters* set : {FFieldFilters.get(), FLocateFieldFilters.get(), FLookupKeyFieldFilters.get(),
                                   FLookupFieldsKeyFieldFilters.get()})
    set->DestroyFieldFilters();
  FFilterChanges = {};
}

void TLumbraDataset::ResetFilterLimits() {
  FFilterRecordLowerLimit = 0;
  FFilterRecordUpperLimit = 0;
}

// ---------------------------------------------------------------------------
// Properties

void TLumbraDataset::SetFilterText(const std::string& Value) {
  if (Value == Filter()) return;
  // A refused SQL part changes nothing.
  TLumbraSQLTokenizer tokenizer;
  tokenizer.SetText(Value);
  std::string sql;
  if (FFilterMode == fmSQL)
    sql = Value;
  else if (FFilterMode == fmSQLDirect && tokenizer.Locate(ttSemiColon))
    sql = tokenizer.GetTextBefore(ttEOF);
  std::size_t errorAt = 0;
  if (!SafeSQLPart(sql, errorAt)) {
    const std::string msg = std::string(LumbraMsg(msgDatasetParseFilterText)) + sql.substr(0, errorAt);
    if (FDatabase) FDatabase->DatabaseError().ReportError(msg, -1, 3, this);
    DatabaseError(msg, this);
  }
  TDataSet::SetFilterText(Value);
  if (Loading() || !Active()) return;
  ApplyFilterText();
}

void TLumbraDataset::SetFiltered(bool Value) {
  TDataSet::SetFiltered(Value);
  if (FFieldFilters->Updating() || FFetchingRows) return;
  Refilter();
}

void TLumbraDataset::SetFilterOptions(TFilterOptions Value) {
  TDataSet::SetFilterOptions(Value);
  TLocateOptions options;
  if (Value.Contains(foCaseInsensitive)) options.Include(loCaseInsensitive);
  if (!Value.Contains(foNoPartialCompare)) options.Include(loPartialKey);
  for (TLumbraFieldFilters* set : {FFieldFilters.get(), FLocateFieldFilters.get(), FLookupKeyFieldFilters.get(),
                                   FLookupFieldsKeyFieldFilters.get()})
    set->SetOptions(options);
}

void TLumbraDataset::SetFilterRecordLowerLimit(int Value) {
  if (Value == FFilterRecordLowerLimit) return;
  FFilterRecordLowerLimit = Value;
  FFilterChanges.Include(fcLowerLimit);
  if (Filtered() && !FFieldFilters->Updating()) Refilter();
}

void TLumbraDataset::SetFilterRecordUpperLimit(int Value) {
  if (Value == FFilterRecordUpperLimit) return;
  FFilterRecordUpperLimit = Value;
  FFilterChanges.Include(fcUpperLimit);
  if (Filtered() && !FFieldFilters->Updating()) Refilter();
}

void TLumbraDataset::FiltersChanged() {
  FFilterChanges.Include(fcDirectFilters);
  if (FApplyingFilterText || !Filtered() || FFieldFilters->Updating()) return;
  Refilter();
}

// ---------------------------------------------------------------------------
// Applying the filter text

void TLumbraDataset::ApplyFilterText() {
  TLumbraSQLTokenizer tokenizer;
  tokenizer.SetText(Filter());
  FFilterSQLStmt.clear();
  FFilterDirectStmt.clear();
  switch (FFilterMode) {
    case fmDirect:
      FFilterDirectStmt = Filter();
      break;
    case fmSQL:
      FFilterSQLStmt = Filter();
      break;
    case fmSQLDirect:
      if (tokenizer.Locate(ttSemiColon)) {
        FFilterSQLStmt = tokenizer.GetTextBefore(ttEOF);
        FFilterDirectStmt = tokenizer.GetTextAfter(ttEOF);
      } else {
        FFilterDirectStmt = Filter();
      }
      break;
  }
  FFilterSQLStmt = Trimmed(FFilterSQLStmt);
  std::size_t errorAt = 0;
  if (!SafeSQLPart(FFilterSQLStmt, errorAt)) {
    // Also when the mode changed since the text was given.
    const std::string msg = std::string(LumbraMsg(msgDatasetParseFilterText)) + FFilterSQLStmt.substr(0, errorAt);
    FFilterSQLStmt = FPreviousFilterSQLStmt;
    if (FDatabase) FDatabase->DatabaseError().ReportError(msg, -1, 3, this);
    DatabaseError(msg, this);
  }
  bool changed = false;
  if (FFilterSQLStmt != FPreviousFilterSQLStmt) {
    FFilterChanges.Include(fcSQLFilter);
    FPreviousFilterSQLStmt = FFilterSQLStmt;
    changed = true;
  }
  if (FFilterDirectStmt != FPreviousFilterDirectStmt) {
    FFilterChanges.Include(fcDirectFilters);
    FPreviousFilterDirectStmt = FFilterDirectStmt;
    changed = true;
    const bool applying = FApplyingFilterText;
    FApplyingFilterText = true;  // one pass for the whole text, below
    try {
      FFieldFilters->ParseFilterText(FFilterDirectStmt);
    } catch (...) {
      FApplyingFilterText = applying;
      throw;
    }
    FApplyingFilterText = applying;
  }
  if (changed && !FApplyingFilterText && Filtered() && !FFieldFilters->Updating()) Refilter();
}

std::string TLumbraDataset::FilterCondition() {
  FFilterSQLApplied = Filtered() ? FFilterSQLStmt : std::string();
  FFilterChanges.Exclude(fcSQLFilter);
  return FFilterSQLApplied.empty() ? std::string() : "(" + FFilterSQLApplied + ")";
}

// A re-query when the SQL part in the WHERE section must change; else the
// filter pass (filtered) or every record (not filtered), staying on the
// current record when it is still shown.
void TLumbraDataset::Refilter() {
  if (!Active()) return;
  CheckBrowseMode();
  const std::string wanted = Filtered() ? FFilterSQLStmt : std::string();
  if (wanted != FFilterSQLApplied) {
    FSQLChanges.Include(scWhere);
    FRefetchRows = true;
    InternalRefresh();
    First();
    return;
  }
  FFilterChanges.Exclude(fcSQLFilter);
  if (FFilterMode == fmSQL && !FFilterChanges.Contains(fcLowerLimit) && !FFilterChanges.Contains(fcUpperLimit) &&
      FFilterRecordLowerLimit <= 0 && FFilterRecordUpperLimit <= 0)
    return;  // nothing is tested in memory
  const int pos = ActiveRecordIndex();
  const std::uint8_t* current = pos >= 0 && pos < FRecordset->RecordsCount() ? FRecordset->Records(pos) : nullptr;
  if (Filtered()) {
    FRecordset->ApplyFilters();
  } else {
    FRecordset->ShowAllRecords();
    FInMemoryIndexes->ClearIndexes();
    FFilterChanges = {};
  }
  // The pass keeps the cache's order: an in-memory sort is applied again.
  ApplyInMemorySort();
  int found = -1;
  for (int i = 0; current && i < FRecordset->RecordsCount(); ++i)
    if (FRecordset->Records(i) == current) {
      found = i;
      break;
    }
  if (found < 0) {
    First();
    return;
  }
  FRecordset->SetCurrentRecordIndex(found);
  Resync({rmCenter});
}

// ---------------------------------------------------------------------------
// The filter pass

void TLumbraDataset::FilterRecords(TLumbraRecordset& Recordset) {
  if (FDatabase) FDatabase->SetWaitCursor();
  const TDataSetState old = SetTempState(dsFilter);
  struct Restore {
    TLumbraDataset& Ds;
    TDataSetState State;
    ~Restore() {
      Ds.RestoreState(State);
      if (Ds.FDatabase) Ds.FDatabase->RestoreCursor();
    }
  } restore{*this, old};
  FFieldFilters->InitActiveFilters();
  const int lower = std::max(FFilterRecordLowerLimit, 0);
  const int upper = std::max(FFilterRecordUpperLimit, 0);
  const bool limits =
      FFilterChanges.Contains(fcLowerLimit) || FFilterChanges.Contains(fcUpperLimit) || lower > 0 || upper > 0;
  int from = 0, to = 0;
  if (limits) {
    Recordset.ShowAllRecords();
    const int count = Recordset.RecordsCount();
    to = upper > 0 ? std::min(upper, count) : count;
    from = std::min(lower, to);
  } else if (!OnFilterRecord && !FFieldFilters->ActiveFilters().empty()) {
    // The filters alone decide: the list is rebuilt with them in one visit.
    const TLumbraFieldFilters& filters = *FFieldFilters;
    TFieldFilterExpAcceptValueFunc test = nullptr;
    int offset = 0;
    const void* value = nullptr;
    if (filters.SingleTest(test, offset, value))
      Recordset.RebuildRecordsList(test, offset, value);
    else
      Recordset.RebuildRecordsList([&filters](const std::uint8_t* Record) { return filters.AcceptRecord(Record); });
    Recordset.GoBeforeFirst();
    FInMemoryIndexes->ClearIndexes();
    FFilterChanges = {};
    return;
  } else {
    Recordset.RebuildRecordsList();
    to = Recordset.RecordsCount();
  }
  const bool tests = !FFieldFilters->ActiveFilters().empty();
  const bool event = static_cast<bool>(OnFilterRecord);
  if (tests || event || from > 0 || to < Recordset.RecordsCount()) {
    std::vector<std::uint8_t*> kept;
    kept.reserve(static_cast<std::size_t>(to - from));
    for (int i = from; i < to; ++i) {
      std::uint8_t* record = Recordset.Records(i);
      if (tests && !FFieldFilters->AcceptRecord(record)) continue;
      if (event) {
        // The record is still at its place in the full list: it is made
        // current for the handler.
        Recordset.SetCurrentRecordIndex(i);
        if (!DoFilterRecord()) continue;
      }
      kept.push_back(record);
    }
    Recordset.RebuildRecordsList([](const std::uint8_t*) { return false; });
    for (std::uint8_t* record : kept) Recordset.AppendVisible(record);
    Recordset.GoBeforeFirst();
  }
  FInMemoryIndexes->ClearIndexes();  // they held the list as it was
  FFilterChanges = {};
}

}  // namespace lumbra
