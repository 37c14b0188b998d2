// Parsing of the addrecords-cli command line and its JSON report (see CliOptions.h).
#include "AddRecords/CliOptions.h"

#include <charconv>
#include <cstdio>

namespace lumbra::addrecords {

namespace {

bool ParseRows(const std::string& Text, std::int32_t& Rows) {
  std::int32_t value = 0;
  const char* end = Text.data() + Text.size();
  const auto [ptr, ec] = std::from_chars(Text.data(), end, value);
  if (Text.empty() || ec != std::errc() || ptr != end || value < 0) return false;
  Rows = value;
  return true;
}

bool ParseSync(const std::string& Text, TLumbraSynchronous& Sync) {
  if (Text == "off")
    Sync = syncOff;
  else if (Text == "normal")
    Sync = syncNormal;
  else if (Text == "full")
    Sync = syncFull;
  else
    return false;
  return true;
}

}  // namespace

bool ParseCliOptions(const std::vector<std::string>& Args, TCliOptions& Options, std::string& Error) {
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (std::size_t k = 0; k < Args.size(); ++k) {
    const std::string& a = Args[k];
    if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
      positional.push_back(a);
      continue;
    }
    // A value: the next argument, or the part after '=' of a long option.
    std::string name = a;
    std::string value;
    bool hasValue = false;
    if (a.rfind("--", 0) == 0) {
      const std::size_t eq = a.find('=');
      if (eq != std::string::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        hasValue = true;
      }
    }
    const auto takeValue = [&]() {
      if (hasValue) return true;
      if (k + 1 >= Args.size()) {
        Error = "option " + name + " needs a value";
        return false;
      }
      value = Args[++k];
      return true;
    };
    const auto noValue = [&]() {
      if (!hasValue) return true;
      Error = "option " + name + " takes no value";
      return false;
    };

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
      if (!ParseSync(value, Options.Synchronous)) {
        Error = "--sync takes off, normal or full, not '" + value + "'";
        return false;
      }
    } else if (name == "--empty" || name == "--keep" || name == "--transaction" || name == "--no-transaction" ||
               name == "--create-demo" || name == "--json" || name == "-q" || name == "--quiet" || name == "-h" ||
               name == "--help") {
      if (!noValue()) return false;
      if (name == "--empty")
        Options.EmptyTable = true;
      else if (name == "--keep")
        Options.EmptyTable = false;
      else if (name == "--transaction")
        Options.UseTransaction = true;
      else if (name == "--no-transaction")
        Options.UseTransaction = false;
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
  if (Options.Help) return true;
  if (positional.size() != 2) {
    Error = positional.size() < 2 ? "DATABASE and TABLE are needed" : "too many arguments";
    return false;
  }
  Options.Database = positional[0];
  Options.Table = positional[1];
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
         "  --create-demo                     when DATABASE does not exist, create it with table TABLE\n"
         "                                    holding one column of each type the run fills\n"
         "  --json                            print one JSON object at the end instead of the text line\n"
         "                                    (on every exit; with error and sqlite_code on a failure)\n"
         "  -q, --quiet                       no progress bar\n"
         "  -h, --help                        this text\n"
         "TABLE is one of the database's own tables (not sqlite_*, Lumbra__* or a view).\n"
         "Exit status: 0 success, 1 the run failed, 2 usage error, database not opened\n"
         "or a table a run may not fill.\n";
}

const char* SyncName(TLumbraSynchronous Value) {
  switch (Value) {
    case syncNormal:
      return "normal";
    case syncFull:
      return "full";
    default:
      return "off";
  }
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

std::string JsonReport(const TCliOptions& Options, const TAddRecordsResult& Result) {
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
  out += JsonString(SyncName(Options.Synchronous));
  out += ", \"emptied\": ";
  out += Result.Emptied ? "true" : "false";
  if (Result.Failed) {
    out += ", \"error\": " + JsonString(ErrorText(Result));
    out += ", \"sqlite_code\": " + (Result.SqliteCode != 0 ? std::to_string(Result.SqliteCode) : std::string("null"));
  }
  out += "}";
  return out;
}

}  // namespace lumbra::addrecords
