// addrecords-cli: the add-records run for scripts and headless machines. It
// opens DATABASE as the window does (the type follows the file name), fills
// TABLE through the same run class, and prints the elapsed time (or a JSON
// report, on every exit with --json). Exit status: 0 success, 1 the run
// failed, 2 usage error, a database that does not open, or a table a run may
// not fill.
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "AddRecords/AddRecordsComponents.h"
#include "AddRecords/AddRecordsMatrix.h"
#include "AddRecords/AddRecordsRun.h"
#include "AddRecords/CliOptions.h"
#include "AddRecords/CliView.h"
#include "AddRecords/DemoDatabase.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/foundation/LumbraDatabaseError.h"
#include "platform/Component.h"
#include "platform/Exceptions.h"

using namespace lumbra;
using namespace lumbra::addrecords;

namespace {

constexpr int ExitRunFailed = 1;
constexpr int ExitUsage = 2;

void Fail(const std::string& Message) { std::fprintf(stderr, "addrecords-cli: %s\n", Message.c_str()); }

// The decimal separator of the user's locale, without changing the
// program's own C locale.
std::string LocaleDecimalSeparator() {
  std::string separator = ".";
  if (locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
    if (const char* radix = nl_langinfo_l(RADIXCHAR, loc); radix && *radix) separator = radix;
    freelocale(loc);
  }
  return separator;
}

std::string TableNames(const std::vector<std::string>& Names) {
  std::string names;
  for (std::size_t i = 0; i < Names.size(); ++i) names += (i ? ", " : "") + Names[i];
  return names.empty() ? "(none)" : names;
}

// Why SQLite will not work on FileName, when the open failed without saying:
// a probe connection asks for the write lock and gives it back at once.
// Empty when the probe sees nothing wrong.
std::string ProbeReason(const std::string& FileName) {
  TLumbraDatabase probe;  // its destructor closes the connection
  try {
    probe.GetEngine().OpenDatabase(FileName, "");
    probe.GetEngine().ExecSQL("BEGIN IMMEDIATE; ROLLBACK;");
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Every way out: the message on stderr, and with --json the report on stdout.
int Exit(const TCliOptions& Options, const TAddRecordsResult& Result, int Status, const std::string& Line,
         const std::vector<TMatrixCell>& Cells = {}) {
  if (Options.Json) {
    std::printf("%s\n", JsonReport(Options, Result, Cells).c_str());
    std::fflush(stdout);
  }
  if (!Line.empty()) Fail(Line);
  return Status;
}

int Refused(const TCliOptions& Options, int Status, const std::string& Message) {
  TAddRecordsResult result;
  result.Failed = true;
  result.ErrorMessage = Message;
  return Exit(Options, result, Status, Message);
}

int Run(const TCliOptions& Options) {
  if (Options.CreateDemo) {
    try {
      CreateDemoDatabase(Options.Database, Options.Table);
    } catch (const std::exception& e) {
      return Refused(Options, ExitUsage, "cannot create the database " + Options.Database + ": " + e.what());
    }
  }

  platform::Component owner;  // stands for the window that owns the components
  const TAddRecordsComponents c = CreateAddRecordsComponents(owner);
  try {
    c.Db->SetFDatabase(Options.Database);
    c.Db->Open();
  } catch (const std::exception& e) {
    // The cause the error carries; a probe only when it carries none.
    TAddRecordsResult result;
    NoteRunError(e, result);
    if (result.SqliteMessage.empty() && result.Reason.empty()) result.Reason = ProbeReason(Options.Database);
    return Exit(Options, result, ExitUsage, "cannot open the database " + Options.Database + ": " + ErrorText(result));
  }
  if (!c.Db->Connected())
    return Refused(Options, ExitUsage,
                   "cannot open the database " + Options.Database + ": " + c.Db->DatabaseError().LastErrorMsg());
  // Only the tables a run may fill, matched as SQLite matches names.
  const std::vector<std::string> tables = RunnableTableNames(*c.Db);
  const std::string table = MatchTableName(tables, Options.Table);
  if (table.empty())
    return Refused(
        Options, ExitUsage,
        "no table " + Options.Table + " to fill in " + Options.Database + "; its tables: " + TableNames(tables));

  TCliView view(!Options.Quiet && isatty(fileno(stderr)) ? stderr : nullptr);
  TAddRecordsSettings settings;
  settings.TableName = table;
  settings.RecordsCount = Options.Rows;
  settings.Synchronous = Options.Synchronous;
  settings.EmptyTable = Options.EmptyTable;
  settings.UseTransaction = Options.UseTransaction;
  settings.JournalMode = Options.Journal;
  settings.BatchSize = Options.UseTransaction ? Options.BatchSize : 0;
  settings.DecimalSeparator = LocaleDecimalSeparator();

  // --repeat and --matrix: cells of a matrix (a repeat is one cell).
  const bool measuring = Options.Matrix || Options.Repeat > 1;
  TMatrixChoices choices;
  choices.Rows = Options.Rows;
  choices.Repeat = Options.Repeat;
  choices.BatchSize = Options.BatchSize;
  if (Options.Matrix) {
    choices.Syncs = Options.MatrixSyncs;
    choices.Journals = Options.MatrixJournals;
    choices.Transactions = Options.MatrixTransactions;
  } else {
    choices.Syncs = {Options.Synchronous};
    choices.Journals = {Options.Journal};
    choices.Transactions = {Options.UseTransaction};
  }
  std::vector<TMatrixCell> cells;
  if (measuring) cells = MatrixCells(choices);
  // The CSV file is created before anything is measured: a name that cannot
  // be written stops here.
  std::FILE* csv = nullptr;
  if (!Options.CsvFile.empty() && !(csv = std::fopen(Options.CsvFile.c_str(), "w")))
    return Refused(Options, ExitUsage, "cannot write " + Options.CsvFile + ": " + std::strerror(errno));

  TAddRecordsResult result;
  try {
    c.Dataset->SetFDatasetName(table);
    TAddRecordsRun run(*c.Db, *c.Dataset, view);
    if (!measuring) {
      result = run.Execute(settings);
    } else {
      const int runs = static_cast<int>(cells.size()) * choices.Repeat;
      int runNo = 0;
      const auto onCell = [&](std::size_t Index, const TMatrixCell& Cell, int RunNo) {
        view.Finish();
        ++runNo;
        std::string label;
        if (Options.Matrix)
          label.append("cell ")
              .append(std::to_string(Index + 1))
              .append("/")
              .append(std::to_string(cells.size()))
              .append(" ")
              .append(CellLabel(Cell));
        if (choices.Repeat > 1)
          label.append(label.empty() ? "" : " ")
              .append("run ")
              .append(std::to_string(RunNo))
              .append("/")
              .append(std::to_string(choices.Repeat));
        view.SetLabel(label);
        if (!view.Drawing() && !Options.Quiet)  // no bar: one line per run
          std::fprintf(stderr, "measuring %d/%d: %s\n", runNo, runs, label.c_str());
      };
      // A matrix measures journal modes the user did not choose for the file:
      // the mode it had goes back when the matrix is done (WAL would stay).
      const TLumbraJournalMode journal = c.Db->Options().JournalMode();
      if (RunMatrix(run, settings, choices, cells, onCell, result)) result = cells.back().Median;
      if (Options.Matrix) c.Db->Options().SetJournalMode(journal);
    }
  } catch (const std::exception& e) {  // choosing the table failed: nothing was run
    view.Finish();
    if (csv) std::fclose(csv);
    NoteRunError(e, result);
    return Exit(Options, result, ExitRunFailed, "the run failed: " + ErrorText(result), cells);
  }
  view.Finish();
  if (csv) {
    const std::string text = MatrixCsv(cells);  // the cells measured, also when one failed
    const bool written = std::fwrite(text.data(), 1, text.size(), csv) == text.size();
    if (std::fclose(csv) != 0 || !written) {
      result.Failed = true;
      result.ErrorMessage = "cannot write " + Options.CsvFile;
    }
  }

  // Closing commits what is still open.
  try {
    c.Db->Close();
  } catch (const std::exception& e) {
    if (!result.Failed) {
      result.Failed = true;
      result.ErrorMessage = std::string("closing the database: ") + e.what();
    }
  }

  if (!Options.Json) {
    if (Options.Matrix) {
      std::printf("%s", MatrixTable(cells).c_str());
    } else if (measuring && !cells.empty() && !cells[0].Seconds.empty()) {
      const TStats s = cells[0].SecondsStats();
      const double rows = cells[0].Median.RowsAdded;
      std::printf("%d runs of %d rows: seconds min %.4f median %.4f max %.4f; rows/s min %.0f median %.0f max %.0f\n",
                  static_cast<int>(cells[0].Seconds.size()), Options.Rows, s.Min, s.Median, s.Max,
                  s.Max > 0 ? rows / s.Max : 0.0, cells[0].RowsPerSecond(), s.Min > 0 ? rows / s.Min : 0.0);
    } else {
      std::printf("%s\n", view.ElapsedText().c_str());
    }
    std::fflush(stdout);
  }
  if (result.Failed)
    return Exit(Options, result, ExitRunFailed,
                "the run failed after " + std::to_string(result.RowsAdded) + " rows: " + ErrorText(result), cells);
  return Exit(Options, result, 0, "", cells);
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit (ulimit -f) must end a run like a full disk, with its
  // report, not kill the process in the middle of a write: the write then
  // fails and SQLite says why.
  signal(SIGXFSZ, SIG_IGN);
  TCliOptions options;
  std::string error;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!ParseCliOptions(args, options, error)) {
    // --json holds for a command line that does not parse too.
    for (const std::string& a : args) {
      if (a == "--") break;
      if (a == "--json") options.Json = true;
    }
    std::fputs(CliUsage().c_str(), stderr);
    return Refused(options, ExitUsage, error);
  }
  if (options.Help) {
    std::fputs(CliUsage().c_str(), stdout);
    return 0;
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    return Refused(options, ExitRunFailed, e.what());
  }
}
