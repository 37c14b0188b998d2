// The command line of addrecords-cli: its options, their parsing, the usage
// text, and the JSON report printed with --json. Pure functions, used by
// main_cli.cpp and tested on their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AddRecords/AddRecordsMatrix.h"
#include "AddRecords/AddRecordsRun.h"
#include "LumbraDbo/database/LumbraDatabaseOptions.h"

namespace lumbra::addrecords {

struct TCliOptions {
  std::string Database;
  std::string Table;
  std::int32_t Rows = 10000;
  bool EmptyTable = true;
  bool UseTransaction = true;
  TLumbraSynchronous Synchronous = syncOff;
  TLumbraJournalMode Journal = jmDelete;  // the mode the components apply at open
  std::int32_t BatchSize = 0;             // --batch: commit every N rows (0: one transaction)
  std::int32_t Repeat = 1;                // --repeat K
  bool Matrix = false;                    // --matrix
  // With --matrix: the values of each setting to combine (--sync and
  // --journal take comma-separated lists there; --transaction and
  // --no-transaction pick on or off, both or neither: both).
  std::vector<TLumbraSynchronous> MatrixSyncs{syncOff, syncNormal, syncFull};
  std::vector<TLumbraJournalMode> MatrixJournals{jmDelete, jmWal};
  std::vector<bool> MatrixTransactions{true, false};
  std::string CsvFile;  // --csv FILE (with --matrix)
  bool CreateDemo = false;
  bool Json = false;
  bool Quiet = false;
  bool Help = false;  // -h / --help: print the usage and stop
};

// Parses Args (without the program name). False with Error set on a usage
// error: an unknown option, a missing or bad value, not exactly two
// positional arguments (unless Help). "--" ends the options.
bool ParseCliOptions(const std::vector<std::string>& Args, TCliOptions& Options, std::string& Error);

std::string CliUsage();

// The --json report: one object with database, table, rows_requested,
// rows_added, elapsed_seconds, transaction, sync, emptied (whether the
// table's emptying is in the file at the end), journal, batch, phases (open,
// empty, loop, commit: seconds), and, only when something failed, error (the
// ErrorText) and sqlite_code (SQLite's code, null when the error carried
// none). With --repeat above 1, repeat: {runs, seconds: {min, median, max},
// rows_per_second: {min, median, max}} from Cells[0]; with --matrix, matrix:
// one object per cell measured (sync, journal, transaction, rows_added, runs,
// seconds {min, median, max}, rows_per_second, phases). No line break at the
// end.
std::string JsonReport(const TCliOptions& Options, const TAddRecordsResult& Result,
                       const std::vector<TMatrixCell>& Cells = {});

// Text as a JSON string literal (quotes, escapes; UTF-8 kept as it is).
std::string JsonString(const std::string& Text);

}  // namespace lumbra::addrecords
