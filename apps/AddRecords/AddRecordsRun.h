// TAddRecordsRun: the add-records run, apart from any user interface. It
// fills the chosen table with N generated rows through the dataset (one
// Append, one typed setter per field, one Post per row), optionally after
// emptying the table and inside one transaction, and times the writing with
// the engine's clock. It talks to its face through TAddRecordsView: the Qt
// window and the command-line program each implement one.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LumbraDbo/database/LumbraDatabaseOptions.h"

namespace lumbra {
class TLumbraDatabase;
}
namespace lumbra::platform {
class TDataSet;
}

namespace lumbra::addrecords {

// What the run shows and asks of its face. Every call comes from the run's
// own thread (the main thread).
class TAddRecordsView {
 public:
  virtual void SetProgressMax(std::int32_t Value) = 0;
  // Called after every row: keep it cheap.
  virtual void SetProgressPosition(std::int32_t Value) = 0;
  virtual void SetElapsedText(const std::string& Text) = 0;
  // Lets the face handle what is pending (repaints, clicks); called after
  // every row, so it must cost next to nothing when nothing is pending.
  virtual void ProcessMessages() = 0;
  // The error that ended the run, after the closing steps. The silent abort
  // (platform::EAbort) is passed too; a face shows nothing for it.
  virtual void ShowError(const std::exception& E) = 0;

 protected:
  ~TAddRecordsView() = default;
};

// The choices of one run, as the window's controls (or the command line) give them.
struct TAddRecordsSettings {
  std::string TableName;          // the chosen table; empty: none chosen
  std::int32_t RecordsCount = 0;  // N; nothing is added when below 1
  TLumbraSynchronous Synchronous = syncOff;
  // The journal mode set before the run starts; none: the connection's is kept.
  std::optional<TLumbraJournalMode> JournalMode;
  bool EmptyTable = true;      // delete every row first
  bool UseTransaction = true;  // one transaction around the rows
  // With UseTransaction: commit and begin again after every BatchSize rows
  // (0: one transaction for the whole run). Ignored without it.
  std::int32_t BatchSize = 0;
  std::string DecimalSeparator = ".";  // of the user's locale, for the elapsed time
};

struct TAddRecordsResult {
  bool Started = false;        // false: not connected or no table, nothing done
  std::int32_t RowsAdded = 0;  // rows of this run that are in the file at its end
  double ElapsedSeconds = 0;   // the engine's elapsed time (0 when the clock never started)
  bool Failed = false;         // an error was shown
  std::string ErrorMessage;    // that error's message
  int SqliteCode = 0;          // and SQLite's code and reason, when it carried them
  std::string SqliteMessage;
  std::string Reason;  // and the cause below it that is not SQLite's (a field of an unknown type)
  // The run's transaction ended without its rows: rolled back by SQLite
  // itself (disk full, I/O error, interrupt), or by the run when its commit
  // failed or it failed before its first row.
  bool RolledBack = false;
  bool RolledBackBySqlite = false;
  // The table was emptied, and that is in the file at the end.
  bool Emptied = false;
  // Where the time went, in seconds of a steady clock (microseconds and
  // finer): Open: the synchronous and journal settings, the dataset's open,
  // the transaction's start; Empty: emptying the table; Loop: the rows (with
  // the commits of --batch); Commit: the final commit. Loop + Commit is the
  // span the engine's clock (ElapsedSeconds, milliseconds) measures.
  struct TPhases {
    double Open = 0, Empty = 0, Loop = 0, Commit = 0;
  } Phases;
  // Loop + Commit: the measured time with the steady clock's resolution.
  double MeasuredSeconds() const { return Phases.Loop + Phases.Commit; }
};

// The error of a failed run as shown: SQLite's reason and code first (when
// the error carried them and its message does not hold the reason already),
// then the other cause it carried, then the message, then what became of the
// run's transaction.
std::string ErrorText(const TAddRecordsResult& Result);

// Marks Result failed by E: its message, and SQLite's code and reason and the
// other cause when E carried them.
void NoteRunError(const std::exception& E, TAddRecordsResult& Result);

// The tables a run may fill, in the schema's order: the database's own
// tables, without SQLite's internal tables ("sqlite_" names, the schema
// table included), the component set's "Lumbra__" tables and the tables of
// attached databases. The window lists them; the command line takes its
// TABLE from them.
std::vector<std::string> RunnableTableNames(const TLumbraDatabase& Db);

// The name in Names that Name denotes, as SQLite matches names: the same
// text, else the same text once ASCII letters are folded (other letters are
// never folded). Empty when none.
std::string MatchTableName(const std::vector<std::string>& Names, const std::string& Name);

// "Ellapsed time : " and Seconds with four decimals, the decimal point
// replaced by DecimalSeparator.
std::string ElapsedText(double Seconds, std::string_view DecimalSeparator);

// Text as a decimal 32-bit integer (blanks around it allowed, an optional
// sign); 0 when it is no such number.
std::int32_t RecordsCountFromText(std::string_view Text);

class TAddRecordsRun {
 public:
  // Db: the database Dataset writes to. None is owned; all must outlive the run.
  TAddRecordsRun(TLumbraDatabase& Db, platform::TDataSet& Dataset, TAddRecordsView& View)
      : FDb(Db), FDataset(Dataset), FView(View) {}

  // The run:
  //  1. nothing when Db is not connected or no table is chosen;
  //  2. the elapsed text shows "0.0000"; the random characters are seeded
  //     from the clock;
  //  then, guarded: the progress maximum := N; the synchronous option and,
  //  when given, the journal mode (each a PRAGMA only when the connection
  //  differs, before any transaction); the dataset opened (it stays
  //  open; a component-set dataset in one-way append mode, reading no row,
  //  its INSERT an "INSERT OR ABORT" when the table declares ON CONFLICT
  //  REPLACE for a UNIQUE or PRIMARY KEY constraint, so that a clash fails
  //  the row instead of deleting others) and checked to offer an insert; the transaction started when ticked;
  //  the table emptied when asked (inside that transaction; without it,
  //  inside one that ends with the first row); the clock started; N rows
  //  appended and posted (with BatchSize, the transaction committed and
  //  begun again after every BatchSize rows but the last), the progress
  //  moved and messages pumped after each; the table's rowid column (INTEGER PRIMARY KEY) and read-only
  //  fields (generated columns) are left to SQLite;
  //  closing steps, always: the run's transaction committed (rolled back
  //  when the run failed before its first row, or when the commit failed;
  //  only noted when SQLite rolled it back itself), the clock stopped,
  //  "Ellapsed time : ..." shown; then the error, if any, as ErrorText says.
  // A failed Post ends the loop; the rows posted before it are committed with
  // the run's transaction. An error of the closing steps ends them and is the
  // one shown. Nothing is emptied before the dataset has opened.
  TAddRecordsResult Execute(const TAddRecordsSettings& Settings);

  // Seeds the random characters with Seed instead of the clock (tests).
  void SetSeed(std::uint64_t Seed) {
    FSeed = Seed;
    FSeeded = true;
  }

 private:
  TLumbraDatabase& FDb;
  platform::TDataSet& FDataset;
  TAddRecordsView& FView;
  std::uint64_t FSeed = 0;
  bool FSeeded = false;
};

}  // namespace lumbra::addrecords
