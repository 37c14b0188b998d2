// Repeats and the matrix of settings (see AddRecordsMatrix.h).
#include "AddRecords/AddRecordsMatrix.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace lumbra::addrecords {

namespace {

// Each name sits at the index of the value it names: SyncName reads it by index and SyncFromName
// casts the index back, so the order must follow the enumeration's values.
constexpr const char* kSyncNames[] = {"off", "normal", "full"};
// Same rule as the sync names; "wal" must stay last because jmWal bounds both the lookup and the
// reverse loop.
constexpr const char* kJournalNames[] = {"delete", "truncate", "persist", "memory", "off", "wal"};

// Fixed notation with Decimals places, in every C locale the same.
std::string Fixed(double Value, int Decimals) {
  char buf[64];
  // std::to_chars ignores the locale, so the point is always '.', e.g. Fixed(0.1234567, 6) gives
  // "0.123457" and Fixed(20000.4, 0) gives "20000".
  const auto end = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, Decimals).ptr;
  return std::string(buf, end);
}

}  // namespace

// A value past syncFull yields "off" instead of reading beyond the table.
const char* SyncName(TLumbraSynchronous Value) { return Value <= syncFull ? kSyncNames[Value] : "off"; }

// A value past jmWal yields "delete" instead of reading beyond the table.
const char* JournalName(TLumbraJournalMode Value) { return Value <= jmWal ? kJournalNames[Value] : "delete"; }

const char* TransactionName(bool Value) { return Value ? "on" : "off"; }

// The comparison is exact, so "Full" or " full" yield no value.
std::optional<TLumbraSynchronous> SyncFromName(std::string_view Name) {
  for (int i = 0; i <= syncFull; ++i)
    if (Name == kSyncNames[i]) return static_cast<TLumbraSynchronous>(i);
  return std::nullopt;
}

std::optional<TLumbraJournalMode> JournalFromName(std::string_view Name) {
  for (int i = 0; i <= jmWal; ++i)
    if (Name == kJournalNames[i]) return static_cast<TLumbraJournalMode>(i);
  return std::nullopt;
}

TStats StatsOf(std::vector<double> Values) {
  TStats s;
  // An empty list gives all zeros.
  if (Values.empty()) return s;
  // Values is taken by value, so sorting leaves the caller's list in its order.
  std::sort(Values.begin(), Values.end());
  const std::size_t n = Values.size();
  s.Min = Values.front();
  s.Max = Values.back();
  // Example: {3,1,2} sorts to 1,2,3 and gives 2; {4,1,3,2} sorts to 1,2,3,4 and gives (2+3)/2 =
  // 2.5.
  s.Median = n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
  return s;
}

double TMatrixCell::RowsPerSecond() const {
  if (Seconds.empty()) return 0;
  const double median = SecondsStats().Median;
  // Example: 10000 rows at a median of 0.5 s gives 20000. A zero median gives 0 rather than
  // dividing by zero. For an even count, the time is the mean of the two middle runs, while the
  // rows come from the lower middle run.
  return median > 0 ? Median.RowsAdded / median : 0;
}

// The cell count is the product of the three list sizes: the defaults give 3 × 2 × 2 = 12. Any
// empty list gives no cells.
std::vector<TMatrixCell> MatrixCells(const TMatrixChoices& Choices) {
  std::vector<TMatrixCell> cells;
  for (TLumbraSynchronous sync : Choices.Syncs)
    for (TLumbraJournalMode journal : Choices.Journals)
      for (bool transaction : Choices.Transactions) {
        TMatrixCell cell;
        cell.Sync = sync;
        cell.Journal = journal;
        cell.Transaction = transaction;
        cells.push_back(cell);
      }
  return cells;
}

bool RunMatrix(TAddRecordsRun& Run, const TAddRecordsSettings& Settings, const TMatrixChoices& Choices,
               std::vector<TMatrixCell>& Cells,
               const std::function<void(std::size_t Index, const TMatrixCell& Cell, int RunNo)>& OnCell,
               TAddRecordsResult& Failure) {
  for (std::size_t c = 0; c < Cells.size(); ++c) {
    TMatrixCell& cell = Cells[c];
    std::vector<TAddRecordsResult> runs;
    // A Repeat of 0 or below still makes one run per cell.
    for (int k = 1; k <= std::max(Choices.Repeat, 1); ++k) {
      if (OnCell) OnCell(c, cell, k);
      // Each run starts from a fresh copy of Settings, so one cell's overrides never carry into
      // the next.
      TAddRecordsSettings s = Settings;
      s.RecordsCount = Choices.Rows;
      s.Synchronous = cell.Sync;
      s.JournalMode = cell.Journal;
      s.UseTransaction = cell.Transaction;
      s.BatchSize = cell.Transaction ? Choices.BatchSize : 0;
      s.EmptyTable = true;  // every run on a freshly emptied table
      TAddRecordsResult r = Run.Execute(s);
      if (!r.Started || r.Failed) {
        // A run that never started sets no error of its own, so one is set here for the caller to
        // report.
        if (!r.Started && !r.Failed) {
          r.Failed = true;
          r.ErrorMessage = "no database or no table: nothing was run";
        }
        Failure = r;
        // Cells after this one keep empty Seconds, and the CSV and the table leave them out.
        return false;
      }
      cell.Seconds.push_back(r.MeasuredSeconds());
      runs.push_back(r);
    }
    std::sort(runs.begin(), runs.end(), [](const TAddRecordsResult& A, const TAddRecordsResult& B) {
      return A.MeasuredSeconds() < B.MeasuredSeconds();
    });
    // With 4 runs this is index 1, the lower middle run; with 3 runs, index 1 is the exact middle.
    cell.Median = runs[(runs.size() - 1) / 2];
  }
  return true;
}

std::string MatrixCsv(const std::vector<TMatrixCell>& Cells) {
  std::string out =
      "sync,journal,transaction,rows,runs,seconds_min,seconds_median,seconds_max,rows_per_second,"
      "open_seconds,empty_seconds,loop_seconds,commit_seconds\n";
  for (const TMatrixCell& cell : Cells) {
    if (cell.Seconds.empty()) continue;
    const TStats s = cell.SecondsStats();
    // The phase columns come from that one median run, not from an average.
    const TAddRecordsResult::TPhases& p = cell.Median.Phases;
    out += std::string(SyncName(cell.Sync)) + "," + JournalName(cell.Journal) + "," +
           TransactionName(cell.Transaction) + "," + std::to_string(cell.Median.RowsAdded) + "," +
           std::to_string(cell.Seconds.size()) + "," + Fixed(s.Min, 6) + "," + Fixed(s.Median, 6) + "," +
           Fixed(s.Max, 6) + "," + Fixed(cell.RowsPerSecond(), 0) + "," + Fixed(p.Open, 6) + "," + Fixed(p.Empty, 6) +
           "," + Fixed(p.Loop, 6) + "," + Fixed(p.Commit, 6) + "\n";
  }
  return out;
}

std::string MatrixTable(const std::vector<TMatrixCell>& Cells) {
  char line[160];
  std::snprintf(line, sizeof line, "%-8s %-9s %-12s %10s %12s %12s\n", "sync", "journal", "transaction", "rows",
                "seconds", "rows/s");
  std::string out = line;
  for (const TMatrixCell& cell : Cells) {
    if (cell.Seconds.empty()) continue;
    // The c_str pointers of the Fixed temporaries stay valid until this full expression ends, so
    // snprintf reads them safely.
    std::snprintf(line, sizeof line, "%-8s %-9s %-12s %10d %12s %12s\n", SyncName(cell.Sync), JournalName(cell.Journal),
                  TransactionName(cell.Transaction), cell.Median.RowsAdded,
                  Fixed(cell.SecondsStats().Median, 4).c_str(), Fixed(cell.RowsPerSecond(), 0).c_str());
    out += line;
  }
  return out;
}

std::string CellLabel(const TMatrixCell& Cell) {
  return std::string("sync=") + SyncName(Cell.Sync) + " journal=" + JournalName(Cell.Journal) +
         " transaction=" + TransactionName(Cell.Transaction);
}

}  // namespace lumbra::addrecords
