// Parsing of the addrecords-cli command line and its JSON report (see CliOptions.h).
#include "AddRecords/CliOptions.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

namespace lumbra::addrecords {

namespace {

// Accepts the whole text only as a non-negative int32. from_chars rejects an empty string, leading
// spaces or '+', and values past 2147483647 (ec is set). ptr != end catches trailing characters
// such as "12x". A leading '-' parses but is refused by value < 0. Rows is unchanged on failure.
bool ParseRows(const std::string& Text, std::int32_t& Rows) {
  std::int32_t value = 0;
  const char* end = Text.data() + Text.size();
  const auto [ptr, ec] = std::from_chars(Text.data(), end, value);
  if (Text.empty() || ec != std::errc() || ptr != end || value < 0) return false;
  Rows = value;
  return true;
}

// A comma-separated list of names, each read by FromName; false on an empty
// list, an unknown name or a name given twice.
template <class T, class FromName>
bool ParseList(const std::string& Text, FromName From, std::vector<T>& Values) {
  // The names are collected apart and copied to Values only on success, so a bad list leaves the
  // earlier value. A second --sync replaces the first list rather than extending it.
  std::vector<T> values;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = Text.find(',', start);
    // Each piece between commas goes to From, an empty one included ("off,,full" hands From an
    // empty name). The last piece runs to the end of Text.
    const std::string name = Text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::optional<T> v = From(name);
    // A repeated name is refused: "off,off" fails on the second name.
    if (!v || std::find(values.begin(), values.end(), *v) != values.end()) return false;
    values.push_back(*v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  Values = values;
  return true;
}

std::string Seconds(double Value, int Decimals) {
  char buf[64];
  *std::to_chars(buf, buf + sizeof buf - 1, Value, std::chars_format::fixed, Decimals).ptr = 0;
  return buf;
}

std::string PhasesJson(const TAddRecordsResult::TPhases& P) {
  // Every phase is written with six fixed decimals, in the order open, empty, loop, commit.
  return "{\"open\": " + Seconds(P.Open, 6) + ", \"empty\": " + Seconds(P.Empty, 6) +
         ", \"loop\": " + Seconds(P.Loop, 6) + ", \"commit\": " + Seconds(P.Commit, 6) + "}";
}

std::string StatsJson(const TStats& S, int Decimals) {
  return "{\"min\": " + Seconds(S.Min, Decimals) + ", \"median\": " + Seconds(S.Median, Decimals) +
         ", \"max\": " + Seconds(S.Max, Decimals) + "}";
}

}  // namespace

bool ParseCliOptions(const std::vector<std::string>& Args, TCliOptions& Options, std::string& Error) {
  std::vector<std::string> positional;
  bool optionsEnded = false;
  std::vector<TLumbraSynchronous> syncs;
  std::vector<TLumbraJournalMode> journals;
  bool keep = false, transactionOn = false, transactionOff = false;
  for (std::size_t k = 0; k < Args.size(); ++k) {
    const std::string& a = Args[k];
    // An argument is positional if it comes after "--", is empty, does not start with '-', or is a
    // lone "-".
    if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
      positional.push_back(a);
      continue;
    }
    // A value: the next argument, or the part after '=' of a long option.
    std::string name = a;
    std::string value;
    bool hasValue = false;
    // Only long options split at '='. "-n=5" and "-n5" keep their whole text as the name and end
    // as an unknown option.
    if (a.rfind("--", 0) == 0) {
      const std::size_t eq = a.find('=');
      if (eq != std::string::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        hasValue = true;
      }
    }
    // Takes the next argument whatever it looks like, so "--rows -5" reads "-5" as the value and
    // fails in ParseRows rather than being taken as an option.
    const auto takeValue = [&]() {
      if (hasValue) return true;
      if (k + 1 >= Args.size()) {
        Error = "option " + name + " needs a value";
        return false;
      }
      value = Args[++k];
      return true;
    };
    // A flag given with '=', such as "--json=1", is a usage error.
    const auto noValue = [&]() {
      if (!hasValue) return true;
      Error = "option " + name + " takes no value";
      return false;
    };

    // "--" itself is not positional; only the arguments after it are.
    if (name == "--") {
      optionsEnded = true;
    } else if (name == "-n" || name == "--rows") {
      if (!takeValue()) return false;
      if (!ParseRows(value, Options.Rows)) {
        Error = "--rows needs a whole number from 0 to 2147483647, not '" + value + "'";
        return false;
      }
    } else if (name == "--sync") {
      if (!takeValue()) return false;
      if (!ParseList(value, SyncFromName, syncs)) {
        Error = "--sync takes off, normal or full (with --matrix a list such as off,full), not '" + value + "'";
        return false;
      }
    } else if (name == "--journal") {
      if (!takeValue()) return false;
      if (!ParseList(value, JournalFromName, journals)) {
        Error =
            "--journal takes delete, truncate, persist, memory, wal or off (with --matrix a list such as "
            "delete,wal), not '" +
            value + "'";
        return false;
      }
    } else if (name == "--batch" || name == "--repeat") {
      if (!takeValue()) return false;
      std::int32_t n = 0;
      // --batch and --repeat share the range check: 0 is allowed for --batch, and 1 is the least
      // for --repeat, so "--repeat 0" fails.
      if (!ParseRows(value, n) || (name == "--repeat" && n < 1)) {
        Error = name + " needs a whole number from " + (name == "--repeat" ? "1" : "0") + " to 2147483647, not '" +
                value + "'";
        return false;
      }
      (name == "--batch" ? Options.BatchSize : Options.Repeat) = n;
    } else if (name == "--csv") {
      if (!takeValue()) return false;
      if (value.empty()) {
        Error = "--csv needs a file name";
        return false;
      }
      Options.CsvFile = value;
    } else if (name == "--empty" || name == "--keep" || name == "--transaction" || name == "--no-transaction" ||
               name == "--create-demo" || name == "--json" || name == "-q" || name == "--quiet" || name == "-h" ||
               name == "--help" || name == "--matrix") {
      if (!noValue()) return false;
      // For the same setting a later flag overrides an earlier one: "--keep --empty" empties the
      // table. keep stays set, though, and still takes part in the check against --repeat and
      // --matrix below.
      if (name == "--empty")
        Options.EmptyTable = true;
      else if (name == "--keep")
        keep = true, Options.EmptyTable = false;
      else if (name == "--transaction")
        Options.UseTransaction = true, transactionOn = true;
      else if (name == "--no-transaction")
        Options.UseTransaction = false, transactionOff = true;
      else if (name == "--matrix")
        Options.Matrix = true;
      else if (name == "--create-demo")
        Options.CreateDemo = true;
      else if (name == "--json")
        Options.Json = true;
      else if (name == "-q" || name == "--quiet")
        Options.Quiet = true;
      else
        Options.Help = true;
    } else {
      Error = "unknown option " + name;
      return false;
    }
  }
  // Help skips every later check, so "-h" alone succeeds. An error found in the loop still fails
  // first.
  if (Options.Help) return true;
  // The measuring options, checked together.
  if (!Options.Matrix && (syncs.size() > 1 || journals.size() > 1)) {
    // Without --matrix at most one value of each is accepted, and front() uses that one.
    Error = "a list of values for --sync or --journal needs --matrix";
    return false;
  }
  if (Options.Matrix) {
    if (!syncs.empty()) Options.MatrixSyncs = syncs;
    if (!journals.empty()) Options.MatrixJournals = journals;
    // Exactly one of --transaction and --no-transaction narrows the matrix to that mode ("--matrix
    // --no-transaction" gives {false}). Both or neither keep the default of on and off.
    if (transactionOn != transactionOff) Options.MatrixTransactions = {transactionOn};
  } else {
    if (!syncs.empty()) Options.Synchronous = syncs.front();
    if (!journals.empty()) Options.Journal = journals.front();
  }
  // These checks run before the positional count, so a bad combination is reported even when
  // DATABASE or TABLE is missing.
  if (!Options.CsvFile.empty() && !Options.Matrix) {
    Error = "--csv needs --matrix";
    return false;
  }
  if (keep && (Options.Matrix || Options.Repeat > 1)) {
    Error = "--repeat and --matrix run on a freshly emptied table: --keep cannot go with them";
    return false;
  }
  // With --matrix, --batch is accepted whatever the transaction flags are.
  if (Options.BatchSize > 0 && !Options.Matrix && !Options.UseTransaction) {
    Error = "--batch commits inside the run's transaction: it cannot go with --no-transaction";
    return false;
  }
  if (positional.size() != 2) {
    Error = positional.size() < 2 ? "DATABASE and TABLE are needed" : "too many arguments";
    return false;
  }
  Options.Database = positional[0];
  Options.Table = positional[1];
  // An empty argument counts as positional, so "" passes the count and is refused here.
  if (Options.Database.empty() || Options.Table.empty()) {
    Error = "DATABASE and TABLE must not be empty";
    return false;
  }
  return true;
}

std::string CliUsage() {
  return "usage: addrecords-cli [options] DATABASE TABLE\n"
         "Adds generated rows to TABLE of the database file DATABASE through the\n"
         "dataset's write path and prints the elapsed time.\n"
         "  -n, --rows N                      rows to add (default 10000)\n"
         "  --empty | --keep                  empty the table first (default --empty)\n"
         "  --transaction | --no-transaction  one transaction around the run (default --transaction)\n"
         "  --sync off|normal|full            synchronous mode (default off)\n"
         "  --journal MODE                    journal mode: delete, truncate, persist, memory, wal or off\n"
         "                                    (default delete)\n"
         "  --batch N                         with the transaction: commit every N rows (default 0: once)\n"
         "  --repeat K                        K runs, each on a freshly emptied table: min / median / max\n"
         "                                    of the time and the rows per second\n"
         "  --matrix                          the same run over every combination of --sync, --journal\n"
         "                                    (comma-separated lists here) and transaction on/off (both\n"
         "                                    unless --transaction or --no-transaction is given); default\n"
         "                                    off,normal,full x delete,wal x on,off; prints a table\n"
         "  --csv FILE                        with --matrix: also write the table to FILE as CSV\n"
         "  --create-demo                     when DATABASE does not exist, create it with table TABLE\n"
         "                                    holding one column of each type the run fills\n"
         "  --json                            print one JSON object at the end instead of the text line\n"
         "                                    (on every exit; with error and sqlite_code on a failure;\n"
         "                                    phases: seconds of open, empty, loop and commit)\n"
         "  -q, --quiet                       no progress (bar on a terminal, else a line per run of\n"
         "                                    --repeat and --matrix)\n"
         "  -h, --help                        this text\n"
         "TABLE is one of the database's own tables (not sqlite_*, Lumbra__* or a view).\n"
         "Exit status: 0 success, 1 the run failed, 2 usage error, database not opened\n"
         "or a table a run may not fill.\n";
}

std::string JsonString(const std::string& Text) {
  std::string out = "\"";
  for (unsigned char c : Text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonReport(const TCliOptions& Options, const TAddRecordsResult& Result,
                       const std::vector<TMatrixCell>& Cells) {
  char seconds[64];
  *std::to_chars(seconds, seconds + sizeof seconds - 1, Result.ElapsedSeconds, std::chars_format::fixed, 4).ptr = 0;
  std::string out = "{";
  out += "\"database\": " + JsonString(Options.Database);
  out += ", \"table\": " + JsonString(Options.Table);
  out += ", \"rows_requested\": " + std::to_string(Options.Rows);
  out += ", \"rows_added\": " + std::to_string(Result.RowsAdded);
  out += ", \"elapsed_seconds\": ";
  out += seconds;
  out += ", \"transaction\": ";
  out += Options.UseTransaction ? "true" : "false";
  out += ", \"sync\": ";
  // sync and journal report the options' single values even under --matrix, where each cell
  // carries its own.
  out += JsonString(SyncName(Options.Synchronous));
  out += ", \"emptied\": ";
  out += Result.Emptied ? "true" : "false";
  out += ", \"journal\": ";
  out += JsonString(JournalName(Options.Journal));
  out += ", \"batch\": " + std::to_string(Options.BatchSize);
  out += ", \"phases\": " + PhasesJson(Result.Phases);
  // The repeat object appears only for a plain repeated run that has timings in Cells[0]. With
  // --matrix, "repeat" is written below as a number instead, so the two never collide.
  if (Options.Repeat > 1 && !Options.Matrix && !Cells.empty() && !Cells[0].Seconds.empty()) {
    const TMatrixCell& c = Cells[0];
    const TStats s = c.SecondsStats();
    const double rows = c.Median.RowsAdded;
    // The fastest run has the most rows per second.
    const TStats perSecond{s.Max > 0 ? rows / s.Max : 0, c.RowsPerSecond(), s.Min > 0 ? rows / s.Min : 0};
    out += ", \"repeat\": {\"runs\": " + std::to_string(c.Seconds.size()) + ", \"seconds\": " + StatsJson(s, 6) +
           ", \"rows_per_second\": " + StatsJson(perSecond, 0) + "}";
  }
  if (Options.Matrix) {
    out += ", \"repeat\": " + std::to_string(Options.Repeat) + ", \"matrix\": [";
    bool first = true;
    for (const TMatrixCell& c : Cells) {
      // Cells without timings are left out, and first tracks the separator so a comma goes only
      // between written objects.
      if (c.Seconds.empty()) continue;
      out += first ? "" : ", ";
      first = false;
      out += "{\"sync\": " + JsonString(SyncName(c.Sync)) + ", \"journal\": " + JsonString(JournalName(c.Journal)) +
             ", \"transaction\": " + (c.Transaction ? "true" : "false") +
             ", \"rows_added\": " + std::to_string(c.Median.RowsAdded) +
             ", \"runs\": " + std::to_string(c.Seconds.size()) + ", \"seconds\": " + StatsJson(c.SecondsStats(), 6) +
             ", \"rows_per_second\": " + Seconds(c.RowsPerSecond(), 0) +
             ", \"phases\": " + PhasesJson(c.Median.Phases) + "}";
    }
    out += "]";
  }
  if (Result.Failed) {
    out += ", \"error\": " + JsonString(ErrorText(Result));
    // A code of 0 means the error carried none, so it is written as null.
    out += ", \"sqlite_code\": " + (Result.SqliteCode != 0 ? std::to_string(Result.SqliteCode) : std::string("null"));
  }
  out += "}";
  return out;
}

}  // namespace lumbra::addrecords
