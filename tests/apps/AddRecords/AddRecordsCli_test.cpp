// addrecords-cli end to end: started as its own process on files in a
// private folder; its exit status, its output, and the rows in the table
// afterwards, also when the run fails, the file is locked, or the process is
// killed in the middle of its transaction.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/AddRecords/AddRecordsFixture.h"
#include "platform/Files.h"

namespace lumbra::test {
namespace {

struct CliResult {
  int Exit = -1;
  std::string Out;
  std::string Err;
};

std::string ReadAll(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts addrecords-cli with Args, stdout and stderr into files of Dir; with
// FileSizeLimit (bytes) set as its limit on the size of files it writes. With
// Terminal given, stderr is a pseudo-terminal instead, so that the run draws
// its progress bar there; *Terminal is the end the test reads it from.
pid_t Spawn(const TempDir& Dir, const std::vector<std::string>& Args, rlim_t FileSizeLimit = RLIM_INFINITY,
            int* Terminal = nullptr) {
  std::string out = Dir.File("out.txt"), err = Dir.File("err.txt");
  if (Terminal) {
    *Terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (*Terminal < 0 || grantpt(*Terminal) != 0 || unlockpt(*Terminal) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return -1;
    }
    err = ptsname(*Terminal);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (Terminal) close(*Terminal);
    if (FileSizeLimit != RLIM_INFINITY) {
      const rlimit limit{FileSizeLimit, FileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ADDRECORDS_CLI));
    for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(127);
    execv(ADDRECORDS_CLI, argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for Pid unless its Status is known already.
CliResult Collect(const TempDir& Dir, pid_t Pid, const int* Status = nullptr) {
  CliResult r;
  int status = 0;
  if (Status)
    status = *Status;
  else
    waitpid(Pid, &status, 0);
  r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.Out = ReadAll(Dir.File("out.txt"));
  r.Err = ReadAll(Dir.File("err.txt"));
  return r;
}

class CliTest : public ::testing::Test {
 protected:
  CliResult Cli(const std::vector<std::string>& Args) { return Collect(dir, Spawn(dir, Args)); }
  // Sql's first column on a connection of its own.
  Lines Query(const std::string& File, const std::string& Sql) { return SqliteFile(File).Column(Sql); }

  TempDir dir;
};

TEST_F(CliTest, UsageErrorsAndFilesThatDoNotOpenGiveStatus2) {
  EXPECT_EQ(Cli({}).Exit, 2);
  EXPECT_EQ(Cli({"-n", "many", "x.lb3", "t"}).Exit, 2);
  const CliResult help = Cli({"--help"});
  EXPECT_EQ(help.Exit, 0);
  EXPECT_NE(help.Out.find("usage: addrecords-cli"), std::string::npos);

  const CliResult missing = Cli({dir.File("missing.lb3"), "t"});  // no --create-demo
  EXPECT_EQ(missing.Exit, 2);
  EXPECT_NE(missing.Err.find("Cannot find Database"), std::string::npos) << missing.Err;
  EXPECT_FALSE(platform::FileExists(dir.File("missing.lb3")));

  WriteFile(dir.File("junk.lb3"), std::string(4096, 'x'));
  const CliResult junk = Cli({dir.File("junk.lb3"), "t"});
  EXPECT_EQ(junk.Exit, 2);
  EXPECT_NE(junk.Err.find("TLumbraDatabase.Open : Unable to open the database."), std::string::npos) << junk.Err;
  EXPECT_NE(junk.Err.find("file is not a database"), std::string::npos) << junk.Err;  // SQLite's reason
  EXPECT_EQ(ReadAll(dir.File("junk.lb3")), std::string(4096, 'x'));
}

TEST_F(CliTest, AnUnknownTableListsTheTables) {
  MakeDatabaseFile(dir.File("two.lb3"), "CREATE TABLE alpha(a); CREATE TABLE beta(b);");
  const CliResult r = Cli({dir.File("two.lb3"), "gamma"});
  EXPECT_EQ(r.Exit, 2);
  EXPECT_NE(r.Err.find("alpha, beta"), std::string::npos) << r.Err;
}

TEST_F(CliTest, CreatesTheDemoAndFillsIt) {
  const std::string file = dir.File("demo.lb3");
  const CliResult r = Cli({"--create-demo", "--json", "-n", "300", file, "demo"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_NE(r.Out.find("\"rows_requested\": 300, \"rows_added\": 300, \"elapsed_seconds\": "), std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("\"transaction\": true, \"sync\": \"off\", \"emptied\": true, \"journal\": \"delete\", "
                       "\"batch\": 0, \"phases\": {\"open\": "),
            std::string::npos)
      << r.Out;
  EXPECT_EQ(r.Out.find("\"error\""), std::string::npos);

  EXPECT_EQ(Query(file, "SELECT count(*) FROM demo"), Lines{"300"});
  EXPECT_EQ(Query(file, "SELECT min(id) || '-' || max(id) FROM demo"), Lines{"1-300"});
  EXPECT_EQ(Query(file, "SELECT substr(name, 2) FROM demo WHERE id = 7"), Lines{" 7 String 7"});
  EXPECT_EQ(Query(file, "SELECT qty || ' ' || small || ' ' || flag FROM demo WHERE id IN (7, 8) ORDER BY id"),
            (Lines{"7 7 1", "8 8 0"}));
  EXPECT_EQ(Query(file, "SELECT count(*) FROM demo WHERE abs(price - (id + 0.123456789)) < 1e-9"), Lines{"300"});
  EXPECT_EQ(Query(file, "SELECT count(*) FROM demo WHERE created IS NULL"), Lines{"0"});

  // Again, as text, keeping the rows: the rowid column is left to SQLite, so
  // the new rows follow the old ones.
  const CliResult text = Cli({"-n", "5", "--keep", file, "demo"});
  EXPECT_EQ(text.Exit, 0) << text.Err;
  EXPECT_EQ(Query(file, "SELECT count(*) || ' ' || max(id) FROM demo"), Lines{"305 305"});
  EXPECT_EQ(Query(file, "SELECT qty || ':' || id FROM demo WHERE id > 300 ORDER BY id LIMIT 1"), Lines{"1:301"});
  // Emptied first: the table holds the new rows only; stdout is the time line.
  const CliResult again = Cli({"-n", "5", "--no-transaction", "--sync", "full", file, "demo"});
  ASSERT_EQ(again.Exit, 0) << again.Err;
  EXPECT_TRUE(again.Out.rfind("Ellapsed time : ", 0) == 0) << again.Out;
  EXPECT_EQ(again.Out.find('\n'), again.Out.size() - 1);
  EXPECT_EQ(Query(file, "SELECT count(*) FROM demo"), Lines{"5"});
}

TEST_F(CliTest, OnlyTablesARunMayFillAreTakenMatchedAsSqliteMatchesNames) {
  const std::string file = dir.File("names.lb3");
  MakeDatabaseFile(
      file,
      "CREATE TABLE abc(n INTEGER); CREATE TABLE \"äbc\"(n INTEGER); INSERT INTO \"äbc\" VALUES (-1);"
      "CREATE TABLE seq(id INTEGER PRIMARY KEY AUTOINCREMENT, n INTEGER); INSERT INTO seq VALUES (NULL, -1);"
      "CREATE VIEW w AS SELECT n FROM abc; CREATE TABLE Lumbra__Mine(n INTEGER); INSERT INTO Lumbra__Mine VALUES "
      "(-1);");
  // Refused with status 2 and the list of what may be filled; nothing changes.
  for (const char* name : {"sqlite_sequence", "SQLITE_SEQUENCE", "sqlite_master", "w", "Lumbra__Mine", "ÄBC", "nope"}) {
    SCOPED_TRACE(name);
    const CliResult r = Cli({"--json", "-n", "3", file, name});
    EXPECT_EQ(r.Exit, 2);
    EXPECT_NE(r.Err.find("its tables: abc, seq, äbc"), std::string::npos) << r.Err;
    EXPECT_NE(r.Out.find("\"rows_added\": 0"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\"emptied\": false"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\"error\": \"no table "), std::string::npos) << r.Out;
  }
  EXPECT_EQ(Query(file, "SELECT seq FROM sqlite_sequence"), Lines{"1"});
  EXPECT_EQ(Query(file, "SELECT count(*) FROM \"Lumbra__Mine\""), Lines{"1"});
  EXPECT_EQ(Query(file, "SELECT count(*) FROM \"äbc\""), Lines{"1"});
  // ASCII letters fold: "ABC" is abc.
  const CliResult r = Cli({"-n", "3", file, "ABC"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(Query(file, "SELECT count(*) FROM abc"), Lines{"3"});
  EXPECT_EQ(Query(file, "SELECT count(*) FROM \"äbc\""), Lines{"1"});
}

TEST_F(CliTest, JsonOnEveryExit) {
  const std::string file = dir.File("j.lb3");
  MakeDatabaseFile(file, "CREATE TABLE t(n INTEGER);");
  const struct {
    std::vector<std::string> Args;
    int Exit;
  } cases[] = {
      {{"--json", "-n", "many", file, "t"}, 2},       // usage error
      {{"--json", dir.File("missing.lb3"), "t"}, 2},  // no such file
      {{"--json", file, "u"}, 2},                     // no such table
  };
  for (const auto& c : cases) {
    const CliResult r = Cli(c.Args);
    EXPECT_EQ(r.Exit, c.Exit) << r.Err;
    EXPECT_EQ(r.Out.rfind("{\"database\": ", 0), 0u) << r.Out;
    EXPECT_NE(r.Out.find("\"error\": \""), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\"sqlite_code\": "), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find('\n'), r.Out.size() - 1) << r.Out;
  }
}

TEST_F(CliTest, NoTableIsEmptiedWhenTheRunCannotWriteIt) {
  // Tables made by other programs: the one with TEXT and REAL columns is
  // filled; the WITHOUT ROWID one is refused with its reason and left as it was.
  const std::string file = dir.File("other.db");
  MakeDatabaseFile(file,
                   "CREATE TABLE p(id integer primary key, name TEXT, score REAL); INSERT INTO p VALUES (7, 'x', 1.5);"
                   "CREATE TABLE w(k INTEGER PRIMARY KEY, s STRING) WITHOUT ROWID; INSERT INTO w VALUES (7, 'x');");
  for (const char* table : {"p", "w"}) {
    for (const char* box : {"--transaction", "--no-transaction"}) {
      SCOPED_TRACE(std::string(table) + " " + box);
      const CliResult r = Cli({box, "-n", "4", file, table});
      if (std::string(table) == "p") {
        EXPECT_EQ(r.Exit, 0) << r.Err;
        EXPECT_EQ(Query(file,
                        "SELECT count(*) || ' ' || sum(abs(score - id - 0.123456789) < 1e-9) || ' ' || max(id)"
                        " FROM p"),
                  Lines{"4 4 4"});
        EXPECT_EQ(Query(file, "SELECT substr(name, 2) FROM p WHERE id = 2"), Lines{" 2 String 2"});
      } else {
        EXPECT_NE(r.Exit, 0);
        EXPECT_NE(r.Err.find("read-only"), std::string::npos) << r.Err;
        EXPECT_EQ(Query(file, "SELECT k || s FROM w"), Lines{"7x"});
      }
      EXPECT_EQ(Query(file, "PRAGMA integrity_check"), Lines{"ok"});
      EXPECT_FALSE(platform::FileExists(file + "-journal"));
    }
  }
  // Names that differ only in a letter beyond ASCII are two tables: the one
  // named is filled, the other keeps its row.
  const std::string names = dir.File("names.db");
  MakeDatabaseFile(names,
                   "CREATE TABLE \"Äbc\"(x TEXT); CREATE TABLE \"äbc\"(x TEXT);"
                   "INSERT INTO \"Äbc\" VALUES ('upper'); INSERT INTO \"äbc\" VALUES ('lower');");
  const CliResult r = Cli({"-n", "3", names, "äbc"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(Query(names, "SELECT count(*) || ' ' || sum(x LIKE '% String %') FROM \"äbc\""), Lines{"3 3"});
  EXPECT_EQ(Query(names, "SELECT group_concat(x) FROM \"Äbc\""), Lines{"upper"});
}

TEST_F(CliTest, CreateDemoNeverTouchesWhatItDidNotCreate) {
  const std::string fifo = dir.File("fifo.lb3");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string target = dir.File("elsewhere.lb3");
  const std::string link = dir.File("link.lb3");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);  // dangling: following it would create elsewhere.lb3
  for (const std::string& name : {fifo, link}) {
    SCOPED_TRACE(name);
    const CliResult r = Cli({"--create-demo", "--json", "-n", "3", name, "demo"});
    EXPECT_EQ(r.Exit, 2);
    EXPECT_NE(r.Err.find("not a regular file"), std::string::npos) << r.Err;
    EXPECT_NE(r.Out.find("\"error\": "), std::string::npos) << r.Out;
  }
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(lstat(target.c_str(), &st), 0);

  // Two at once: one creates, the other finds it (and may find it busy);
  // one database remains, whole, and nothing of the making is left.
  const std::string demo = dir.File("both.lb3");
  TempDir other;  // the second one's output
  const pid_t a = Spawn(dir, {"--create-demo", "-n", "2000", demo, "demo"});
  const pid_t b = Spawn(other, {"--create-demo", "-n", "2000", demo, "demo"});
  const CliResult ra = Collect(dir, a), rb = Collect(other, b);
  EXPECT_TRUE(ra.Exit == 0 || rb.Exit == 0) << ra.Err << "\n" << rb.Err;
  for (const CliResult& r : {ra, rb}) EXPECT_TRUE(r.Exit == 0 || r.Err.find("locked") != std::string::npos) << r.Err;
  EXPECT_EQ(Query(demo, "PRAGMA integrity_check"), Lines{"ok"});
  EXPECT_EQ(Query(demo, "SELECT count(*) FROM demo"), Lines{"2000"});
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".creating-"), std::string::npos) << entry.path();
}

TEST_F(CliTest, ATableNameIsOnlyEverAName) {
  const std::string file = dir.File("odd.lb3");
  const std::string table = "odd \"name\"; DROP TABLE x";
  const CliResult r = Cli({"--create-demo", "-n", "3", file, table});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(Query(file, "SELECT count(*) FROM \"odd \"\"name\"\"; DROP TABLE x\""), Lines{"3"});
  EXPECT_EQ(Query(file, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name LIKE 'odd%'"), Lines{"1"});
}

TEST_F(CliTest, ACheckFailureKeepsTheRowsBeforeIt) {
  const std::string file = dir.File("check.lb3");
  MakeDatabaseFile(file, "CREATE TABLE c(n INTEGER CHECK (n < 5), s STRING)");
  const CliResult r = Cli({"--json", "-n", "10", file, "c"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_NE(r.Err.find("CHECK constraint failed"), std::string::npos) << r.Err;
  EXPECT_NE(r.Out.find("\"rows_added\": 4"), std::string::npos) << r.Out;
  EXPECT_EQ(Query(file, "SELECT group_concat(n) FROM c"), Lines{"1,2,3,4"});
}

TEST_F(CliTest, ALockedDatabaseGivesABusyErrorAndStaysIntact) {
  // A file the utility opened before (its default cache size stored) fails in
  // the run; a fresh one already while opening (the options write it).
  const struct {
    const char* Setup;
    int Exit;
  } cases[] = {{"PRAGMA default_cache_size=2000;", 1}, {"", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Setup);
    const std::string file = dir.File("locked.lb3");
    platform::DeleteFile(file);
    MakeDatabaseFile(file, std::string(c.Setup) + "CREATE TABLE t(n INTEGER); INSERT INTO t VALUES (1), (2), (3);");
    TLumbraDatabase holder;  // another connection, in the middle of its own write
    holder.GetEngine().OpenDatabase(file, "");
    holder.GetEngine().ExecSQL("BEGIN IMMEDIATE; INSERT INTO t VALUES (4);");
    const CliResult r = Cli({"-n", "10", file, "t"});
    holder.GetEngine().ExecSQL("ROLLBACK;");
    holder.GetEngine().CloseDatabase();
    EXPECT_EQ(r.Exit, c.Exit) << r.Err;
    EXPECT_NE(r.Err.find("database is locked"), std::string::npos) << r.Err;
    EXPECT_EQ(Query(file, "PRAGMA integrity_check"), Lines{"ok"});
    EXPECT_EQ(Query(file, "SELECT group_concat(n) FROM t"), Lines{"1,2,3"});
  }
}

TEST_F(CliTest, AFileSizeLimitEndsTheRunWithItsReportLikeAFullDisk) {
  // The limit is hit while the file grows: the run reports SQLite's answer
  // and the file holds exactly the rows it reports.
  for (const char* box : {"--transaction", "--no-transaction"}) {
    SCOPED_TRACE(box);
    const std::string file = dir.File(std::string("limit") + box + ".db");
    MakeDatabaseFile(file,
                     "CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT, r REAL); INSERT INTO t VALUES (1, 'old', 0);");
    const CliResult r = Collect(dir, Spawn(dir, {"--json", "--keep", box, "-n", "100000", file, "t"}, 200 * 1024));
    EXPECT_EQ(r.Exit, 1) << r.Err;  // not killed by the limit
    EXPECT_TRUE(r.Err.find("disk I/O error") != std::string::npos || r.Err.find("disk is full") != std::string::npos)
        << r.Err;
    const std::string count = Query(file, "SELECT count(*) FROM t")[0];
    EXPECT_NE(r.Out.find("\"rows_added\": " + std::to_string(std::stoi(count) - 1) + ","), std::string::npos)
        << r.Out << " with " << count << " rows in the file";
    EXPECT_EQ(Query(file, "PRAGMA integrity_check"), Lines{"ok"});
    EXPECT_FALSE(platform::FileExists(file + "-journal"));
  }
}

TEST_F(CliTest, KilledInTheMiddleOfItsTransactionTheFileIsAsBefore) {
  const std::string file = dir.File("kill.lb3");
  MakeDatabaseFile(file,
                   "CREATE TABLE demo (id INTEGER PRIMARY KEY, name STRING, qty INTEGER);"
                   "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 100)"
                   " INSERT INTO demo SELECT 3000000 + n, 'before', n FROM k;");
  const std::int64_t before = platform::FileSize(file);
  int terminal = -1;
  const pid_t pid = Spawn(dir, {"--keep", "-n", "2000000", file, "demo"}, RLIM_INFINITY, &terminal);
  ASSERT_GT(pid, 0);
  // Follow the row count of the progress bar; once rows of the open
  // transaction reached the file itself (the page cache spilled), kill. Each
  // drawing of the bar wakes the test; the terminal closes when the run ends.
  std::string bar;
  long rows = 0;
  bool spilled = false;
  pollfd drawn{terminal, POLLIN, 0};
  while (!spilled && poll(&drawn, 1, 60000) == 1) {  // a minute without a drawing: stuck
    char chunk[4096];
    const ssize_t n = read(terminal, chunk, sizeof chunk);
    if (n <= 0) break;  // ended on its own: the test fails below
    bar.append(chunk, static_cast<std::size_t>(n));
    const std::size_t slash = bar.rfind('/');
    const std::size_t start = bar.find_last_not_of("0123456789", slash - 1);
    if (slash != std::string::npos && start != std::string::npos && start + 1 < slash)
      rows = std::stol(bar.substr(start + 1, slash - start - 1));
    spilled = rows > 0 && platform::FileSize(file) > before + 256 * 1024;
  }
  int status = 0;
  const bool ended = waitpid(pid, &status, WNOHANG) == pid;
  if (!ended) kill(pid, SIGKILL);
  const CliResult r = Collect(dir, pid, ended ? &status : nullptr);
  close(terminal);
  ASSERT_TRUE(spilled) << "the run never wrote into the file; " << rows << " rows, exit " << r.Exit << "\n" << bar;
  EXPECT_EQ(r.Exit, 128 + SIGKILL);
  EXPECT_TRUE(platform::FileExists(file + "-journal"));  // the hot journal
  EXPECT_EQ(Query(file, "PRAGMA integrity_check"), Lines{"ok"});
  EXPECT_EQ(Query(file, "SELECT count(*) || ' ' || min(id) || ' ' || max(id) FROM demo"), Lines{"100 3000001 3000100"});
}

}  // namespace
}  // namespace lumbra::test

namespace lumbra::test {
namespace {

std::vector<std::string> CsvLines(const std::string& Text) {
  std::vector<std::string> lines;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(CliTest, JournalBatchAndRepeatReachTheFile) {
  const std::string file = dir.File("demo.lb3");
  CliResult r = Cli({"--create-demo", "--json", "--journal", "wal", "--batch", "300", "-n", "1000", file, "demo"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_NE(r.Out.find("\"rows_added\": 1000,"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\"journal\": \"wal\", \"batch\": 300, \"phases\": {\"open\": "), std::string::npos) << r.Out;
  EXPECT_EQ(Query(file, "PRAGMA journal_mode"), Lines{"wal"});  // stays with the file
  EXPECT_EQ(Query(file, "SELECT count(*) FROM demo"), Lines{"1000"});

  // Three runs, each on a freshly emptied table; the text line gives the spread.
  r = Cli({"--repeat", "3", "--journal", "truncate", "-n", "200", file, "demo"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out.rfind("3 runs of 200 rows: seconds min ", 0), 0u) << r.Out;
  EXPECT_NE(r.Out.find("; rows/s min "), std::string::npos) << r.Out;
  EXPECT_EQ(CsvLines(r.Err).size(), 3u) << r.Err;  // no terminal: a line per run
  EXPECT_NE(r.Err.find("measuring 3/3: run 3/3"), std::string::npos) << r.Err;
  EXPECT_EQ(Query(file, "SELECT count(*) FROM demo"), Lines{"200"});
  // A truncated journal stays behind, empty (the mode itself lasts only as
  // long as the connection; deleting would have removed the file).
  EXPECT_TRUE(platform::FileExists(file + "-journal"));
  EXPECT_EQ(ReadAll(file + "-journal"), "");

  r = Cli({"--json", "-q", "--repeat", "2", "-n", "50", file, "demo"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_TRUE(r.Err.empty()) << r.Err;
  EXPECT_NE(r.Out.find("\"repeat\": {\"runs\": 2, \"seconds\": {\"min\": "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\"rows_per_second\": {\"min\": "), std::string::npos) << r.Out;
}

TEST_F(CliTest, TheDefaultMatrixOnAThousandRowsWritesTwelveCsvRows) {
  const std::string file = dir.File("demo.lb3"), csv = dir.File("matrix.csv");
  const CliResult r = Cli({"--create-demo", "--matrix", "-n", "1000", "--csv", csv, file, "demo"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const std::vector<std::string> lines = CsvLines(ReadAll(csv));
  ASSERT_EQ(lines.size(), 13u) << ReadAll(csv);  // the header and 3 x 2 x 2 cells
  EXPECT_EQ(lines[0],
            "sync,journal,transaction,rows,runs,seconds_min,seconds_median,seconds_max,rows_per_second,"
            "open_seconds,empty_seconds,loop_seconds,commit_seconds");
  Lines cells;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> f;
    std::istringstream in(lines[i]);
    for (std::string v; std::getline(in, v, ',');) f.push_back(v);
    ASSERT_EQ(f.size(), 13u) << lines[i];
    cells.push_back(f[0] + "/" + f[1] + "/" + f[2]);
    EXPECT_EQ(f[3], "1000") << lines[i];
    EXPECT_EQ(f[4], "1") << lines[i];
    EXPECT_GT(std::stod(f[6]), 0) << lines[i];
    EXPECT_GT(std::stod(f[8]), 0) << lines[i];
  }
  EXPECT_EQ(cells, (Lines{"off/delete/on", "off/delete/off", "off/wal/on", "off/wal/off", "normal/delete/on",
                          "normal/delete/off", "normal/wal/on", "normal/wal/off", "full/delete/on", "full/delete/off",
                          "full/wal/on", "full/wal/off"}));
  // The table on stdout: a header and a line per cell; the cell being
  // measured on stderr.
  EXPECT_EQ(CsvLines(r.Out).size(), 13u) << r.Out;
  EXPECT_NE(r.Err.find("measuring 12/12: cell 12/12 sync=full journal=wal transaction=off"), std::string::npos)
      << r.Err;
  EXPECT_EQ(Query(file, "SELECT count(*) FROM demo"), Lines{"1000"});
  // The last cell measured WAL, which would stay in the file: the mode the
  // file had is back.
  EXPECT_EQ(Query(file, "PRAGMA journal_mode"), Lines{"delete"});
}

TEST_F(CliTest, AMatrixReportsItsCellsAsJson) {
  const std::string file = dir.File("demo.lb3");
  const CliResult r = Cli({"--create-demo", "--json", "--matrix", "--sync", "normal", "--journal", "memory,wal",
                           "--transaction", "--batch", "7", "-n", "20", file, "demo"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_NE(r.Out.find("\"matrix\": [{\"sync\": \"normal\", \"journal\": \"memory\", \"transaction\": true, "
                       "\"rows_added\": 20, \"runs\": 1, \"seconds\": {\"min\": "),
            std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("}}, {\"sync\": \"normal\", \"journal\": \"wal\", \"transaction\": true, \"rows_added\": 20, "),
            std::string::npos)
      << r.Out;
  EXPECT_EQ(r.Out.find("\"transaction\": false, \"rows_added\""), std::string::npos) << r.Out;
  EXPECT_EQ(Query(file, "PRAGMA journal_mode"), Lines{"delete"});  // the file's own, not the last cell's
  // A CSV file that cannot be written stops before anything is measured.
  const CliResult bad = Cli({"--matrix", "--csv", dir.File("no/such/dir.csv"), "-n", "5", file, "demo"});
  EXPECT_EQ(bad.Exit, 2);
  EXPECT_NE(bad.Err.find("cannot write"), std::string::npos) << bad.Err;
}

}  // namespace
}  // namespace lumbra::test
