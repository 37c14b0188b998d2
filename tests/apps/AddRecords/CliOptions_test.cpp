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
  ASSERT_TRUE(ParseCliOptions({"db.lb3", "demo"}, o, error)) << error;
  EXPECT_EQ(o.Database, "db.lb3");
  EXPECT_EQ(o.Table, "demo");
  EXPECT_EQ(o.Rows, 10000);
  EXPECT_TRUE(o.EmptyTable);
  EXPECT_TRUE(o.UseTransaction);
  EXPECT_EQ(o.Synchronous, syncOff);
  EXPECT_FALSE(o.CreateDemo || o.Json || o.Quiet);

  TCliOptions p;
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
  ASSERT_TRUE(ParseCliOptions({"--rows=0", "--keep", "--empty", "--sync=normal", "--", "-odd.lb3", "t"}, q, error))
      << error;
  EXPECT_EQ(q.Rows, 0);
  EXPECT_TRUE(q.EmptyTable);
  EXPECT_EQ(q.Synchronous, syncNormal);
  EXPECT_EQ(q.Database, "-odd.lb3");
}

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
  for (const auto& args : bad) {
    TCliOptions o;
    std::string error;
    EXPECT_FALSE(ParseCliOptions(args, o, error)) << ::testing::PrintToString(args);
    EXPECT_FALSE(error.empty());
  }
  TCliOptions help;
  std::string error;
  EXPECT_TRUE(ParseCliOptions({"--help"}, help, error));
  EXPECT_TRUE(help.Help);
}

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
  EXPECT_EQ(JsonReport(o, r),
            "{\"database\": \"dir/\\\"odd\\\".lb3\", \"table\": \"demo\", \"rows_requested\": 100, "
            "\"rows_added\": 42, \"elapsed_seconds\": 1.5000, \"transaction\": false, \"sync\": \"normal\", "
            "\"emptied\": true}");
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
  r.RolledBack = r.RolledBackBySqlite = true;
  EXPECT_EQ(ErrorText(r),
            "19: CHECK constraint failed [SQLite rolled the run's transaction back: no row of this run "
            "is in the file]");
  r.SqliteCode = 0;  // an error without SQLite's code
  r.SqliteMessage.clear();
  EXPECT_NE(JsonReport(o, r).find("\"sqlite_code\": null}"), std::string::npos) << JsonReport(o, r);
  EXPECT_EQ(JsonString(std::string("a\x01") + "b"), "\"a\\u0001b\"");
}

TEST(AddRecordsTexts, ElapsedTextAndRecordsCount) {
  EXPECT_EQ(ElapsedText(0, "."), "Ellapsed time : 0.0000");
  EXPECT_EQ(ElapsedText(1.23456, ","), "Ellapsed time : 1,2346");
  EXPECT_EQ(ElapsedText(12.5, "."), "Ellapsed time : 12.5000");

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

TEST(CliView, ProgressLine) {
  EXPECT_EQ(ProgressLine(0, 10, 10), "[----------]   0%  0/10");
  EXPECT_EQ(ProgressLine(5, 10, 10), "[#####-----]  50%  5/10");
  EXPECT_EQ(ProgressLine(10, 10, 10), "[##########] 100%  10/10");
  EXPECT_EQ(ProgressLine(0, 0, 4), "[####] 100%  0/0");
}

}  // namespace
}  // namespace lumbra::addrecords
