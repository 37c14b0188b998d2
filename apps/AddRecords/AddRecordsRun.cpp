// The add-records run (see AddRecordsRun.h).
#include "AddRecords/AddRecordsRun.h"

#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <exception>

#include "AddRecords/AddRecordsValues.h"
#include "LumbraApi_v3.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "LumbraDbo/sqltext/LumbraConflictClauses.h"
#include "LumbraDbo/sqltext/LumbraSqlText.h"
#include "LumbraDbo/sqltext/LumbraWriteSql.h"
#include "platform/Ascii.h"
#include "platform/Exceptions.h"
#include "platform/db/DataSet.h"

namespace lumbra::addrecords {

std::string ElapsedText(double Seconds, std::string_view DecimalSeparator) {
  char buf[64];
  // to_chars: the same text in every C locale (a GUI library may set one).
  const auto end = std::to_chars(buf, buf + sizeof buf, Seconds, std::chars_format::fixed, 4).ptr;
  std::string number(buf, end);
  const std::size_t point = number.find('.');
  if (point != std::string::npos) number.replace(point, 1, DecimalSeparator);
  return "Ellapsed time : " + number;
}

std::int32_t RecordsCountFromText(std::string_view Text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!Text.empty() && blank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && blank(Text.back())) Text.remove_suffix(1);
  bool negative = false;
  if (!Text.empty() && (Text.front() == '+' || Text.front() == '-')) {
    negative = Text.front() == '-';
    Text.remove_prefix(1);
  }
  if (Text.empty() || Text.size() > 10) return 0;
  std::int64_t value = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<std::int32_t>(value);
}

std::string ErrorText(const TAddRecordsResult& Result) {
  std::string text = Result.ErrorMessage;
  const bool repeatsSqlite = Result.Reason == Result.SqliteMessage ||
                             Result.Reason == std::to_string(Result.SqliteCode) + ": " + Result.SqliteMessage;
  if (!Result.Reason.empty() && !repeatsSqlite && text.find(Result.Reason) == std::string::npos)
    text = Result.Reason + ": " + text;
  if (!Result.SqliteMessage.empty() && text.find(Result.SqliteMessage) == std::string::npos)
    text = Result.SqliteMessage + " (SQLite " + std::to_string(Result.SqliteCode) + "): " + text;
  if (Result.RolledBackBySqlite)
    text += " [SQLite rolled the run's transaction back: no row of this run is in the file]";
  else if (Result.RolledBack)
    text += " [the run's transaction was rolled back: no row of this run is in the file]";
  return text;
}

namespace {

using platform::StartsWithAscii;

bool SameTextAsciiOnly(const std::string& A, const std::string& B) {
  return A.size() == B.size() && StartsWithAscii(A, B);
}

}  // namespace

void NoteRunError(const std::exception& E, TAddRecordsResult& Result) {
  Result.Failed = true;
  Result.ErrorMessage = E.what();
  Result.SqliteCode = 0;
  Result.SqliteMessage.clear();
  Result.Reason.clear();
  if (const auto* db = dynamic_cast<const platform::EDatabaseError*>(&E)) {
    Result.SqliteCode = db->SqliteCode;
    Result.SqliteMessage = db->SqliteMessage;
    Result.Reason = db->Reason;
  }
}

std::vector<std::string> RunnableTableNames(const TLumbraDatabase& Db) {
  std::vector<std::string> names;
  const TLumbraTableDefs& tables = Db.TableDefs();
  for (int i = 0; i < tables.Count(); ++i) {
    const TLumbraTableDef* table = tables.Items(i);
    if (!table || table->Attached()) continue;
    const std::string& name = table->TableName();
    // SQLite reserves every name that begins with "sqlite_", in any case.
    if (name.empty() || StartsWithAscii(name, "sqlite_") || StartsWithAscii(name, "Lumbra__")) continue;
    names.push_back(name);
  }
  return names;
}

std::string MatchTableName(const std::vector<std::string>& Names, const std::string& Name) {
  for (const std::string& n : Names)
    if (n == Name) return n;
  for (const std::string& n : Names)
    if (SameTextAsciiOnly(n, Name)) return n;
  return std::string();
}

namespace {

std::uint64_t ClockSeed() {
  return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
         static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

// The column of Table that is its rowid (declared INTEGER PRIMARY KEY), as
// SQLite itself resolves the rowid; empty when the table has none.
std::string RowidColumnName(TLumbraEngine& Engine, const std::string& Table) {
  std::string origin;
  sqlite3_stmt* stmt = nullptr;
  const auto query = [&](const std::string& Sql, const auto& EachRow) {
    try {
      if (!Engine.PrepareStmt(stmt, Sql, kSilentAbort) || !stmt) return;
      while (lumbra::sqlite3_step(stmt) == SQLITE_ROW) EachRow();
    } catch (const std::exception&) {
    }
    try {
      Engine.UnprepareStmt(stmt);
    } catch (const std::exception&) {
    }
  };
  try {
    if (Engine.PrepareStmt(stmt, "SELECT _rowid_ FROM " + QuoteIdentifier(Table) + " LIMIT 0;", 0) && stmt)
      if (const char* name = lumbra::sqlite3_column_origin_name(stmt, 0)) origin = name;
  } catch (const std::exception&) {
  }
  try {
    Engine.UnprepareStmt(stmt);
  } catch (const std::exception&) {
  }
  if (origin.empty()) return origin;
  // A column literally named like the rowid is the rowid only when it is the
  // table's one primary-key column and declared INTEGER: a key of another
  // type (REAL PRIMARY KEY named "rowid") is an ordinary column to fill.
  int keys = 0;
  bool originIsKey = false;
  query("PRAGMA table_info(" + QuoteIdentifier(Table) + ");", [&] {
    if (lumbra::sqlite3_column_int(stmt, 5) <= 0) return;
    ++keys;
    const auto* name = reinterpret_cast<const char*>(lumbra::sqlite3_column_text(stmt, 1));
    const auto* type = reinterpret_cast<const char*>(lumbra::sqlite3_column_text(stmt, 2));
    if (name && origin == name && type && platform::SameTextAscii(type, "INTEGER")) originIsKey = true;
  });
  return keys == 1 && originIsKey ? origin : std::string();
}

// The CREATE TABLE text SQLite keeps for Table, of the table a statement
// naming it reaches: a temporary one before one of the main database.
// Empty when it cannot be read.
std::string CreateTableSql(TLumbraEngine& Engine, const std::string& Table) {
  // NOCASE folds ASCII letters only, as SQLite matches names.
  const std::string match = "type = 'table' AND name = " + QuoteLiteral(Table) + " COLLATE NOCASE";
  const std::string sql = "SELECT sql FROM (SELECT 0 AS o, sql FROM temp.sqlite_master WHERE " + match +
                          " UNION ALL SELECT 1, sql FROM main.sqlite_master WHERE " + match + ") ORDER BY o LIMIT 1;";
  std::string text;
  sqlite3_stmt* stmt = nullptr;
  try {
    if (Engine.PrepareStmt(stmt, sql, kSilentAbort) && stmt && lumbra::sqlite3_step(stmt) == SQLITE_ROW)
      if (const auto* s = reinterpret_cast<const char*>(lumbra::sqlite3_column_text(stmt, 0))) text = s;
  } catch (const std::exception&) {
  }
  try {
    Engine.UnprepareStmt(stmt);
  } catch (const std::exception&) {
  }
  return text;
}

}  // namespace

TAddRecordsResult TAddRecordsRun::Execute(const TAddRecordsSettings& Settings) {
  TAddRecordsResult result;
  // 1. Nothing to do without a connection or a table.
  if (!FDb.Connected() || Settings.TableName.empty()) return result;
  result.Started = true;
  // 2. N (the caller has read it); 3. the time shown is reset, the characters seeded.
  const std::int32_t n = Settings.RecordsCount;
  FView.SetElapsedText("0.0000");
  TRandomChars random(FSeeded ? FSeed : ClockSeed());

  TLumbraEngine& engine = FDb.GetEngine();
  TLumbraTransaction& transaction = engine.Transaction();
  const std::int32_t startLevel = transaction.Level();  // levels opened before the run are not its own
  bool ownTransaction = false;                          // "Begin;" sent by this run and not yet ended
  bool commitForeign = false;                           // the box was ticked but a transaction was open already
  std::int32_t posted = 0;                              // rows posted
  std::int32_t committed = 0;                           // rows of them committed already
  std::int32_t inTransaction = 0;                       // rows of them inside the run's open transaction
  bool emptying = false;                                // the emptying is inside the run's open transaction
  bool clockStarted = false;
  std::exception_ptr error;
  // The phase timings: each phase ends where the next begins.
  using Clock = std::chrono::steady_clock;
  Clock::time_point mark = Clock::now();
  const auto lap = [&mark](double& Phase) {
    const Clock::time_point now = Clock::now();
    Phase += std::chrono::duration<double>(now - mark).count();
    mark = now;
  };
  const bool batches = Settings.UseTransaction && Settings.BatchSize > 0;
  auto* dataset = dynamic_cast<TLumbraDataset*>(&FDataset);
  // Commits the run's transaction. A commit that fails and still ends the
  // transaction may have put the rows in the file (SQLite reports a failed
  // final sync of a journal it keeps after the rows are written): when the
  // last row posted is there, they are written and counted so, or a run
  // made again would add them twice.
  const auto commit = [&] {
    try {
      transaction.Commit();
    } catch (const std::exception&) {
      if (transaction.Active() || inTransaction == 0 || !dataset || !dataset->LastAppendInFile()) throw;
      transaction.Rollback();  // only counts the ended transaction down
    }
  };

  // 4. The guarded steps.
  try {
    FView.SetProgressMax(n);                             // 5
    FDb.Options().SetSynchronous(Settings.Synchronous);  // 6: sent only when it differs
    // The journal mode cannot change inside a transaction: set before the start.
    if (Settings.JournalMode) FDb.Options().SetJournalMode(*Settings.JournalMode);
    // The dataset first: nothing is emptied unless it opens and can insert.
    // A dataset of the component set appends one way: it reads none of the
    // table's rows and keeps none of the rows it writes.
    // A table whose keys replace the rows they clash with would have SQLite
    // delete rows (old ones or the run's) unseen and uncounted: there a clash
    // is refused instead, and ends the run as on any other UNIQUE column.
    const TLumbraInsertConflict conflict =
        dataset && DeclaresReplaceOnKeyConflict(CreateTableSql(engine, Settings.TableName)) ? icAbort : icNone;
    if (dataset && (!dataset->AppendOnly() || dataset->InsertConflict() != conflict)) {
      dataset->Close();
      dataset->SetAppendOnly(true);
      dataset->SetInsertConflict(conflict);
    }
    FDataset.Open();  // no effect when open already
    if (!FDataset.CanModify() || (dataset && !dataset->SQLSelectStmt().AvailableOperations().Contains(aoInsert)))
      platform::DatabaseError("Cannot modify a read-only dataset", &FDataset);
    if (Settings.UseTransaction) {
      commitForeign = true;  // a refused start still commits the transaction that was open
      transaction.Start();
      commitForeign = false;
      ownTransaction = true;
    }
    lap(result.Phases.Open);
    if (Settings.EmptyTable) {
      // Without the transaction box the emptying waits, in a transaction of
      // its own, for the first row: a run that fails before it leaves the
      // table as it was.
      if (!ownTransaction) {
        transaction.Start();
        ownTransaction = true;
      }
      FDb.TableDefs().EmptyTable(Settings.TableName);  // 7
      emptying = true;
    }
    const std::string rowid = RowidColumnName(engine, Settings.TableName);
    lap(result.Phases.Empty);
    engine.StartChrono();  // 8
    clockStarted = true;

    TRowWriter writer;  // 9: each field's setter chosen once
    writer.Prepare(FDataset, rowid);
    for (std::int32_t i = 1; i <= n; ++i) {
      FDataset.Append();
      // A click handled while messages were pumped may have closed the
      // dataset (Append then raises) or reopened it with other fields.
      if (writer.Stale()) writer.Prepare(FDataset, rowid);
      writer.WriteRow(i, random);
      FDataset.Post();
      posted = i;
      if (ownTransaction) {
        ++inTransaction;
        if (!Settings.UseTransaction) {  // the emptying and the first row, together
          commit();
          ownTransaction = false;
          committed += inTransaction;
          inTransaction = 0;
          result.Emptied = emptying;
        } else if (batches && i % Settings.BatchSize == 0 && i < n) {  // a batch is full
          commit();
          ownTransaction = false;
          committed += inTransaction;
          inTransaction = 0;
          result.Emptied = emptying;
          transaction.Start();
          ownTransaction = true;
        }
      } else {
        ++committed;
      }
      FView.SetProgressPosition(i);
      FView.ProcessMessages();
    }
  } catch (const std::exception& e) {
    error = std::current_exception();
    NoteRunError(e, result);
    // A row that could not be posted is dropped, so that the dataset is
    // usable again (a later Append would try to post it once more).
    try {
      if (FDataset.State() == platform::dsInsert) FDataset.Cancel();
    } catch (const std::exception&) {
    }
  }

  lap(clockStarted ? result.Phases.Loop : result.Phases.Open);
  // 10. The closing steps; an error here ends them and is the one shown.
  try {
    if (ownTransaction) {
      ownTransaction = false;
      if (!transaction.Active()) {
        // SQLite rolled it back by itself (disk full, I/O error, interrupt):
        // the rollback only puts the count back in step.
        transaction.Rollback();
        result.RolledBack = result.RolledBackBySqlite = true;
      } else if (error && posted == 0) {
        transaction.Rollback();  // the emptying is undone: the table is as it was
        result.RolledBack = true;
      } else {
        try {
          commit();
          committed += inTransaction;
          result.Emptied = emptying;
        } catch (const std::exception&) {
          // Not written: undo it, so that no half-run stays open to be
          // committed by whatever comes next.
          result.RolledBack = true;
          try {
            transaction.Rollback();
          } catch (const std::exception&) {
          }
          throw;
        }
      }
    } else if (commitForeign && transaction.Active()) {
      transaction.Commit();  // the transaction that refused the run's start
    }
    // Whatever else is still counted and no longer in SQLite (the rows
    // joined a transaction opened before the run, and SQLite rolled it back)
    // is put back in step, so that a later close does not fail on it.
    while (transaction.Level() > startLevel) transaction.Rollback();
    if (!transaction.Active())
      while (transaction.Level() > 0) transaction.Rollback();
    engine.StopChrono();
    lap(result.Phases.Commit);
    // Before this run started the clock there is no time of its own to show.
    result.ElapsedSeconds = clockStarted ? engine.ElapsedTime() : 0.0;
    FView.SetElapsedText(ElapsedText(result.ElapsedSeconds, Settings.DecimalSeparator));
  } catch (const std::exception& e) {
    error = std::current_exception();
    NoteRunError(e, result);
  }
  result.RowsAdded = committed;
  if (result.RolledBackBySqlite && !error) {  // no error said so: say it here
    result.Failed = true;
    result.ErrorMessage = "the run's transaction ended without a commit";
    error = std::make_exception_ptr(platform::EDatabaseError(result.ErrorMessage));
  }

  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const platform::EAbort& e) {
      FView.ShowError(e);
    } catch (const std::exception&) {
      // Shown as ErrorText says: SQLite's reason first, and what became of
      // the run's transaction.
      FView.ShowError(
          platform::EDatabaseError(ErrorText(result), result.SqliteCode, result.SqliteMessage, result.Reason));
    }
  }
  return result;
}

}  // namespace lumbra::addrecords
