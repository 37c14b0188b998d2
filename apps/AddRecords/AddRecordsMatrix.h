// Measuring with the add-records run: the same run repeated on a freshly
// emptied table (min / median / max), and the matrix of settings — every
// combination of the synchronous modes, journal modes and transaction on/off
// chosen, each cell measured like a repeat — with its table and CSV. Used by
// addrecords-cli (--repeat, --matrix, --csv) and the window's "Compare
// settings…" dialog; no user interface of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AddRecords/AddRecordsRun.h"
#include "LumbraDbo/database/LumbraDatabaseOptions.h"

namespace lumbra::addrecords {

// The names the user types and reads: "off", "normal", "full"; "delete",
// "truncate", "persist", "memory", "wal", "off"; "on", "off".
const char* SyncName(TLumbraSynchronous Value);
const char* JournalName(TLumbraJournalMode Value);
const char* TransactionName(bool Value);
// The value a name stands for; none for any other text (exact, lower case).
std::optional<TLumbraSynchronous> SyncFromName(std::string_view Name);
std::optional<TLumbraJournalMode> JournalFromName(std::string_view Name);

struct TStats {
  double Min = 0, Median = 0, Max = 0;
};
// Of a non-empty list; the median of an even count is the mean of the two
// middle values.
TStats StatsOf(std::vector<double> Values);

// What a matrix (or a repeat: one cell) measures.
struct TMatrixChoices {
  std::vector<TLumbraSynchronous> Syncs{syncOff, syncNormal, syncFull};
  std::vector<TLumbraJournalMode> Journals{jmDelete, jmWal};
  std::vector<bool> Transactions{true, false};
  std::int32_t Rows = 10000;
  std::int32_t Repeat = 1;     // runs per cell
  std::int32_t BatchSize = 0;  // for the cells with a transaction
};

struct TMatrixCell {
  TLumbraSynchronous Sync = syncOff;
  TLumbraJournalMode Journal = jmDelete;
  bool Transaction = true;
  std::vector<double> Seconds;  // each run's measured time (TAddRecordsResult::MeasuredSeconds)
  TAddRecordsResult Median;     // the run whose time is the median (the lower middle one of an even count)
  TStats SecondsStats() const { return StatsOf(Seconds); }
  // Rows per second at the median time (0 when nothing was measured).
  double RowsPerSecond() const;
};

// Every combination, synchronous mode slowest-changing, then journal mode,
// then transaction, in the order the choices list them.
std::vector<TMatrixCell> MatrixCells(const TMatrixChoices& Choices);

// Runs every cell of Cells Choices.Repeat times on Settings.TableName (each
// run empties the table first), through Run with Settings as the base (its
// synchronous, journal and transaction settings replaced per cell).
// OnCell is called before each run with the cell's index, the cell and the
// run's number (1..Repeat). Stops at the first run that fails: its result is
// returned in Failure and the cells measured so far keep their times. False
// when a run failed.
bool RunMatrix(TAddRecordsRun& Run, const TAddRecordsSettings& Settings, const TMatrixChoices& Choices,
               std::vector<TMatrixCell>& Cells,
               const std::function<void(std::size_t Index, const TMatrixCell& Cell, int RunNo)>& OnCell,
               TAddRecordsResult& Failure);

// The CSV of the cells measured: a header line, then one line per cell with
// sync, journal, transaction, rows, runs, seconds_min, seconds_median,
// seconds_max, rows_per_second and the median run's open_seconds,
// empty_seconds, loop_seconds, commit_seconds. Cells without a run are left
// out. Lines end with "\n".
std::string MatrixCsv(const std::vector<TMatrixCell>& Cells);

// The same as a table for a terminal: one line per cell (sync, journal,
// transaction, median seconds, rows/s), a header line first.
std::string MatrixTable(const std::vector<TMatrixCell>& Cells);

// A label for the cell being measured: "sync=off journal=wal transaction=on".
std::string CellLabel(const TMatrixCell& Cell);

}  // namespace lumbra::addrecords
