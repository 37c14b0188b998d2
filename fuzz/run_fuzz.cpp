// run_fuzz.cpp — libFuzzer target: the add-records run on tables other
// programs make. From the input bytes it writes, with plain SQLite, a table
// of 1 to 6 columns (ordinary and odd declared types, odd names, keys of
// every kind, NOT NULL, UNIQUE, CHECK, defaults, collations, generated and
// referencing columns, WITHOUT ROWID), maybe a trigger that logs or refuses
// inserts, an index and a view, and 0 to 3 rows of mixed values; then runs
// the add-records run on it for a few rows with options taken from the bytes
// (one transaction, batches or row by row, the journal mode, emptying first,
// foreign keys on or off). Afterwards SQLite is asked: every row that was
// there is still there unchanged (unless the table was emptied), the rows
// added are exactly the ones the run reports (rows 1 to RowsAdded, each
// whole), the file passes its integrity check and a failure carries a
// message. Keys that replace the rows they clash with (ON CONFLICT REPLACE
// on a column's or the table's UNIQUE or PRIMARY KEY) are among the shapes:
// no row may be lost to them, and the count stays exact. Run by
// scripts/fuzz; LUMBRA_RUN_FUZZ_VERBOSE=1 prints each schema and what became
// of the run.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "AddRecords/AddRecordsComponents.h"
#include "AddRecords/AddRecordsRun.h"
#include "AddRecords/AddRecordsValues.h"
#include "LumbraApi_v3.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/database/LumbraDatabaseOptions.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "platform/Exceptions.h"
#include "platform/db/Fields.h"

using namespace lumbra;
using namespace lumbra::addrecords;

namespace {

bool Verbose() {
  static const bool v = std::getenv("LUMBRA_RUN_FUZZ_VERBOSE") != nullptr;
  return v;
}

std::string Schema;  // of the input at hand, for the report

[[noreturn]] void Finding(const std::string& What) {
  std::fprintf(stderr, "run_fuzz finding\n  schema: %s\n  %s\n", Schema.c_str(), What.c_str());
  __builtin_trap();
}

class Picker {
 public:
  Picker(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}
  int Pick(int Count) { return FAt < FSize ? FData[FAt++] % Count : 0; }
  bool Coin() { return Pick(2) == 1; }
  template <std::size_t N>
  const char* Of(const char* const (&List)[N]) {
    return List[Pick(static_cast<int>(N))];
  }

 private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FAt = 0;
};

std::string Quote(const std::string& Name) {
  std::string q = "\"";
  for (const char c : Name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

const char* const kTableNames[] = {"t", "my table", "odd \"t\"", "Ünïcode", "order", "T2", "a'b", "tab\tle"};
const char* const kColumnNames[] = {"a",      "b c",    "q\"x", "ñame",  "select", "rowid",
                                    "oid",    "_rowid_", "id",   "Value", "x'y",    "ß"};
const char* const kTypes[] = {"TEXT",    "REAL",       "INT",     "INTEGER",          "NUMERIC",
                              "BLOB",    "VARCHAR(8)", "DATETIME", "DATE",            "BOOLEAN",
                              "",        "UNSIGNED BIG INT", "DOUBLE PRECISION", "NVARCHAR(3)", "FLOAT",
                              "SMALLINT", "CHAR(2)",   "TIME",    "CURRENCY",         "WORD"};
const char* const kDefaults[] = {"1",   "-1.5",  "'txt'", "x'00ff'", "NULL", "CURRENT_TIMESTAMP",
                                 "(1 + 2)", "TRUE", "''",   "'2024-01-05'", "+7", "CURRENT_DATE"};
const char* const kValues[] = {"1",    "-7",     "2.5",  "'text'", "x'00ff'", "NULL", "'2024-01-05'",
                               "''",   "'1'",    "0",    "1e300",  "'Ünï'",   "9223372036854775807", "'12abc'",
                               "2",    "'a b'"};

struct Column {
  std::string Name;
  std::string Type;
  bool Generated = false;
};

// The table and what goes with it; empty when the bytes make nothing.
struct Made {
  std::string Table;
  std::vector<Column> Columns;
  std::string Sql;  // every statement, for the report
  bool WithoutRowid = false;
};

std::string Constraint(Picker& P, const std::vector<Column>& Before, const std::string& Type, bool& Generated,
                       bool& Key) {
  std::string c;
  const int kinds = P.Pick(3);  // mostly none or one
  for (int k = 0; k < kinds; ++k) {
    switch (P.Pick(13)) {
      case 0:
        if (!Key) {
          const char* const keys[] = {" PRIMARY KEY", " PRIMARY KEY ON CONFLICT ABORT",
                                      " PRIMARY KEY ON CONFLICT REPLACE"};
          c += P.Of(keys);
          Key = true;
        }
        break;
      case 1:
        if (!Key && Type == "INTEGER") c += " PRIMARY KEY AUTOINCREMENT", Key = true;
        break;
      case 2:
        c += " NOT NULL";
        break;
      case 3:
        c += std::string(" NOT NULL DEFAULT ") + P.Of(kDefaults);
        break;
      case 4:
        c += " UNIQUE";
        break;
      case 5: {
        const char* const checks[] = {"length(%) < 30", "% IS NOT NULL", "% <> 3", "typeof(%) <> 'blob'",
                                      "% NOT LIKE '%5%'", "% < 4"};
        std::string check = P.Of(checks);
        const std::size_t at = check.find('%');
        check.replace(at, 1, "\"__self__\"");
        c += " CHECK (" + check + ")";
        break;
      }
      case 6:
      case 7:
        c += std::string(" DEFAULT ") + P.Of(kDefaults);
        break;
      case 8:
        c += " COLLATE NOCASE";
        break;
      case 9:
        if (!Before.empty() && !Generated) {
          const char* const exprs[] = {"% * 2", "% || 'x'", "length(%)", "upper(%)", "typeof(%)"};
          std::string e = P.Of(exprs);
          e.replace(e.find('%'), 1, Quote(Before[static_cast<std::size_t>(P.Pick(static_cast<int>(Before.size())))].Name));
          c += " GENERATED ALWAYS AS (" + e + ")" + (P.Coin() ? " STORED" : P.Coin() ? " VIRTUAL" : "");
          Generated = true;
        }
        break;
      case 10:
        c += P.Coin() ? " REFERENCES p(id)" : " REFERENCES p";
        break;
      case 11:
        c += " UNIQUE ON CONFLICT IGNORE";
        break;
      case 12: {
        // A unique column that rolls back the whole transaction on a clash,
        // or one that would delete the row it clashes with; a NOT NULL that
        // replaces a null by the default deletes nothing.
        const char* const clauses[] = {" UNIQUE ON CONFLICT ROLLBACK", " UNIQUE ON CONFLICT REPLACE",
                                       " NOT NULL ON CONFLICT REPLACE"};
        c += P.Of(clauses);
        break;
      }
    }
  }
  return c;
}

Made MakeSchema(Picker& P) {
  Made m;
  m.Table = P.Of(kTableNames);
  const int count = 1 + P.Pick(6);
  std::vector<int> names;
  bool key = false;
  std::string body;
  for (int i = 0; i < count; ++i) {
    int n = P.Pick(static_cast<int>(std::size(kColumnNames)));
    while (std::find(names.begin(), names.end(), n) != names.end()) n = (n + 1) % static_cast<int>(std::size(kColumnNames));
    names.push_back(n);
    Column col;
    col.Name = kColumnNames[n];
    col.Type = P.Of(kTypes);
    std::string c = Constraint(P, m.Columns, col.Type, col.Generated, key);
    for (std::size_t at = c.find("\"__self__\""); at != std::string::npos; at = c.find("\"__self__\"", at + 1))
      c.replace(at, 10, Quote(col.Name));
    body += (i ? ", " : "") + Quote(col.Name) + (col.Type.empty() ? "" : " " + col.Type) + c;
    m.Columns.push_back(col);
  }
  if (!key && P.Pick(3) == 0) {  // a table key over one or two columns
    body += ", PRIMARY KEY (" + Quote(m.Columns[0].Name);
    if (m.Columns.size() > 1 && P.Coin()) body += ", " + Quote(m.Columns.back().Name);
    body += P.Pick(3) == 0 ? ") ON CONFLICT REPLACE" : ")";
    key = true;
  }
  if (m.Columns.size() > 1 && P.Pick(5) == 0)
    body += ", UNIQUE (" + Quote(m.Columns[0].Name) + ", " + Quote(m.Columns[1].Name) + ")" +
            (P.Coin() ? " ON CONFLICT REPLACE" : "");
  std::string sql = "CREATE TABLE p(id INTEGER PRIMARY KEY, v); INSERT INTO p VALUES (1, 'one'), (2, 'two');"
                    "CREATE TABLE log(n, what);";
  sql += "CREATE TABLE " + Quote(m.Table) + "(" + body + ")";
  if (key && P.Pick(4) == 0) {
    sql += " WITHOUT ROWID";
    m.WithoutRowid = true;
  }
  sql += ";";
  const std::string table = Quote(m.Table);
  const std::string first = Quote(m.Columns[0].Name);
  switch (P.Pick(8)) {
    case 0:
      sql += "CREATE TRIGGER tr AFTER INSERT ON " + table + " BEGIN INSERT INTO log VALUES (new." + first + ", 'in'); END;";
      break;
    case 1:
      sql += "CREATE TRIGGER tr BEFORE INSERT ON " + table +
             " WHEN (SELECT count(*) FROM log) > 2 BEGIN SELECT RAISE(ABORT, 'full'); END;"
             "CREATE TRIGGER tr2 AFTER INSERT ON " + table + " BEGIN INSERT INTO log VALUES (1, 'x'); END;";
      break;
    case 2:
      sql += "CREATE TRIGGER tr BEFORE INSERT ON " + table + " BEGIN SELECT RAISE(ABORT, 'no rows here'); END;";
      break;
    case 3:
      sql += "CREATE TRIGGER tr BEFORE INSERT ON " + table + " WHEN new." + first +
             " LIKE '%3%' BEGIN SELECT RAISE(IGNORE); END;";
      break;
    default:
      break;
  }
  switch (P.Pick(5)) {
    case 0:
      sql += "CREATE INDEX ix ON " + table + "(" + Quote(m.Columns.back().Name) + ");";
      break;
    case 1:
      sql += "CREATE UNIQUE INDEX ix ON " + table + "(" + first + (P.Coin() ? " COLLATE NOCASE" : "") + ");";
      break;
    case 2:
      sql += "CREATE VIEW vw AS SELECT * FROM " + table + ";";
      break;
    default:
      break;
  }
  m.Sql = sql;
  return m;
}

// A row of SQLite's answer, each value as its type and bytes.
using Row = std::vector<std::string>;

struct Answer {
  bool Ok = false;
  std::vector<Row> Rows;
  std::vector<std::vector<int>> Types;  // SQLite's type of each value
};

Answer Query(sqlite3* C, const std::string& Sql) {
  Answer a;
  sqlite3_stmt* s = nullptr;
  if (lumbra::sqlite3_prepare_v2(C, Sql.c_str(), -1, &s, nullptr) != SQLITE_OK || !s) {
    lumbra::sqlite3_finalize(s);
    return a;
  }
  int rc;
  while ((rc = lumbra::sqlite3_step(s)) == SQLITE_ROW) {
    Row r;
    std::vector<int> types;
    for (int c = 0; c < lumbra::sqlite3_column_count(s); ++c) {
      const int type = lumbra::sqlite3_column_type(s, c);
      const auto* b = type == SQLITE_BLOB ? static_cast<const char*>(lumbra::sqlite3_column_blob(s, c))
                                          : reinterpret_cast<const char*>(lumbra::sqlite3_column_text(s, c));
      r.push_back(std::to_string(type) + ":" + (b ? std::string(b, static_cast<std::size_t>(lumbra::sqlite3_column_bytes(s, c))) : ""));
      types.push_back(type);
    }
    a.Rows.push_back(std::move(r));
    a.Types.push_back(std::move(types));
  }
  a.Ok = rc == SQLITE_DONE;
  lumbra::sqlite3_finalize(s);
  return a;
}

std::string Shown(const Row& R) {
  std::string s;
  for (const std::string& v : R) {
    for (const char c : v) {
      if (static_cast<unsigned char>(c) >= 32) {
        s += c;
      } else {
        char b[8];
        std::snprintf(b, sizeof b, "\\x%02x", static_cast<unsigned char>(c));
        s += b;
      }
    }
    s += " | ";
  }
  return s;
}

struct Place {
  std::string Dir, File;
  TLumbraDatabase* Loader = nullptr;  // keeps the SQLite library loaded

  Place() {
    char dir[] = "/tmp/lumbra_runfuzzXXXXXX";
    if (!mkdtemp(dir)) __builtin_trap();
    Dir = dir;
    File = Dir + "/other.db";
    Loader = new TLumbraDatabase;
    Loader->GetEngine().OpenDatabase(Dir + "/loader.db", "");
  }
  void Clear() const {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::remove((File + suffix).c_str());
  }
};

Place& ThePlace() {
  static Place* place = [] {
    auto* p = new Place;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ThePlace().Dir, ec);
    });
    return p;
  }();
  return *place;
}

class QuietView : public TAddRecordsView {
 public:
  void SetProgressMax(std::int32_t) override {}
  void SetProgressPosition(std::int32_t) override {}
  void SetElapsedText(const std::string&) override {}
  void ProcessMessages() override {}
  void ShowError(const std::exception& E) override {
    ++Shown;
    Message = E.what();
  }
  int Shown = 0;
  std::string Message;
};

// The row number i a value of row i holds, as the run writes it for Kind;
// -1 when the value does not tell (dates, booleans, a text cut short).
long RowNumberOf(TFieldWriterKind Kind, int Type, const std::string& Value) {
  const std::string v = Value.substr(Value.find(':') + 1);
  switch (Kind) {
    case fwSmallint:
    case fwWord:
    case fwInteger:
      return Type == SQLITE_INTEGER ? std::strtol(v.c_str(), nullptr, 10) : -2;
    case fwFloat:
      if (Type != SQLITE_FLOAT && Type != SQLITE_INTEGER) return -2;
      return static_cast<long>(std::strtod(v.c_str(), nullptr));
    case fwString:
    case fwFixedChar:
    case fwWideString: {
      if (Type != SQLITE_TEXT) return -2;
      // c " " s " " Label " " s: the character is one code point.
      std::size_t at = 1;
      while (at < v.size() && (static_cast<unsigned char>(v[at]) & 0xC0) == 0x80) ++at;
      const std::string rest = v.substr(std::min(at, v.size()));
      const std::string label(TextLabel(Kind));
      if (rest.size() < 2 || rest[0] != ' ') return -1;
      const long i = std::strtol(rest.c_str() + 1, nullptr, 10);
      if (rest != " " + std::to_string(i) + " " + label + " " + std::to_string(i)) return -1;
      return i;
    }
    default:
      return -1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  Place& place = ThePlace();
  Picker p(Data, Size);
  Made m = MakeSchema(p);
  Schema = m.Sql;

  // The file, as another program writes it.
  place.Clear();
  sqlite3* c = nullptr;
  if (lumbra::sqlite3_open(place.File.c_str(), &c) != SQLITE_OK) __builtin_trap();
  if (lumbra::sqlite3_exec(c, m.Sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    lumbra::sqlite3_close(c);
    return 0;  // SQLite refuses the schema
  }
  std::string columns, rowKey;
  for (const Column& col : m.Columns)
    if (!col.Generated) columns += (columns.empty() ? "" : ", ") + Quote(col.Name);
  const int existing = p.Pick(4);
  for (int r = 0; r < existing; ++r) {
    std::string values;
    for (const Column& col : m.Columns)
      if (!col.Generated) values += std::string(values.empty() ? "" : ", ") + p.Of(kValues);
    const std::string insert = "INSERT INTO " + Quote(m.Table) + "(" + columns + ") VALUES (" + values + ");";
    if (lumbra::sqlite3_exec(c, insert.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) Schema += insert;
  }
  // The rowid belongs to a row: it is compared too, under a name no column takes.
  if (!m.WithoutRowid)
    for (const char* name : {"rowid", "oid", "_rowid_"})
      if (std::none_of(m.Columns.begin(), m.Columns.end(), [&](const Column& col) { return col.Name == name; })) {
        rowKey = std::string(name) + " AS \"__key\", ";
        break;
      }
  const std::string select = "SELECT " + rowKey + "* FROM " + Quote(m.Table);
  const Answer before = Query(c, select);
  // SQLite's own check, when it passes on the file as made (a key declared
  // twice in a table without rowid can fail it from the start).
  const Answer checkBefore = Query(c, "PRAGMA integrity_check");
  const bool soundBefore = checkBefore.Rows.size() == 1 && checkBefore.Rows[0][0] == "3:ok";
  if (!before.Ok) Finding("the rows cannot be read before the run");
  // The column that is the rowid (INTEGER PRIMARY KEY) is SQLite's to fill.
  std::string rowidColumn;
  if (!m.WithoutRowid) {
    const Answer info = Query(c, "PRAGMA table_info(" + Quote(m.Table) + ")");
    int keys = 0;
    for (const Row& r : info.Rows)
      if (r[5] != "1:0") {
        ++keys;
        std::string type = r[2].substr(2);
        for (char& ch : type) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (type == "INTEGER") rowidColumn = r[1].substr(2);
      }
    if (keys != 1) rowidColumn.clear();
  }

  // The run, with the options the bytes choose.
  TAddRecordsSettings settings;
  settings.TableName = m.Table;
  settings.RecordsCount = 1 + p.Pick(20);
  settings.Synchronous = static_cast<TLumbraSynchronous>(p.Pick(3));
  const int journal = p.Pick(8);
  if (journal < 5) settings.JournalMode = static_cast<TLumbraJournalMode>(journal == 4 ? jmWal : journal);
  settings.EmptyTable = p.Pick(3) == 0;
  settings.UseTransaction = p.Coin();
  settings.BatchSize = p.Pick(3) == 0 ? 1 + p.Pick(4) : 0;
  const bool foreignKeys = p.Coin();
  lumbra::sqlite3_close(c);

  QuietView view;
  TAddRecordsResult result;
  std::map<std::string, TFieldWriterKind> kinds;  // of the columns the run writes, by name
  {
    TLumbraDatabase db;
    TLumbraDataset ds;
    db.SetName("Db");
    ds.SetName("Dataset");
    ApplyDbDesignSettings(db);
    ApplyDatasetDesignSettings(ds, db);
    db.Options().SetForeignKeys(foreignKeys);
    db.SetFDatabase(place.File);
    db.Open();
    if (!db.Connected()) Finding("the file does not open: " + db.DatabaseError().LastErrorMsg());
    const std::vector<std::string> names = RunnableTableNames(db);
    if (std::find(names.begin(), names.end(), m.Table) == names.end()) Finding("the table is not offered for a run");
    ds.SetFDatasetName(m.Table);
    TAddRecordsRun run(db, ds, view);
    run.SetSeed(Size);
    try {
      result = run.Execute(settings);
    } catch (const std::exception& e) {
      Finding(std::string("the run raised ") + e.what());
    }
    if (ds.Active())
      for (int f = 0; f < ds.FieldCount(); ++f) {
        const platform::TField* field = ds.Fields()[f];
        if (!field->ReadOnly()) kinds[field->FieldName()] = FieldWriterKind(field->DataType());
      }
    if (db.GetEngine().Transaction().Level() != 0) Finding("a transaction is still counted after the run");
    if (Verbose())
      std::fprintf(stderr, "%s\n  -> N %d, %s%s%s, journal %d, fk %d: %s, %d added%s\n", Schema.c_str(),
                   settings.RecordsCount, settings.UseTransaction ? "one transaction" : "row by row",
                   settings.BatchSize ? ", batches" : "", settings.EmptyTable ? ", emptied first" : "", journal,
                   foreignKeys, result.Failed ? ErrorText(result).c_str() : "ok", result.RowsAdded,
                   result.Emptied ? ", emptied" : "");
    ds.Close();
    db.Close();
  }

  // What the run reports.
  if (!result.Started) Finding("the run did not start");
  if (result.Failed && (result.ErrorMessage.empty() || view.Message.empty()))
    Finding("a failure without a message");
  if (result.Failed != (view.Shown == 1)) Finding("the error shown does not match the result");
  if (!result.Failed && result.RowsAdded != settings.RecordsCount)
    Finding("a run without failure added " + std::to_string(result.RowsAdded) + " of " +
            std::to_string(settings.RecordsCount) + " rows");
  if (result.RowsAdded < 0 || result.RowsAdded > settings.RecordsCount) Finding("a count out of range");
  if (result.Emptied && !settings.EmptyTable) Finding("emptied unasked");

  // What SQLite holds.
  if (lumbra::sqlite3_open(place.File.c_str(), &c) != SQLITE_OK) __builtin_trap();
  const Answer after = Query(c, select);
  const Answer check = Query(c, "PRAGMA integrity_check");
  lumbra::sqlite3_close(c);
  if (!after.Ok) Finding("the rows cannot be read after the run");
  if (soundBefore && (check.Rows.size() != 1 || check.Rows[0][0] != "3:ok")) Finding("integrity check: " + Shown(check.Rows.at(0)));
  // The rows there before: all of them still there unchanged, or none when
  // the table was emptied; the others are the run's.
  std::vector<Row> rest = after.Rows;
  std::vector<std::vector<int>> restTypes = after.Types;
  if (!result.Emptied) {
    for (const Row& row : before.Rows) {
      const auto at = std::find(rest.begin(), rest.end(), row);
      if (at == rest.end())
        Finding("a row there before is gone or changed: " + Shown(row) +
                (settings.EmptyTable ? " (the run says the table was not emptied)" : ""));
      restTypes.erase(restTypes.begin() + (at - rest.begin()));
      rest.erase(at);
    }
  }
  if (static_cast<int>(rest.size()) != result.RowsAdded)
    Finding(std::to_string(rest.size()) + " new rows in the file, the run says " + std::to_string(result.RowsAdded) +
            (result.Failed ? " (failed: " + ErrorText(result) + ")" : ""));
  // Each new row whole: every value the run writes tells the same row
  // number, and the numbers are 1 to RowsAdded.
  const std::size_t offset = rowKey.empty() ? 0 : 1;
  std::vector<long> numbers;
  for (std::size_t r = 0; r < rest.size(); ++r) {
    long number = -1;
    for (std::size_t k = 0; k < m.Columns.size(); ++k) {
      const auto kind = kinds.find(m.Columns[k].Name);
      if (kind == kinds.end() || kind->second == fwNone || m.Columns[k].Name == rowidColumn) continue;
      const long i = RowNumberOf(kind->second, restTypes[r][k + offset], rest[r][k + offset]);
      if (i == -2 && restTypes[r][k + offset] == SQLITE_NULL)
        Finding("a new row misses the value of " + m.Columns[k].Name + ": " + Shown(rest[r]));
      if (i < 0) continue;
      if (number >= 0 && i != number) Finding("a new row mixes rows " + std::to_string(number) + " and " + std::to_string(i) + ": " + Shown(rest[r]));
      number = i;
    }
    if (number >= 0) numbers.push_back(number);
  }
  if (numbers.size() == rest.size()) {
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t k = 0; k < numbers.size(); ++k)
      if (numbers[k] != static_cast<long>(k) + 1)
        Finding("the new rows are not rows 1 to " + std::to_string(numbers.size()) + " of the run");
  }
  return 0;
}
