// select_fuzz.cpp — libFuzzer target: SELECT statements built from the input
// bytes (joins, aliases, views, sub-selects, WITH, DISTINCT, grouping,
// compounds, ordering and limits, comments and odd spacing) over a file made
// the way other programs make theirs, in UTF-8 or UTF-16 (ordinary declared
// types, untyped columns, values of another type than the column's, odd
// names, a table
// without rowid, a table whose columns take the rowid's names, date and
// boolean columns holding what other programs put there). Each one is
// opened through a dataset and compared with SQLite's own answer on the same
// connection: the same columns, the same number of rows, the same values in
// every row, in the same order when the statement orders every column. A
// statement SQLite refuses must be refused by the dataset too. Run by
// scripts/fuzz; LUMBRA_SELECT_FUZZ_VERBOSE=1 prints each statement and what
// became of it, LUMBRA_SELECT_FUZZ_SQL=text tries that statement instead.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "LumbraApi_v3.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/dataset/LumbraRecordset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "platform/Exceptions.h"
#include "platform/MemoryStream.h"
#include "platform/Utf.h"
#include "platform/db/FieldClasses.h"

using namespace lumbra;

namespace {

bool Verbose() {
  static const bool v = std::getenv("LUMBRA_SELECT_FUZZ_VERBOSE") != nullptr;
  return v;
}

[[noreturn]] void Finding(const std::string& Sql, const std::string& What) {
  std::string shown;  // bytes below 32 escaped, so that a zero byte does not end the report
  for (const char c : What) {
    if (static_cast<unsigned char>(c) >= 32 || c == '\n') {
      shown += c;
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", static_cast<unsigned char>(c));
      shown += b;
    }
  }
  std::fprintf(stderr, "select_fuzz finding\n  statement: %s\n  %s\n", Sql.c_str(), shown.c_str());
  __builtin_trap();
}

// The file: what a user of the sqlite3 shell makes.
const char* kFixture =
    "CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, b REAL, c INT, d, \"e x\" NUMERIC, f BLOB, g VARCHAR(8));"
    "INSERT INTO t VALUES (1, 'alpha', 1.5, 10, 'x', 1, x'00ff', 'g1');"
    "INSERT INTO t VALUES (2, 'beta', -2, 20, 7, '12abc', NULL, NULL);"
    "INSERT INTO t VALUES (3, NULL, NULL, NULL, NULL, NULL, NULL, 'g3');"
    "INSERT INTO t VALUES (4, '', 0, 0, '', 2.5, x'', '');"
    "INSERT INTO t VALUES (5, 'zoë', 1e300, 9223372036854775807, x'41', ' 7 ', 'text', 'longer than eight');"
    "INSERT INTO t VALUES (6, 'alpha', 3, '13', 2.25, 'abc', x'0102', 'g1');"
    "INSERT INTO t VALUES (7, '42', '1.5', 'x7', -1, -9223372036854775808, 5, 'g7');"
    "INSERT INTO t VALUES (8, 'a''b', 4.0, -3, 'alpha', '0x10', NULL, 'g''8');"
    "CREATE TABLE u(k TEXT PRIMARY KEY, v INT) WITHOUT ROWID;"
    "INSERT INTO u VALUES ('alpha', 1), ('beta', 2), ('x', NULL), ('', 8);"
    "CREATE TABLE \"odd \"\"t\"\"\"(id INTEGER PRIMARY KEY, \"x y\" TEXT, \"Ünï\" REAL);"
    "INSERT INTO \"odd \"\"t\"\"\" VALUES (1, 'one', 1.25), (2, NULL, 2), (4, 'four', NULL);"
    "CREATE TABLE r(rowid TEXT, oid INT, v);"
    "INSERT INTO r VALUES ('r1', 1, 'a'), ('r2', 2, NULL), (NULL, NULL, 3);"
    "CREATE TABLE d(id INTEGER PRIMARY KEY, h DATETIME, k BOOLEAN, dd DATE, note TEXT);"
    "INSERT INTO d VALUES (1, '2024-01-05 10:00:00', 1, '2024-02-29', 'a'), (2, 'tomorrow', 'yes', 'soon', NULL),"
    " (3, 45000.5, 0, 45000, 'c'), (4, NULL, NULL, NULL, 'd'), (5, '2024-01-05T10:00:00.123', 'abc', '1999-12-31',"
    " '');"
    "CREATE VIEW w AS SELECT id, a, c FROM t WHERE id > 2;";

// A source of the FROM clause and the expressions that may be taken from it.
struct Source {
  const char* Text;  // as written in FROM
  const char* Ref;   // how its columns are qualified
  std::vector<const char*> Columns;
  bool HasRowid;
};

const std::vector<Source> kSources = {
    {"t", "t", {"id", "a", "b", "c", "d", "\"e x\"", "f", "g"}, true},
    {"t AS t2", "t2", {"id", "a", "b", "c", "d", "\"e x\"", "g"}, true},
    {"u", "u", {"k", "v"}, false},
    {"\"odd \"\"t\"\"\" o", "o", {"id", "\"x y\"", "\"Ünï\""}, true},
    {"w", "w", {"id", "a", "c"}, false},
    {"(SELECT id, a, c FROM t WHERE c IS NOT NULL) AS s", "s", {"id", "a", "c"}, false},
    {"r", "r", {"rowid", "oid", "v"}, true},
    {"cte", "cte", {"n", "m"}, false},
    {"d", "d", {"id", "h", "k", "dd", "note"}, true},
};

const char* kConditions[] = {
    "%1 IS NOT NULL",
    "%1 > 1",
    "%1 = 'alpha'",
    "%1 IN (1, 2, 'x')",
    "%1 LIKE '%a%'",
    "NOT (%1 < 3)",
    "%1 BETWEEN 0 AND 10",
    "%1 = %2",
    "coalesce(%1, 0) <> 0",
    "%1 IN (SELECT v FROM u)",
    "1",
    "0",
};

const char* kExpressions[] = {
    "%1",
    "%1",
    "%1 || 'z'",
    "%1 + 1",
    "typeof(%1)",
    "count(*)",
    "max(%1)",
    "coalesce(%1, 'n')",
    "CAST(%1 AS TEXT)",
    "CAST(%1 AS REAL)",
    "'lit'",
    "NULL",
    "1.5",
    "-7",
    "length(%1)",
    "%1 AS \"an alias\"",
    "%1 AS id",
    "(SELECT count(*) FROM u)",
    "abs(%1)",
    "%1 * 2.5",
    "upper(%1)",
    "x'00ab'",
    "%1 = %2",
    "group_concat(%1)",
};

class Picker {
 public:
  Picker(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}
  int Pick(int Count) { return FAt < FSize ? FData[FAt++] % Count : 0; }
  bool Coin() { return Pick(2) == 1; }

 private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FAt = 0;
};

std::string Replace(std::string Text, const std::string& A, const std::string& B) {
  for (const auto& [from, to] : {std::pair{std::string("%1"), A}, std::pair{std::string("%2"), B}})
    for (std::size_t at = Text.find(from); at != std::string::npos; at = Text.find(from, at + to.size()))
      Text.replace(at, from.size(), to);
  return Text;
}

// Space between tokens: a blank, a newline, a comment.
std::string Gap(Picker& P) {
  switch (P.Pick(8)) {
    case 0:
      return "\n ";
    case 1:
      return " /* a, b FROM x */ ";
    case 2:
      return "\t";
    default:
      return " ";
  }
}

std::string Keyword(Picker& P, std::string Word) {
  if (P.Pick(4) == 0)
    for (char& c : Word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Word;
}

// One SELECT core. Sources taken are appended to Taken.
std::string Core(Picker& P, std::vector<const Source*>& Taken, bool AllowCte) {
  const int sourceCount = 1 + P.Pick(3) / 2;  // mostly one, sometimes two
  std::string from;
  for (int i = 0; i < sourceCount; ++i) {
    const Source* s = &kSources[static_cast<std::size_t>(P.Pick(static_cast<int>(kSources.size())))];
    if (!AllowCte && std::string(s->Ref) == "cte") s = &kSources[0];
    for (const Source* t : Taken)
      if (std::string(t->Ref) == s->Ref) s = std::string(s->Ref) == "t" ? &kSources[1] : &kSources[0];
    if (i > 0) {
      const std::string& prev = Taken.back()->Columns[0];
      switch (P.Pick(4)) {
        case 0:
          from += "," + Gap(P);
          from += s->Text;
          break;
        case 1:
          from += " " + Keyword(P, "JOIN") + " " + s->Text + " ON " + s->Ref + "." + s->Columns[0] + " = " +
                  Taken.back()->Ref + "." + prev;
          break;
        case 2:
          from += " " + Keyword(P, "LEFT JOIN") + " " + s->Text + " ON " + s->Ref + "." + s->Columns[0] + " = " +
                  Taken.back()->Ref + "." + prev;
          break;
        default:
          from += " CROSS JOIN " + std::string(s->Text);
          break;
      }
    } else {
      from = s->Text;
    }
    Taken.push_back(s);
  }
  auto column = [&](const Source* s) {
    const std::string c = s->Columns[static_cast<std::size_t>(P.Pick(static_cast<int>(s->Columns.size())))];
    return Taken.size() > 1 || P.Pick(3) == 0 ? std::string(s->Ref) + "." + c : c;
  };
  auto anySource = [&] { return Taken[static_cast<std::size_t>(P.Pick(static_cast<int>(Taken.size())))]; };

  std::string result;
  switch (P.Pick(6)) {
    case 0:
      result = "*";
      break;
    case 1:
      result = std::string(anySource()->Ref) + ".*";
      break;
    default: {
      const int n = 1 + P.Pick(4);
      for (int i = 0; i < n; ++i) {
        if (i > 0) result += "," + Gap(P);
        const char* e = kExpressions[P.Pick(static_cast<int>(std::size(kExpressions)))];
        result += Replace(e, column(anySource()), column(anySource()));
      }
      if (P.Pick(5) == 0) {
        const Source* s = anySource();
        if (s->HasRowid) result += ", " + std::string(s->Ref) + "." + (P.Coin() ? "rowid" : "_rowid_");
      }
    }
  }
  std::string sql = Keyword(P, "SELECT") + Gap(P);
  if (P.Pick(5) == 0) sql += Keyword(P, "DISTINCT") + " ";
  sql += result + Gap(P) + Keyword(P, "FROM") + " " + from;
  if (P.Pick(3) == 0) {
    sql += " " + Keyword(P, "WHERE") + " " +
           Replace(kConditions[P.Pick(static_cast<int>(std::size(kConditions)))], column(anySource()),
                   column(anySource()));
  }
  if (P.Pick(6) == 0) {
    sql += " GROUP BY " + column(anySource());
    if (P.Coin()) sql += " HAVING count(*) >= 1";
  }
  return sql;
}

// A whole statement, without its ORDER BY.
std::string Statement(Picker& P) {
  std::string sql;
  const bool cte = P.Pick(5) == 0;
  if (cte) sql = Keyword(P, "WITH") + " cte(n, m) AS (SELECT id, a FROM t WHERE id < 6)" + Gap(P);
  std::vector<const Source*> taken;
  if (P.Pick(12) == 0) return sql + "VALUES (1, 'a'), (2, NULL)";
  sql += Core(P, taken, cte);
  if (P.Pick(6) == 0) {
    static const char* ops[] = {" UNION ", " UNION ALL ", " INTERSECT ", " EXCEPT "};
    std::vector<const Source*> other;
    sql += ops[P.Pick(4)] + Core(P, other, cte);
  }
  return sql;
}

// SQLite's answer for one value.
struct Cell {
  int Type = SQLITE_NULL;
  std::int64_t I = 0;
  double D = 0;
  std::string Bytes;    // the blob's bytes, or the text in UTF-8
  std::string Text8;    // SQLite's text of the value (of a blob: its bytes)
  std::u16string Text;  // the text in UTF-16
};

struct Fixture {
  std::string Dir, File;
  TLumbraDatabase Db;
  TLumbraDataset Ds;
  bool FUtf16;  // the file's texts in UTF-16, as the library makes its own files
  sqlite3_stmt* NumInsert = nullptr;
  sqlite3_stmt* NumRead = nullptr;

  explicit Fixture(bool Utf16) : FUtf16(Utf16) {
    char dir[] = "/tmp/lumbra_selectfuzzXXXXXX";
    if (!mkdtemp(dir)) __builtin_trap();
    Dir = dir;
    File = Dir + "/other.db";
    Db.SetName("Db");
    Ds.SetName("Ds");
    Ds.SetFDatabase(&Db);
    Make();
    Db.SetFDatabase(File);
    Db.Open();
    if (!Db.Connected()) __builtin_trap();
    Prepare();
  }
  void Prepare() {
    sqlite3* c = Connection();
    lumbra::sqlite3_exec(c, "CREATE TEMP TABLE num(n NUMERIC)", nullptr, nullptr, nullptr);
    lumbra::sqlite3_prepare_v2(c, "INSERT INTO temp.num VALUES (?1)", -1, &NumInsert, nullptr);
    lumbra::sqlite3_prepare_v2(c, "SELECT typeof(n) <> 'text', CAST(?1 AS INTEGER), CAST(?1 AS REAL) FROM temp.num", -1,
                               &NumRead, nullptr);
  }
  sqlite3* Connection() { return Db.GetEngine().ConnectionHandle(); }

  // The file as the sqlite3 shell makes it: straight through SQLite, in
  // SQLite's default encoding (the library's own files are UTF-16).
  // Made once; later copies of it are byte for byte the same file.
  void Make() {
    const std::string pristine = Dir + "/pristine.db";
    if (!std::filesystem::exists(pristine)) {
      TLumbraDatabase loader;  // loads SQLite's entry points
      loader.GetEngine().OpenDatabase(Dir + "/loader.db", "");
      sqlite3* c = nullptr;
      if (lumbra::sqlite3_open(pristine.c_str(), &c) != SQLITE_OK ||
          (FUtf16 && lumbra::sqlite3_exec(c, "PRAGMA encoding = 'UTF-16le'", nullptr, nullptr, nullptr) != SQLITE_OK) ||
          lumbra::sqlite3_exec(c, kFixture, nullptr, nullptr, nullptr) != SQLITE_OK)
        __builtin_trap();
      lumbra::sqlite3_close(c);
      loader.GetEngine().CloseDatabase();
    }
    std::filesystem::copy_file(pristine, File, std::filesystem::copy_options::overwrite_existing);
  }

  // Every stored row of every table, keyed by table and rowid (or primary
  // key), each value as its storage class and its text.
  std::vector<std::pair<std::string, std::vector<std::string>>> Snapshot() {
    static const char* tables[][2] = {{"t", "SELECT _rowid_, * FROM t"},
                                      {"u", "SELECT k, * FROM u"},
                                      {"odd", "SELECT _rowid_, * FROM \"odd \"\"t\"\"\""},
                                      {"r", "SELECT _rowid_, * FROM r"},
                                      {"d", "SELECT _rowid_, * FROM d"}};
    std::vector<std::pair<std::string, std::vector<std::string>>> all;
    for (const auto& t : tables) {
      sqlite3_stmt* s = nullptr;
      if (lumbra::sqlite3_prepare_v2(Connection(), t[1], -1, &s, nullptr) != SQLITE_OK) __builtin_trap();
      while (lumbra::sqlite3_step(s) == SQLITE_ROW) {
        std::vector<std::string> values;
        for (int c = 1; c < lumbra::sqlite3_column_count(s); ++c) {
          const int type = lumbra::sqlite3_column_type(s, c);
          const auto* b = type == SQLITE_BLOB ? static_cast<const char*>(lumbra::sqlite3_column_blob(s, c))
                                              : reinterpret_cast<const char*>(lumbra::sqlite3_column_text(s, c));
          values.push_back(std::to_string(type) + ":" +
                           (b ? std::string(b, static_cast<std::size_t>(lumbra::sqlite3_column_bytes(s, c))) : ""));
        }
        const auto* key = reinterpret_cast<const char*>(lumbra::sqlite3_column_text(s, 0));
        all.emplace_back(std::string(t[0]) + ":" + (key ? key : "null"), std::move(values));
      }
      lumbra::sqlite3_finalize(s);
    }
    return all;
  }

  // Back to the file as it was made.
  void Restore() {
    Ds.Close();
    lumbra::sqlite3_finalize(NumInsert);
    lumbra::sqlite3_finalize(NumRead);
    NumInsert = NumRead = nullptr;
    Db.Close();
    Make();
    Db.Open();
    if (!Db.Connected()) __builtin_trap();
    Prepare();
  }

  // Whether SQLite's numeric affinity takes Bytes for a number, and what
  // CAST makes of it.
  bool AsNumber(const std::string& Bytes, std::int64_t& I, double& D) {
    lumbra::sqlite3_exec(Connection(), "DELETE FROM temp.num", nullptr, nullptr, nullptr);
    lumbra::sqlite3_bind_text(NumInsert, 1, Bytes.data(), static_cast<int>(Bytes.size()), SQLITE_TRANSIENT);
    lumbra::sqlite3_step(NumInsert);
    lumbra::sqlite3_reset(NumInsert);
    lumbra::sqlite3_bind_text(NumRead, 1, Bytes.data(), static_cast<int>(Bytes.size()), SQLITE_TRANSIENT);
    lumbra::sqlite3_step(NumRead);
    const bool number = lumbra::sqlite3_column_int(NumRead, 0) != 0;
    I = lumbra::sqlite3_column_int64(NumRead, 1);
    D = lumbra::sqlite3_column_double(NumRead, 2);
    lumbra::sqlite3_reset(NumRead);
    return number;
  }

  // SQLite's rows for Sql; false when SQLite refuses it.
  bool Reference(const std::string& Sql, int& Columns, std::vector<std::vector<Cell>>& Rows, std::string& Error) {
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    if (lumbra::sqlite3_prepare_v2(Connection(), Sql.c_str(), -1, &s, &tail) != SQLITE_OK || !s) {
      Error = lumbra::sqlite3_errmsg(Connection());
      lumbra::sqlite3_finalize(s);
      return false;
    }
    Columns = lumbra::sqlite3_column_count(s);
    int rc;
    while ((rc = lumbra::sqlite3_step(s)) == SQLITE_ROW) {
      std::vector<Cell> row;
      for (int c = 0; c < Columns; ++c) {
        Cell cell;
        cell.Type = lumbra::sqlite3_column_type(s, c);
        cell.I = lumbra::sqlite3_column_int64(s, c);
        cell.D = lumbra::sqlite3_column_double(s, c);
        if (cell.Type == SQLITE_BLOB) {
          const void* b = lumbra::sqlite3_column_blob(s, c);
          cell.Bytes.assign(static_cast<const char*>(b), static_cast<std::size_t>(lumbra::sqlite3_column_bytes(s, c)));
        } else if (cell.Type != SQLITE_NULL) {
          const auto* t = reinterpret_cast<const char*>(lumbra::sqlite3_column_text(s, c));
          cell.Bytes.assign(t, static_cast<std::size_t>(lumbra::sqlite3_column_bytes(s, c)));
        }
        if (cell.Type != SQLITE_NULL) {
          const auto* t8 = reinterpret_cast<const char*>(lumbra::sqlite3_column_text(s, c));
          cell.Text8.assign(t8, static_cast<std::size_t>(lumbra::sqlite3_column_bytes(s, c)));
          const auto* t16 = static_cast<const char16_t*>(lumbra::sqlite3_column_text16(s, c));
          cell.Text.assign(t16, static_cast<std::size_t>(lumbra::sqlite3_column_bytes16(s, c)) / 2);
        }
        row.push_back(std::move(cell));
      }
      Rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) Error = lumbra::sqlite3_errmsg(Connection());
    lumbra::sqlite3_finalize(s);
    return rc == SQLITE_DONE;
  }

  // What the field must show for SQLite's value, and what it shows, as texts
  // to compare.
  std::string Expected(platform::TField& F, const Cell& C) {
    if (C.Type == SQLITE_NULL) return "null";
    switch (F.DataType()) {
      case ftLargeint:
      case ftAutoInc:
      case ftInteger:
      case ftSmallint:
      case ftWord: {
        std::int64_t i = C.I;
        double d = 0;
        if ((C.Type == SQLITE_TEXT || C.Type == SQLITE_BLOB) && !AsNumber(C.Bytes, i, d)) return "null";
        return "i" + std::to_string(i);
      }
      case ftFloat: {
        double d = C.D;
        std::int64_t i = 0;
        if ((C.Type == SQLITE_TEXT || C.Type == SQLITE_BLOB) && !AsNumber(C.Bytes, i, d)) return "null";
        char b[40];
        std::snprintf(b, sizeof b, "f%.17g", d);
        return b;
      }
      case ftWideString:
        return "w" + platform::Utf16ToUtf8(C.Text);
      case ftString:
        return "s" + C.Text8;
      case ftBlob:
      case ftMemo:
      case ftGraphic:
      case ftBytes:
      case ftVarBytes:
        if (C.Bytes.empty()) return "null";  // an empty blob reads as null
        return "b" + C.Bytes;
      default:
        return "?";  // a type this comparison does not judge
    }
  }
  std::string Shown(platform::TField& F) {
    if (F.IsNull()) return "null";
    switch (F.DataType()) {
      case ftLargeint:
      case ftAutoInc:
      case ftInteger:
      case ftSmallint:
      case ftWord:
        return "i" + std::to_string(F.AsLargeInt());
      case ftFloat: {
        char b[40];
        std::snprintf(b, sizeof b, "f%.17g", F.AsFloat());
        return b;
      }
      case ftWideString:
        return "w" + platform::Utf16ToUtf8(F.AsWideString());
      case ftString:
        return "s" + F.AsString();
      case ftBlob:
      case ftMemo:
      case ftGraphic:
      case ftBytes:
      case ftVarBytes: {
        const platform::TMemoryStream* stream =
            Ds.Recordset().GetMemoryStream(Ds.Recordset().Records(Ds.RecNo() - 1), F.Tag());
        if (!stream) return "null";
        const std::vector<std::uint8_t> bytes = stream->Bytes();
        return "b" + std::string(bytes.begin(), bytes.end());
      }
      default:
        return "?";
    }
  }
};

// An edit through a writable dataset changes exactly one value of the row
// shown, in the file, and nothing else; a delete removes the record's row
// of each table it comes from and nothing else. The file is made again
// afterwards.
std::string Row(const std::vector<std::string>& Values);

// Sets F to a value of its type; returns the value's text as SQLite keeps
// it in the file.
std::string SetNewValue(platform::TField& F) {
  switch (F.DataType()) {
    case ftString:
    case ftWideString:
      F.SetAsString("new'v");
      return "new'v";
    case ftFloat:
      F.SetAsFloat(0.375);
      return "0.375";
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftLargeint:
      F.SetAsLargeInt(4242);
      return "4242";
    default:
      F.SetAsBytes({0, 1, 'n'});
      return std::string("\0\1n", 3);
  }
}

void WriteThrough(Fixture& Fx, Picker& P, const std::string& Sql) {
  TLumbraDataset& ds = Fx.Ds;
  ds.First();
  ds.MoveBy(P.Pick(ds.RecordCount()));
  std::vector<platform::TField*> editable;
  for (int c = 0; c < ds.FieldCount(); ++c) {
    platform::TField* f = ds.Fields()[c];
    if (!f->ReadOnly() && Fx.Expected(*f, Cell()) != "?") editable.push_back(f);
  }
  const auto before = Fx.Snapshot();
  const int kind = P.Pick(4);
  const bool remove = kind == 0, insert = kind == 1;
  std::vector<std::string> inserted;  // the texts of the values an insert sets
  std::string what;
  std::string newText;  // the text of the value written, as SQLite keeps it
  std::string oldShown;
  platform::TField* editedField = nullptr;
  try {
    if (remove) {
      what = "delete of record " + std::to_string(ds.RecNo());
      ds.Delete();
      if (ds.WriteMode() == wmPostponed) ds.ApplyChanges();
    } else if (insert) {
      what = "insert of a record with";
      ds.Append();
      for (platform::TField* f : editable)
        if (P.Coin()) {
          inserted.push_back(SetNewValue(*f));
          what += " " + f->FieldName() + " = " + Fx.Shown(*f);
        }
      ds.Post();
      if (ds.WriteMode() == wmPostponed) ds.ApplyChanges();
    } else {
      if (editable.empty()) return;
      platform::TField& f = *editable[static_cast<std::size_t>(P.Pick(static_cast<int>(editable.size())))];
      what = "edit of " + f.FieldName() + " in record " + std::to_string(ds.RecNo());
      oldShown = Fx.Shown(f);
      editedField = &f;
      ds.Edit();
      newText = SetNewValue(f);
      ds.Post();
      if (ds.WriteMode() == wmPostponed) ds.ApplyChanges();
      what += " to " + Fx.Shown(f);
    }
  } catch (const platform::EDatabaseError& E) {
    // Refused: then nothing in the file changed.
    if (Fx.Snapshot() != before) Finding(Sql, what + " refused (" + E.what() + ") but the file changed");
    ds.Cancel();
    Fx.Restore();
    return;
  }
  const auto after = Fx.Snapshot();
  // The rows that are no longer there as they were, and the rows that are
  // new or changed (a changed rowid moves the row to another key).
  std::vector<std::pair<std::string, std::vector<std::string>>> gone, come;
  for (const auto& row : before)
    if (std::find(after.begin(), after.end(), row) == after.end()) gone.push_back(row);
  for (const auto& row : after)
    if (std::find(before.begin(), before.end(), row) == before.end()) come.push_back(row);
  int changedColumns = 0;
  std::string changedValue, oldValue;
  const auto table = [](const std::string& Key) { return Key.substr(0, Key.find(':')); };
  if (gone.size() == 1 && come.size() == 1 && table(gone[0].first) == table(come[0].first))
    for (std::size_t c = 0; c < gone[0].second.size(); ++c)
      if (gone[0].second[c] != come[0].second[c])
        ++changedColumns, changedValue = come[0].second[c], oldValue = gone[0].second[c];
  const std::string report = (ds.WriteMode() == wmPostponed ? "postponed " : "") + what + ": " +
                             std::to_string(gone.size()) + " rows gone or changed, " + std::to_string(come.size()) +
                             " come or changed (" + std::to_string(changedColumns) + " values changed)";
  if (insert) {
    // A row in each table the record's fields come from (a join's record
    // makes one in both), holding every value set.
    if (!gone.empty() || come.empty() || come.size() > 2) Finding(Sql, report);
    for (const std::string& v : inserted) {
      bool found = false;
      for (const auto& row : come)
        for (const std::string& stored : row.second) found = found || stored.substr(stored.find(':') + 1) == v;
      if (!found) {
        std::string rows;
        for (const auto& row : come) rows += "\n  new row " + row.first + ": " + Row(row.second);
        Finding(Sql, report + "; the value '" + v + "' is in no new row" + rows);
      }
    }
  } else if (remove) {
    // One row of each table the record comes from (a record of a join is
    // deleted from both tables).
    if (gone.empty() || gone.size() > 2 || !come.empty()) Finding(Sql, report);
  } else {
    if (changedColumns != 1) Finding(Sql, report);
    const std::string stored = changedValue.substr(changedValue.find(':') + 1);
    if (stored != newText) Finding(Sql, report + "; stored '" + stored + "' instead of '" + newText + "'");
    // The row changed is one that held the value shown.
    Cell old;
    old.Type = std::atoi(oldValue.c_str());
    old.Bytes = oldValue.substr(oldValue.find(':') + 1);
    old.I = std::strtoll(old.Bytes.c_str(), nullptr, 10);
    old.D = std::strtod(old.Bytes.c_str(), nullptr);
    old.Text8 = old.Bytes;
    old.Text = platform::Utf8ToUtf16(old.Bytes);
    if (Fx.Expected(*editedField, old) != oldShown)
      Finding(Sql,
              report + "; the row changed held " + Fx.Expected(*editedField, old) + ", the record showed " + oldShown);
  }
  Fx.Restore();
}

std::string Row(const std::vector<std::string>& Values) {
  std::string r;
  for (const std::string& v : Values) r += v + " | ";
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  // Both live for the whole run; the first byte chooses the file's encoding.
  static Fixture* utf8 = new Fixture(false);
  static Fixture* utf16 = new Fixture(true);
  Picker p(Data, Size);
  Fixture* fx = p.Pick(4) == 0 ? utf16 : utf8;
  static const char* given = std::getenv("LUMBRA_SELECT_FUZZ_SQL");  // one statement to try, for a finding
  std::string sql = given ? given : Statement(p);

  // The ORDER BY: some terms, then every column, so that the order is
  // total and rows can be compared in order; a LIMIT only then.
  int columns = 0;
  std::vector<std::vector<Cell>> rows;
  std::string error;
  bool ordered = false;
  if (!given && fx->Reference(sql, columns, rows, error) && p.Pick(3) != 0) {
    std::string order = " " + Keyword(p, "ORDER BY") + " ";
    if (p.Coin()) order += std::to_string(1 + p.Pick(columns)) + (p.Coin() ? " DESC" : "") + ", ";
    for (int c = 1; c <= columns; ++c) order += std::to_string(c) + (c < columns ? ", " : "");
    if (p.Pick(3) == 0) order += " LIMIT " + std::to_string(p.Pick(5)) + (p.Coin() ? " OFFSET 2" : "");
    sql += order;
    ordered = true;
  }
  if (!given && p.Pick(4) == 0) sql += p.Coin() ? ";" : " -- the end";
  rows.clear();
  error.clear();
  const bool sqliteTakes = fx->Reference(sql, columns, rows, error);

  TLumbraDataset& ds = fx->Ds;
  ds.Close();
  std::string refusal;
  try {
    // Writes go to the file at once, or are kept until ApplyChanges.
    ds.SetFWriteMode(p.Pick(3) == 0 ? wmPostponed : wmDirect);
    ds.SetSQLText(sql);
    ds.Open();
  } catch (const platform::EDatabaseError& E) {
    refusal = E.what();
    if (refusal.empty()) Finding(sql, "a refusal without a message");
    if (!E.Reason.empty()) refusal += " [" + E.Reason + "]";
  }
  if (Verbose())
    std::fprintf(stderr, "%s\n  -> %s\n", sql.c_str(),
                 !refusal.empty() ? ("refused: " + refusal).c_str()
                 : !sqliteTakes   ? ("opened, but SQLite says: " + error).c_str()
                 : ds.CanModify() ? "opened, writable"
                                  : "opened, read-only");
  if (!sqliteTakes) {
    if (refusal.empty() && ds.Active()) Finding(sql, "SQLite refuses it (" + error + ") but the dataset opened");
    return 0;
  }
  if (!refusal.empty()) {
    // A stored value that the field cannot hold is refused by name; other
    // refusals of a statement SQLite runs are findings.
    if (refusal.find("does not fit its field") == std::string::npos) Finding(sql, "refused: " + refusal);
    return 0;
  }
  if (!ds.Active()) Finding(sql, "not open and no refusal");
  if (ds.FieldCount() != columns)
    Finding(sql, std::to_string(ds.FieldCount()) + " fields against SQLite's " + std::to_string(columns) + " columns");
  if (ds.RecordCount() != static_cast<int>(rows.size()))
    Finding(sql,
            std::to_string(ds.RecordCount()) + " records against SQLite's " + std::to_string(rows.size()) + " rows");

  std::vector<std::string> expected, shown;
  ds.First();
  for (const auto& row : rows) {
    std::vector<std::string> e, s;
    for (int c = 0; c < columns; ++c) {
      platform::TField& f = *ds.Fields()[c];
      std::string want = fx->Expected(f, row[static_cast<std::size_t>(c)]);
      std::string got = fx->Shown(f);
      if (want == "?") got = "?";
      e.push_back(f.FieldName() + "=" + want);
      s.push_back(f.FieldName() + "=" + got);
    }
    expected.push_back(Row(e));
    shown.push_back(Row(s));
    ds.Next();
  }
  if (!ordered) {
    std::sort(expected.begin(), expected.end());
    std::sort(shown.begin(), shown.end());
  }
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (expected[i] != shown[i])
      Finding(sql, "row " + std::to_string(i) + ":\n  SQLite: " + expected[i] + "\n  shown:  " + shown[i]);

  if (ds.CanModify() && ds.RecordCount() > 0) WriteThrough(*fx, p, sql);
  return 0;
}
