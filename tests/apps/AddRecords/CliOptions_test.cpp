// The command line of addrecords-cli, its JSON report, the progress line and
// the texts the run shows.
#include "AddRecords/CliOptions.h"

#include <gtest/gtest.h>

#include "AddRecords/AddRecordsRun.h"
#include "AddRecords/CliView.h"

namespace lumbra::addrecords {
namespace {

TEST(CliOptions, DefaultsAndEveryOption) {
  TCliOptions o;
  std::string error;
  // ParseCliOptions returns false and fills error on a usage problem, so streaming error makes a
  // failed assertion show the reason.
  ASSERT_TRUE(ParseCliOptions({"db.lb3", "demo"}, o, error)) << error;
  EXPECT_EQ(o.Database, "db.lb3");
  EXPECT_EQ(o.Table, "demo");
  EXPECT_EQ(o.Rows, 10000);
  EXPECT_TRUE(o.EmptyTable);
  EXPECT_TRUE(o.UseTransaction);
  EXPECT_EQ(o.Synchronous, syncOff);
  EXPECT_FALSE(o.CreateDemo || o.Json || o.Quiet);

  TCliOptions p;
  // Options may come before the two positional arguments. --keep turns EmptyTable off, and --sync
  // takes its mode from the next argument.
  ASSERT_TRUE(ParseCliOptions(
      {"-n", "5", "--keep", "--no-transaction", "--sync", "full", "--create-demo", "--json", "-q", "x.db3", "t"}, p,
      error))
      << error;
  EXPECT_EQ(p.Rows, 5);
  EXPECT_FALSE(p.EmptyTable);
  EXPECT_FALSE(p.UseTransaction);
  EXPECT_EQ(p.Synchronous, syncFull);
  EXPECT_TRUE(p.CreateDemo && p.Json && p.Quiet);

  TCliOptions q;  // long forms with '=', the last of a pair wins, "--" ends the options
  // --rows=0 is accepted, so zero rows is a valid count. After '--', an argument starting with '-'
  // is taken as the database name rather than as an option.
  ASSERT_TRUE(ParseCliOptions({"--rows=0", "--keep", "--empty", "--sync=normal", "--", "-odd.lb3", "t"}, q, error))
      << error;
  EXPECT_EQ(q.Rows, 0);
  EXPECT_TRUE(q.EmptyTable);
  EXPECT_EQ(q.Synchronous, syncNormal);
  EXPECT_EQ(q.Database, "-odd.lb3");
}

// Each line breaks one rule: too few or too many positional arguments, a count that is not a
// number, is negative or is past the 32-bit range, -n with nothing after it, an unknown sync name,
// a value given to a flag that takes none, an unknown flag, or an empty database name.
TEST(CliOptions, UsageErrors) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"db.lb3"},
      {"db.lb3", "t", "extra"},
      {"-n", "ten", "db.lb3", "t"},
      {"-n", "-3", "db.lb3", "t"},
      {"-n", "99999999999", "db.lb3", "t"},
      {"db.lb3", "t", "-n"},
      {"--sync", "fast", "db.lb3", "t"},
      {"--json=yes", "db.lb3", "t"},
      {"--frobnicate", "db.lb3", "t"},
      {"", "t"},
  };
  // Every rejected line must also fill error, so the command line always has a message to print.
  for (const auto& args : bad) {
    TCliOptions o;
    std::string error;
    EXPECT_FALSE(ParseCliOptions(args, o, error)) << ::testing::PrintToString(args);
    EXPECT_FALSE(error.empty());
  }
  // --help alone is accepted without the two positional arguments and sets Help.
  TCliOptions help;
  std::string error;
  EXPECT_TRUE(ParseCliOptions({"--help"}, help, error));
  EXPECT_TRUE(help.Help);
}

TEST(CliOptions, MeasuringOptions) {
  TCliOptions o;
  std::string error;
  ASSERT_TRUE(
      ParseCliOptions({"--journal", "wal", "--batch", "500", "--repeat=5", "--sync", "full", "d", "t"}, o, error))
      << error;
  EXPECT_EQ(o.Journal, jmWal);
  EXPECT_EQ(o.BatchSize, 500);
  EXPECT_EQ(o.Repeat, 5);
  EXPECT_EQ(o.Synchronous, syncFull);
  EXPECT_FALSE(o.Matrix);

  // With no lists given, --matrix takes every synchronous mode, the delete and wal journals, and
  // both transaction settings, in the order shown.
  TCliOptions m;  // the defaults of a matrix: 3 x 2 x 2
  ASSERT_TRUE(ParseCliOptions({"--matrix", "--csv", "out.csv", "d", "t"}, m, error)) << error;
  EXPECT_TRUE(m.Matrix);
  EXPECT_EQ(m.CsvFile, "out.csv");
  EXPECT_EQ(m.MatrixSyncs, (std::vector<TLumbraSynchronous>{syncOff, syncNormal, syncFull}));
  EXPECT_EQ(m.MatrixJournals, (std::vector<TLumbraJournalMode>{jmDelete, jmWal}));
  EXPECT_EQ(m.MatrixTransactions, (std::vector<bool>{true, false}));

  TCliOptions l;  // lists, in the order given; one transaction setting
  ASSERT_TRUE(ParseCliOptions(
      {"--matrix", "--sync=full,off", "--journal", "memory,truncate,off", "--no-transaction", "d", "t"}, l, error))
      << error;
  EXPECT_EQ(l.MatrixSyncs, (std::vector<TLumbraSynchronous>{syncFull, syncOff}));
  EXPECT_EQ(l.MatrixJournals, (std::vector<TLumbraJournalMode>{jmMemory, jmTruncate, jmOff}));
  EXPECT_EQ(l.MatrixTransactions, (std::vector<bool>{false}));
  // Under --matrix, giving both transaction flags lists both settings instead of one flag
  // overriding the other.
  TCliOptions both;
  ASSERT_TRUE(ParseCliOptions({"--matrix", "--transaction", "--no-transaction", "d", "t"}, both, error)) << error;
  EXPECT_EQ(both.MatrixTransactions, (std::vector<bool>{true, false}));

  // These are rejected: journal names in the wrong case or not in the list, lists without
  // --matrix, a repeated or empty list entry, a batch that is negative, not a number or set
  // without a transaction, zero repeats, --keep with repeats or a matrix, --csv without --matrix
  // or with an empty name, and a value on --matrix.
  const std::vector<std::vector<std::string>> bad = {
      {"--journal", "WAL", "d", "t"},                // names are lower case, as listed
      {"--journal", "wal; DROP TABLE t", "d", "t"},  // only the six names reach SQL
      {"--journal", "exclusive", "d", "t"},
      {"--journal", "delete,wal", "d", "t"},  // a list needs --matrix
      {"--sync", "off,full", "d", "t"},
      {"--matrix", "--sync", "off,off", "d", "t"},  // twice
      {"--matrix", "--journal", "", "d", "t"},
      {"--matrix", "--sync", "off,", "d", "t"},
      {"--batch", "-1", "d", "t"},
      {"--batch", "x", "d", "t"},
      {"--batch", "10", "--no-transaction", "d", "t"},
      {"--repeat", "0", "d", "t"},
      {"--repeat", "3", "--keep", "d", "t"},  // every run on a freshly emptied table
      {"--matrix", "--keep", "d", "t"},
      {"--csv", "out.csv", "d", "t"},  // needs --matrix
      {"--matrix", "--csv", "", "d", "t"},
      {"--matrix=yes", "d", "t"},
  };
  // The same error string is reused for every case. Only the return value is checked here.
  for (const auto& args : bad) {
    TCliOptions b;
    EXPECT_FALSE(ParseCliOptions(args, b, error)) << ::testing::PrintToString(args);
  }
}

// Seconds are the min, median and max of the cell's Seconds. Rows per second divide the median
// result's RowsAdded by each time: 1000 rows over 1.0, 0.5 and 0.25 seconds give 1000, 2000 and
// 4000, so max comes from the fastest run.
TEST(CliOptions, JsonReportOfRepeatsAndMatrix) {
  TCliOptions o;
  o.Database = "d";
  o.Table = "t";
  o.Rows = 1000;
  o.Repeat = 3;
  TMatrixCell cell;
  cell.Seconds = {0.5, 0.25, 1.0};
  cell.Median.RowsAdded = 1000;
  cell.Median.Phases = {0.125, 0.25, 0.375, 0.0625};
  TAddRecordsResult r = cell.Median;
  // The report is searched for this fragment rather than compared whole, because other keys come
  // before it.
  const std::string repeat = JsonReport(o, r, {cell});
  EXPECT_NE(repeat.find(", \"repeat\": {\"runs\": 3, \"seconds\": {\"min\": 0.250000, \"median\": 0.500000, "
                        "\"max\": 1.000000}, \"rows_per_second\": {\"min\": 1000, \"median\": 2000, \"max\": 4000}}"),
            std::string::npos)
      << repeat;

  // In a matrix, repeat becomes a plain number and each cell gets its own object. Its
  // rows_per_second is one number, RowsAdded over the median seconds (1000 / 0.5 = 2000), and its
  // phases are printed with six decimals.
  o.Matrix = true;
  o.Repeat = 1;
  TMatrixCell other = cell;
  other.Sync = syncFull;
  other.Journal = jmWal;
  other.Transaction = false;
  other.Seconds = {2.0};
  const std::string matrix = JsonReport(o, r, {cell, other, TMatrixCell()});  // a cell not measured is left out
  EXPECT_NE(
      matrix.find(", \"repeat\": 1, \"matrix\": [{\"sync\": \"off\", \"journal\": \"delete\", "
                  "\"transaction\": true, \"rows_added\": 1000, \"runs\": 3, \"seconds\": {\"min\": 0.250000, "
                  "\"median\": 0.500000, \"max\": 1.000000}, \"rows_per_second\": 2000, \"phases\": {\"open\": "
                  "0.125000, \"empty\": 0.250000, \"loop\": 0.375000, \"commit\": 0.062500}}, {\"sync\": \"full\", "
                  "\"journal\": \"wal\", \"transaction\": false, \"rows_added\": 1000, \"runs\": 1, "),
      std::string::npos)
      << matrix;
  // The matrix array is the last key, so the report ends by closing it and then the object.
  EXPECT_EQ(matrix.substr(matrix.size() - 2), "]}");
}

// Full single-run report. Quotes in the database path are escaped, elapsed seconds take four
// decimals, and phases take six.
TEST(CliOptions, JsonReport) {
  TCliOptions o;
  o.Database = "dir/\"odd\".lb3";
  o.Table = "demo";
  o.Rows = 100;
  o.UseTransaction = false;
  o.Synchronous = syncNormal;
  TAddRecordsResult r;
  r.RowsAdded = 42;
  r.ElapsedSeconds = 1.5;
  r.Emptied = true;
  r.Phases = {0.25, 0.5, 1.25, 0.125};
  o.Journal = jmWal;
  o.BatchSize = 7;
  EXPECT_EQ(JsonReport(o, r),
            "{\"database\": \"dir/\\\"odd\\\".lb3\", \"table\": \"demo\", \"rows_requested\": 100, "
            "\"rows_added\": 42, \"elapsed_seconds\": 1.5000, \"transaction\": false, \"sync\": \"normal\", "
            "\"emptied\": true, \"journal\": \"wal\", \"batch\": 7, "
            "\"phases\": {\"open\": 0.250000, \"empty\": 0.500000, \"loop\": 1.250000, \"commit\": 0.125000}}");
  // A failed run adds error and sqlite_code. ErrorText puts SQLite's message and code before the
  // run's own message, and the JSON escapes its CR and LF.
  r.Failed = true;
  r.ErrorMessage = "Post failed\r\nline";
  r.SqliteCode = 19;
  r.SqliteMessage = "CHECK constraint failed";
  EXPECT_EQ(ErrorText(r), "CHECK constraint failed (SQLite 19): Post failed\r\nline");
  EXPECT_NE(JsonReport(o, r).find(", \"error\": \"CHECK constraint failed (SQLite 19): Post failed\\r\\nline\", "
                                  "\"sqlite_code\": 19}"),
            std::string::npos)
      << JsonReport(o, r);
  r.ErrorMessage = "19: CHECK constraint failed";  // the reason is in the message already
  EXPECT_EQ(ErrorText(r), "19: CHECK constraint failed");
  // When SQLite itself rolled the transaction back, a bracketed note is added saying that none of
  // the run's rows is in the file.
  r.RolledBack = r.RolledBackBySqlite = true;
  EXPECT_EQ(ErrorText(r),
            "19: CHECK constraint failed [SQLite rolled the run's transaction back: no row of this run "
            "is in the file]");
  r.SqliteCode = 0;  // an error without SQLite's code
  r.SqliteMessage.clear();
  // With code 0, the sqlite_code key stays but its value is JSON null.
  EXPECT_NE(JsonReport(o, r).find("\"sqlite_code\": null}"), std::string::npos) << JsonReport(o, r);
  EXPECT_EQ(JsonString(std::string("a\x01") + "b"), "\"a\\u0001b\"");
}

// ElapsedText rounds to four decimals and uses the separator it is given, so 1.23456 with ","
// becomes 1,2346.
TEST(AddRecordsTexts, ElapsedTextAndRecordsCount) {
  EXPECT_EQ(ElapsedText(0, "."), "Ellapsed time : 0.0000");
  EXPECT_EQ(ElapsedText(1.23456, ","), "Ellapsed time : 1,2346");
  EXPECT_EQ(ElapsedText(12.5, "."), "Ellapsed time : 12.5000");

  // Surrounding spaces and a sign are accepted and negatives pass through. Any text that is not a
  // whole number in the 32-bit range gives 0, so 0 cannot tell an error from a real zero.
  const std::pair<const char*, std::int32_t> counts[] = {
      {"10000", 10000},
      {" 42 ", 42},
      {"+7", 7},
      {"-5", -5},
      {"", 0},
      {"abc", 0},
      {"12a", 0},
      {"1 2", 0},
      {"0", 0},
      {"-", 0},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"99999999999", 0},
  };
  for (const auto& [text, n] : counts) EXPECT_EQ(RecordsCountFromText(text), n) << '"' << text << '"';
}

// Reading the examples as done, total and bar width: one '#' per filled cell, the percent
// right-aligned in three places, then done/total. A total of 0 shows the bar full at 100%.
TEST(CliView, ProgressLine) {
  EXPECT_EQ(ProgressLine(0, 10, 10), "[----------]   0%  0/10");
  EXPECT_EQ(ProgressLine(5, 10, 10), "[#####-----]  50%  5/10");
  EXPECT_EQ(ProgressLine(10, 10, 10), "[##########] 100%  10/10");
  EXPECT_EQ(ProgressLine(0, 0, 4), "[####] 100%  0/0");
}

}  // namespace
}  // namespace lumbra::addrecords
