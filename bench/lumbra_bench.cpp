// Benchmarks of the write and read paths beside the raw SQLite C API.
//
//   write          the add-records run (Append, one assignment per field, Post)
//                  in one transaction, synchronous off, against one prepared
//                  INSERT bound, stepped and reset per row in one transaction;
//                  The run appends one way (it keeps none of its rows);
//   write-keeping-rows  the same run against the same loop that also keeps
//                  every row in a vector of structs, as the record cache does;
//   write-app      an application's loop on an open dataset that keeps its
//                  rows: the six fields' pointers taken once by name, then
//                  Append, one typed setter per field, Post, in one
//                  transaction, against the raw loop writing the same values;
//   write-oneway   the same loop with the dataset appending one way (the
//                  appended rows not kept), against the raw loop;
//                  The write lines also show a third side, the same prepared
//                  INSERT through the SQLiteCpp wrapper (bind, exec, reset),
//                  as lumbra / sqlitecpp;
//   write-per-row  the same without the run's transaction, synchronous normal,
//                  on a real file: every row commits by itself on both sides;
//   open           opening a dataset on the filled table (the record cache's
//                  fetch) against stepping the same SELECT and copying every
//                  column into a vector of structs; time and resident memory;
//                  the SQLiteCpp side steps the same SELECT with executeStep
//                  and getColumn into the same vector;
//   sort           sorting the rows of an open dataset in its record cache
//                  (1,000,000 rows, a tenth with --quick) by one 8-bit text
//                  field and by one integer field, against std::sort of a
//                  vector of the same values with the same ICU collator
//                  (text) and < (integer); only the sorts are timed;
//   filter         the direct filter pass of an open dataset over the sort
//                  table's rows, "n > 0" (about half kept) and "s = A*" (the
//                  words that start with A by the ICU collation), against a
//                  loop over a vector of the same values doing the same
//                  comparison (the same collator for the text); only the
//                  passes are timed. Then the locate scan of one equality on
//                  the integer field, narrowed through its built in-memory
//                  index: the time per scan (no raw side);
//   locate         10,000 Locate calls of random keys (half of them values
//                  of the table, half most likely absent) on the sort table's
//                  integer field, indexed in memory (1,000,000 rows, a tenth
//                  with --quick), against std::lower_bound over a sorted
//                  vector of the same values (locate-indexed); then Locate
//                  calls on its text field, which has no index, against a
//                  linear scan of a vector of the same texts with the same
//                  collator; both sides collect every match, as a locate
//                  keeps them for LocateNext (locate-scan). Only the calls
//                  are timed;
//   run-memory     the resident memory of one add-records run after 1,000,000
//                  rows and after 4,000,000 rows (a quarter of that with
//                  --quick): the ratio of the two, which stays near 1 when the
//                  run's memory does not grow with its rows.
//
// Each measurement runs in a child process from a fresh file, the sides
// interleaved (each repetition starting with another side), and the medians
// are compared. Prints one line per benchmark:
//   NAME: ratio R (lumbra X, raw Y)
// Options: --quick, --only NAME, --dir FOLDER, and for profiling runs
// --rows N, --reps K and, with --only write-app, --side app|oneway|raw|
// sqlitecpp (that side alone, its median time printed: for perf stat).
#include <SQLiteCpp/SQLiteCpp.h>
#include <dlfcn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unicode/ucol.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "AddRecords/AddRecordsComponents.h"
#include "AddRecords/AddRecordsRun.h"
#include "AddRecords/AddRecordsValues.h"
#include "AddRecords/DemoDatabase.h"
#include "BenchSupport.h"
#include "LumbraApi_v3.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/query/LumbraFieldFilters.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "platform/Component.h"
#include "platform/DateTime.h"
#include "platform/Locale.h"

using namespace lumbra;
using namespace lumbra::addrecords;
using namespace lumbra::bench;

namespace {

long ResidentBytes() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Binds the SQLite library through a database of the project, so that the
// raw loops call the very same library (and the same bound entry points).
void BindLibrary(TLumbraDatabase& Holder, const std::string& Scratch) { Holder.GetEngine().OpenDatabase(Scratch, ""); }

struct Row {
  std::int64_t Id;
  std::string Name;
  std::int32_t Qty;
  double Price;
  std::int32_t Small;
  std::int32_t Flag;
  double Created;
};

// A loop that keeps its rows: row i as written, its text copied.
[[gnu::noinline]] void KeepRow(std::vector<Row>& Kept, int I, const std::string& Name, platform::TDateTime Now) {
  Kept.push_back({I, Name, I, FloatValue(I), SmallintValue(I), BooleanValue(I) ? 1 : 0,
                  std::round((Now + platform::DateDelta) * 86400000.0)});
}

// ---- The raw side: the same values, one prepared INSERT.
// The values come from the run's own generator with the run's seed (one
// draw per field, the text from the name field's draw), so both sides write
// the very same rows; every parameter is bound on every row, so the
// statement needs no clearing. Keep: each row is also kept in a vector of
// structs (texts copied), as a program that shows its rows afterwards would.
// NoMutex: the connection is opened without its mutex (SQLITE_OPEN_NOMUTEX,
// through the library the wrapper links, which must be the bound one), to
// show what SQLite's default threading settings cost every side.
double RawWrite(const std::string& File, int Rows, bool Transaction, int Sync, bool Keep = false,
                bool NoMutex = false) {
  TLumbraDatabase holder;
  BindLibrary(holder, File + ".bind");
  sqlite3* db = nullptr;
  if (NoMutex) {
    if (reinterpret_cast<void*>(lumbra::sqlite3_step) != dlsym(RTLD_DEFAULT, "sqlite3_step")) std::exit(11);
    if (::sqlite3_open_v2(File.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      std::exit(6);
  } else if (lumbra::sqlite3_open(File.c_str(), &db) != SQLITE_OK) {
    std::exit(6);
  }
  // The connection as the run's database sets it up: its page cache and
  // the synchronous mode of the run.
  lumbra::sqlite3_exec(db, "PRAGMA cache_size=2000;", nullptr, nullptr, nullptr);
  lumbra::sqlite3_exec(db, ("PRAGMA synchronous=" + std::to_string(Sync) + ";").c_str(), nullptr, nullptr, nullptr);
  lumbra::sqlite3_exec(db, "DELETE FROM \"bench\";", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  lumbra::sqlite3_prepare_v2(
      db,
      "INSERT INTO \"bench\" (\"id\", \"name\", \"qty\", \"price\", \"small\", \"flag\", \"created\") "
      "VALUES (?, ?, ?, ?, ?, ?, ?);",
      -1, &insert, nullptr);
  TRandomChars random(kSeed);
  std::string name;
  std::vector<Row> kept;
  const double start = Now();
  if (Transaction) lumbra::sqlite3_exec(db, "Begin;", nullptr, nullptr, nullptr);
  for (int i = 1; i <= Rows; ++i) {
    const platform::TDateTime now = platform::Now();
    random.Next();  // id
    MakeRowText(name, random.Next(), i, "String");
    for (int k = 0; k < 5; ++k) random.Next();  // qty, price, small, flag, created
    lumbra::sqlite3_bind_int64(insert, 1, i);
    lumbra::sqlite3_bind_text(insert, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    lumbra::sqlite3_bind_int(insert, 3, i);
    lumbra::sqlite3_bind_double(insert, 4, FloatValue(i));
    lumbra::sqlite3_bind_int(insert, 5, SmallintValue(i));
    lumbra::sqlite3_bind_int64(insert, 6, BooleanValue(i) ? 1 : 0);
    lumbra::sqlite3_bind_double(insert, 7, std::round((now + platform::DateDelta) * 86400000.0));
    if (lumbra::sqlite3_step(insert) != SQLITE_DONE) std::exit(7);
    lumbra::sqlite3_reset(insert);
    if (Keep) KeepRow(kept, i, name, now);
  }
  if (Transaction) lumbra::sqlite3_exec(db, "Commit;", nullptr, nullptr, nullptr);
  const double seconds = Now() - start;
  lumbra::sqlite3_finalize(insert);
  lumbra::sqlite3_close(db);
  return seconds;
}

// The SQLiteCpp wrapper links the SQLite library itself; the project binds
// it at run time. Both must be the one library (libsqlite3.so.0): the
// project's bound entry point and the one the wrapper calls must agree.
void CheckSameLibrary(TLumbraDatabase& Holder, const std::string& File) {
  BindLibrary(Holder, File + ".bind");
  if (reinterpret_cast<void*>(lumbra::sqlite3_step) != dlsym(RTLD_DEFAULT, "sqlite3_step")) {
    std::fprintf(stderr, "bench: the wrapper and the project use different SQLite libraries\n");
    std::exit(11);
  }
}

// ---- The SQLiteCpp side: the raw loop's work through the wrapper (the
// text bound without a copy, as the raw loop binds it).
double SqliteCppWrite(const std::string& File, int Rows, bool Keep = false) {
  TLumbraDatabase holder;
  CheckSameLibrary(holder, File);
  SQLite::Database db(File, SQLite::OPEN_READWRITE);
  db.exec("PRAGMA cache_size=2000;");
  db.exec("PRAGMA synchronous=0;");
  db.exec("DELETE FROM \"bench\";");
  SQLite::Statement insert(db,
                           "INSERT INTO \"bench\" (\"id\", \"name\", \"qty\", \"price\", \"small\", \"flag\", "
                           "\"created\") VALUES (?, ?, ?, ?, ?, ?, ?);");
  TRandomChars random(kSeed);
  std::string name;
  std::vector<Row> kept;
  const double start = Now();
  {
    SQLite::Transaction transaction(db);
    for (int i = 1; i <= Rows; ++i) {
      const platform::TDateTime now = platform::Now();
      random.Next();  // id
      MakeRowText(name, random.Next(), i, "String");
      for (int k = 0; k < 5; ++k) random.Next();
      insert.bind(1, static_cast<std::int64_t>(i));
      insert.bindNoCopy(2, name);
      insert.bind(3, i);
      insert.bind(4, FloatValue(i));
      insert.bind(5, SmallintValue(i));
      insert.bind(6, static_cast<std::int64_t>(BooleanValue(i) ? 1 : 0));
      insert.bind(7, std::round((now + platform::DateDelta) * 86400000.0));
      if (insert.exec() != 1) std::exit(7);
      insert.reset();
      if (Keep) KeepRow(kept, i, name, now);
    }
    transaction.commit();
  }
  return Now() - start;
}

// The application's loop: an open dataset on the table, its six fields
// fetched by name once, then per row Append, the typed setters, Post, the
// values the raw loop writes (the id left to SQLite, which gives 1 to N).
struct AppFields {
  platform::TField *Name, *Qty, *Price, *Small, *Flag, *Created;
};

[[gnu::noinline]] double AppWriteRows(TLumbraDatabase& Db, TLumbraDataset& Ds, const AppFields& F, int Rows) {
  TRandomChars random(kSeed);
  std::string name;
  const double start = Now();
  Db.GetEngine().Transaction().Start();
  for (int i = 1; i <= Rows; ++i) {
    const platform::TDateTime now = platform::Now();
    random.Next();  // id
    MakeRowText(name, random.Next(), i, "String");
    for (int k = 0; k < 5; ++k) random.Next();
    Ds.Append();
    F.Name->SetAsString(name);
    F.Qty->SetAsInteger(i);
    F.Price->SetAsFloat(FloatValue(i));
    F.Small->SetAsInteger(SmallintValue(i));
    F.Flag->SetAsBoolean(BooleanValue(i));
    F.Created->SetAsDateTime(now);
    Ds.Post();
  }
  Db.GetEngine().Transaction().Commit();
  return Now() - start;
}

double AppWrite(const std::string& File, int Rows, bool OneWay) {
  platform::Component owner;
  const TAddRecordsComponents c = CreateAddRecordsComponents(owner);
  c.Db->SetFDatabase(File);
  c.Db->Open();
  c.Db->Options().SetSynchronous(syncOff);
  c.Dataset->SetFDatasetName(kTable);
  c.Dataset->SetAppendOnly(OneWay);
  c.Dataset->Open();
  const AppFields f{c.Dataset->FieldByName("name"),  c.Dataset->FieldByName("qty"),  c.Dataset->FieldByName("price"),
                    c.Dataset->FieldByName("small"), c.Dataset->FieldByName("flag"), c.Dataset->FieldByName("created")};
  const double seconds = AppWriteRows(*c.Db, *c.Dataset, f, Rows);
  if (!OneWay && c.Dataset->RecordCount() != Rows) std::exit(5);
  return seconds;
}

// What the table holds, for the check that both sides wrote the same rows.
std::string Fingerprint(const std::string& File) {
  TLumbraDatabase holder;
  BindLibrary(holder, File + ".bind");
  sqlite3* db = nullptr;
  lumbra::sqlite3_open(File.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  lumbra::sqlite3_prepare_v2(db,
                             "SELECT count(*), sum(id), sum(qty), sum(small), sum(flag), round(sum(price), 3), "
                             "count(name), count(created), sum(length(name)), sum(unicode(name)) FROM \"bench\";",
                             -1, &s, nullptr);
  std::string out;
  if (lumbra::sqlite3_step(s) == SQLITE_ROW)
    for (int i = 0; i < lumbra::sqlite3_column_count(s); ++i) {
      const unsigned char* t = lumbra::sqlite3_column_text(s, i);
      out += (t ? reinterpret_cast<const char*>(t) : "null") + std::string("|");
    }
  lumbra::sqlite3_finalize(s);
  lumbra::sqlite3_close(db);
  return out;
}

[[gnu::noinline]] Sample LumbraOpen(const std::string& File) {
  platform::Component owner;
  const TAddRecordsComponents c = CreateAddRecordsComponents(owner);
  c.Db->SetFDatabase(File);
  c.Db->Open();
  c.Dataset->SetFDatasetName(kTable);
  const long before = ResidentBytes();
  const double start = Now();
  c.Dataset->Open();
  const double seconds = Now() - start;
  const long after = ResidentBytes();
  const int n = c.Dataset->RecordCount();
  return {seconds, static_cast<double>(after - before) / n};
}

[[gnu::noinline]] Sample RawOpen(const std::string& File) {
  TLumbraDatabase holder;
  BindLibrary(holder, File + ".bind");
  sqlite3* db = nullptr;
  lumbra::sqlite3_open(File.c_str(), &db);
  std::vector<Row> rows;
  const long before = ResidentBytes();
  const double start = Now();
  sqlite3_stmt* s = nullptr;
  lumbra::sqlite3_prepare_v2(db, "SELECT \"bench\"._Rowid_, * FROM \"bench\";", -1, &s, nullptr);
  while (lumbra::sqlite3_step(s) == SQLITE_ROW) {
    Row r;
    r.Id = lumbra::sqlite3_column_int64(s, 1);
    const unsigned char* t = lumbra::sqlite3_column_text(s, 2);
    r.Name.assign(reinterpret_cast<const char*>(t), static_cast<std::size_t>(lumbra::sqlite3_column_bytes(s, 2)));
    r.Qty = lumbra::sqlite3_column_int(s, 3);
    r.Price = lumbra::sqlite3_column_double(s, 4);
    r.Small = lumbra::sqlite3_column_int(s, 5);
    r.Flag = lumbra::sqlite3_column_int(s, 6);
    r.Created = lumbra::sqlite3_column_double(s, 7);
    rows.push_back(std::move(r));
  }
  lumbra::sqlite3_finalize(s);
  const double seconds = Now() - start;
  const long after = ResidentBytes();
  lumbra::sqlite3_close(db);
  return {seconds, static_cast<double>(after - before) / static_cast<double>(rows.size())};
}

[[gnu::noinline]] Sample SqliteCppOpen(const std::string& File) {
  TLumbraDatabase holder;
  CheckSameLibrary(holder, File);
  SQLite::Database db(File, SQLite::OPEN_READONLY);
  std::vector<Row> rows;
  const long before = ResidentBytes();
  const double start = Now();
  {
    SQLite::Statement q(db, "SELECT \"bench\"._Rowid_, * FROM \"bench\";");
    while (q.executeStep()) {
      Row r;
      r.Id = q.getColumn(1).getInt64();
      r.Name = q.getColumn(2).getString();
      r.Qty = q.getColumn(3).getInt();
      r.Price = q.getColumn(4).getDouble();
      r.Small = q.getColumn(5).getInt();
      r.Flag = q.getColumn(6).getInt();
      r.Created = q.getColumn(7).getDouble();
      rows.push_back(std::move(r));
    }
  }
  const double seconds = Now() - start;
  const long after = ResidentBytes();
  return {seconds, static_cast<double>(after - before) / static_cast<double>(rows.size())};
}

// One add-records run of 4 x First rows, as the command line runs it; the
// resident memory when row First and when the last row were posted.
Sample RunMemory(const std::string& File, int First) {
  struct MemoryView : TAddRecordsView {
    int First = 0, Last = 0;
    long AtFirst = 0, AtLast = 0;
    void SetProgressMax(std::int32_t) override {}
    void SetProgressPosition(std::int32_t Value) override {
      if (Value == First) AtFirst = ResidentBytes();
      if (Value == Last) AtLast = ResidentBytes();
    }
    void SetElapsedText(const std::string&) override {}
    void ProcessMessages() override {}
    void ShowError(const std::exception& E) override {
      std::fprintf(stderr, "bench: %s\n", E.what());
      std::exit(5);
    }
  } view;
  view.First = First;
  view.Last = 4 * First;
  platform::Component owner;
  const TAddRecordsComponents c = CreateAddRecordsComponents(owner);
  c.Db->SetFDatabase(File);
  c.Db->Open();
  c.Dataset->SetFDatasetName(kTable);
  TAddRecordsRun run(*c.Db, *c.Dataset, view);
  run.SetSeed(kSeed);
  TAddRecordsSettings settings;
  settings.TableName = kTable;
  settings.RecordsCount = view.Last;
  settings.Synchronous = syncOff;
  const TAddRecordsResult r = run.Execute(settings);
  if (r.RowsAdded != view.Last) std::exit(5);
  return {static_cast<double>(view.AtFirst), static_cast<double>(view.AtLast)};
}

constexpr const char* kSmallSelect = "SELECT * FROM \"bench\";";

Sample LumbraOpenSmall(const std::string& File, int Opens) {
  platform::Component owner;
  const TAddRecordsComponents c = CreateAddRecordsComponents(owner);
  c.Db->SetFDatabase(File);
  c.Db->Open();
  c.Dataset->SetSQLText(kSmallSelect);
  std::int64_t sum = 0;
  const double start = Now();
  for (int i = 0; i < Opens; ++i) {
    c.Dataset->Open();
    sum += c.Dataset->RecordCount();
    c.Dataset->Close();
  }
  const double seconds = Now() - start;
  if (sum != 10LL * Opens) std::exit(8);
  return {seconds, 0};
}

Sample RawOpenSmall(const std::string& File, int Opens) {
  TLumbraDatabase holder;
  BindLibrary(holder, File + ".bind");
  sqlite3* db = nullptr;
  lumbra::sqlite3_open(File.c_str(), &db);
  std::int64_t sum = 0;
  const double start = Now();
  for (int i = 0; i < Opens; ++i) {
    std::vector<Row> rows;
    sqlite3_stmt* s = nullptr;
    lumbra::sqlite3_prepare_v2(db, kSmallSelect, -1, &s, nullptr);
    while (lumbra::sqlite3_step(s) == SQLITE_ROW) {
      Row r;
      r.Id = lumbra::sqlite3_column_int64(s, 0);
      const unsigned char* t = lumbra::sqlite3_column_text(s, 1);
      r.Name.assign(reinterpret_cast<const char*>(t), static_cast<std::size_t>(lumbra::sqlite3_column_bytes(s, 1)));
      r.Qty = lumbra::sqlite3_column_int(s, 2);
      r.Price = lumbra::sqlite3_column_double(s, 3);
      r.Small = lumbra::sqlite3_column_int(s, 4);
      r.Flag = lumbra::sqlite3_column_int(s, 5);
      r.Created = lumbra::sqlite3_column_double(s, 6);
      rows.push_back(std::move(r));
    }
    lumbra::sqlite3_finalize(s);
    sum += static_cast<std::int64_t>(rows.size());
  }
  const double seconds = Now() - start;
  lumbra::sqlite3_close(db);
  if (sum != 10LL * Opens) std::exit(9);
  return {seconds, 0};
}

// ---- sort: the in-memory sort of the record cache against std::sort.

constexpr char kSortTable[] = "sortbench";
constexpr char kSortLocale[] = "en";  // both sides collate as English

// A table of Rows random words (6 to 14 letters, some beyond ASCII) and
// random 32-bit integers, none null; the same rows every time.
void FillSortTable(const std::string& File, int Rows) {
  std::remove(File.c_str());
  TLumbraDatabase holder;
  BindLibrary(holder, File + ".bind");
  sqlite3* db = nullptr;
  if (lumbra::sqlite3_open(File.c_str(), &db) != SQLITE_OK) std::exit(6);
  lumbra::sqlite3_exec(db, "PRAGMA encoding = 'UTF-8'; CREATE TABLE sortbench(s STRING, n INTEGER); Begin;", nullptr,
                       nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  lumbra::sqlite3_prepare_v2(db, "INSERT INTO sortbench VALUES (?, ?);", -1, &insert, nullptr);
  static const char* const kLetters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l",
                                         "m", "n", "o", "p", "r", "s", "t", "u", "v", "w", "z", "A",
                                         "B", "E", "M", "S", "é", "ö", "ß", "Å", "ñ", "ç"};
  std::uint64_t x = kSeed;
  const auto next = [&x] {
    x += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  std::string word;
  for (int i = 0; i < Rows; ++i) {
    word.clear();
    const int length = 6 + static_cast<int>(next() % 9);
    for (int k = 0; k < length; ++k) word += kLetters[next() % std::size(kLetters)];
    lumbra::sqlite3_bind_text(insert, 1, word.data(), static_cast<int>(word.size()), SQLITE_STATIC);
    lumbra::sqlite3_bind_int(insert, 2, static_cast<int>(static_cast<std::uint32_t>(next())));
    if (lumbra::sqlite3_step(insert) != SQLITE_DONE) std::exit(7);
    lumbra::sqlite3_reset(insert);
  }
  lumbra::sqlite3_finalize(insert);
  lumbra::sqlite3_exec(db, "Commit;", nullptr, nullptr, nullptr);
  lumbra::sqlite3_close(db);
}

// A fingerprint of a sequence of values, so that both sides can be shown to
// have put the same values in the same order.
struct SequenceHash {
  std::uint64_t H = 1469598103934665603ull;
  void Add(const void* Data, std::size_t Size) {
    const auto* p = static_cast<const unsigned char*>(Data);
    for (std::size_t i = 0; i < Size; ++i) H = (H ^ p[i]) * 1099511628211ull;
    H = (H ^ 0xFF) * 1099511628211ull;
  }
  double Value() const { return static_cast<double>(H >> 11); }
};

// Opens a dataset on the table (texts as 8-bit strings) and times its Sort
// by Field.
Sample LumbraSort(const std::string& File, const char* Field) {
  platform::SetCollationLocale(kSortLocale);
  TLumbraDatabase db;
  db.DatatypeOptions().SetFUnicodeEncoding(ueUTF8);
  db.SetFDatabase(File);
  db.Open();
  TLumbraDataset ds;
  ds.SetFDatabase(&db);
  ds.SetFDatasetName(kSortTable);
  ds.Open();
  ds.SetSortedBy(Field);
  const double start = Now();
  ds.Sort();
  const double seconds = Now() - start;
  const TLumbraRecordset& cache = ds.Recordset();
  const int slot = ds.FieldByName(Field)->Tag();
  const bool text = ds.FieldByName(Field)->DataType() == ftString;
  if (!text && ds.FieldByName(Field)->DataType() != ftInteger) std::exit(10);
  SequenceHash hash;
  for (int i = 0; i < cache.RecordsCount(); ++i) {
    const std::uint8_t* value = cache.FieldValuePtr(cache.Records(i), slot);
    if (text) {
      const std::string_view v = cache.GetAnsiString(value);
      hash.Add(v.data(), v.size());
    } else {
      const std::int32_t v = TLumbraRecordset::SlotInt32(value);
      hash.Add(&v, 4);
    }
  }
  return {seconds, hash.Value()};
}

// The same values read into a vector and sorted by std::sort, with the same
// collator (text) or < (integer).
Sample RawSort(const std::string& File, bool Text) {
  TLumbraDatabase holder;
  BindLibrary(holder, File + ".bind");
  sqlite3* db = nullptr;
  lumbra::sqlite3_open(File.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  lumbra::sqlite3_prepare_v2(db, Text ? "SELECT s FROM sortbench;" : "SELECT n FROM sortbench;", -1, &s, nullptr);
  std::vector<std::string> texts;
  std::vector<std::int32_t> numbers;
  while (lumbra::sqlite3_step(s) == SQLITE_ROW) {
    if (Text) {
      const auto* t = reinterpret_cast<const char*>(lumbra::sqlite3_column_text(s, 0));
      texts.emplace_back(t, static_cast<std::size_t>(lumbra::sqlite3_column_bytes(s, 0)));
    } else {
      numbers.push_back(lumbra::sqlite3_column_int(s, 0));
    }
  }
  lumbra::sqlite3_finalize(s);
  lumbra::sqlite3_close(db);
  platform::SetCollationLocale(kSortLocale);
  const platform::TCollator collator;
  UCollator* c = collator.Handle();
  double seconds;
  SequenceHash hash;
  if (Text) {
    const double start = Now();
    std::sort(texts.begin(), texts.end(), [c](const std::string& A, const std::string& B) {
      UErrorCode status = U_ZERO_ERROR;
      return ucol_strcollUTF8(c, A.data(), static_cast<int32_t>(A.size()), B.data(), static_cast<int32_t>(B.size()),
                              &status) < 0;
    });
    seconds = Now() - start;
    for (const std::string& t : texts) hash.Add(t.data(), t.size());
  } else {
    const double start = Now();
    std::sort(numbers.begin(), numbers.end());
    seconds = Now() - start;
    for (const std::int32_t n : numbers) hash.Add(&n, 4);
  }
  return {seconds, hash.Value()};
}

// Opens a dataset on the sort table with the direct filter Text and times
// the pass that Filtered starts. Extra: a fingerprint of the kept values.
Sample LumbraFilter(const std::string& File, const char* Text) {
  platform::SetCollationLocale(kSortLocale);
  TLumbraDatabase db;
  db.DatatypeOptions().SetFUnicodeEncoding(ueUTF8);
  db.SetFDatabase(File);
  db.Open();
  TLumbraDataset ds;
  ds.SetFDatabase(&db);
  ds.SetFDatasetName(kSortTable);
  ds.SetFilterMode(fmDirect);
  ds.SetFilterOptions({platform::foNoPartialCompare});
  ds.Open();
  ds.SetFilter(Text);
  const double start = Now();
  ds.SetFiltered(true);
  const double seconds = Now() - start;
  const TLumbraRecordset& cache = ds.Recordset();
  const int slot = ds.FieldByName("n")->Tag();
  SequenceHash hash;
  for (int i = 0; i < cache.RecordsCount(); ++i) {
    const std::int32_t v = TLumbraRecordset::SlotInt32(cache.FieldValuePtr(cache.Records(i), slot));
    hash.Add(&v, 4);
  }
  return {seconds, hash.Value()};
}

// The same test in a loop over vectors of the table's values: n > 0, or the
// first character of s equal to "A" by the same collator.
Sample RawFilter(const std::string& File, bool Text) {
  TLumbraDatabase holder;
  BindLibrary(holder, File + ".bind");
  sqlite3* db = nullptr;
  lumbra::sqlite3_open(File.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  lumbra::sqlite3_prepare_v2(db, "SELECT s, n FROM sortbench;", -1, &s, nullptr);
  std::vector<std::string> texts;
  std::vector<std::int32_t> numbers;
  while (lumbra::sqlite3_step(s) == SQLITE_ROW) {
    const auto* t = reinterpret_cast<const char*>(lumbra::sqlite3_column_text(s, 0));
    texts.emplace_back(t, static_cast<std::size_t>(lumbra::sqlite3_column_bytes(s, 0)));
    numbers.push_back(lumbra::sqlite3_column_int(s, 1));
  }
  lumbra::sqlite3_finalize(s);
  lumbra::sqlite3_close(db);
  platform::SetCollationLocale(kSortLocale);
  const platform::TCollator collator;
  UCollator* c = collator.Handle();
  std::vector<int> kept;
  const double start = Now();
  const int count = static_cast<int>(numbers.size());
  if (Text) {
    for (int i = 0; i < count; ++i) {
      const std::string& t = texts[static_cast<std::size_t>(i)];
      int32_t end = 0;
      if (!t.empty()) U8_FWD_1(t.data(), end, static_cast<int32_t>(t.size()));
      UErrorCode status = U_ZERO_ERROR;
      if (ucol_strcollUTF8(c, t.data(), end, "A", 1, &status) == UCOL_EQUAL) kept.push_back(i);
    }
  } else {
    for (int i = 0; i < count; ++i)
      if (numbers[static_cast<std::size_t>(i)] > 0) kept.push_back(i);
  }
  const double seconds = Now() - start;
  SequenceHash hash;
  for (const int i : kept) hash.Add(&numbers[static_cast<std::size_t>(i)], 4);
  return {seconds, hash.Value()};
}

// The seconds per locate scan of "n = v" (v: the value of a middle row),
// narrowed through the built index of n; Extra: 1 when the scan was
// narrowed and found the row.
Sample LumbraNarrowedScan(const std::string& File, int Scans) {
  platform::SetCollationLocale(kSortLocale);
  TLumbraDatabase db;
  db.DatatypeOptions().SetFUnicodeEncoding(ueUTF8);
  db.SetFDatabase(File);
  db.Open();
  TLumbraDataset ds;
  ds.SetFDatabase(&db);
  ds.SetFDatasetName(kSortTable);
  ds.SetIndexedBy("n");
  ds.SetIndexed(true);
  ds.Open();
  const TLumbraRecordset& cache = ds.Recordset();
  const int slot = ds.FieldByName("n")->Tag();
  // A filter text holds no negative number: the first positive value from
  // the middle on.
  int middle = cache.RecordsCount() / 2;
  while (middle + 1 < cache.RecordsCount() &&
         TLumbraRecordset::SlotInt32(cache.FieldValuePtr(cache.Records(middle), slot)) <= 0)
    ++middle;
  const std::int32_t v = TLumbraRecordset::SlotInt32(cache.FieldValuePtr(cache.Records(middle), slot));
  TLumbraFieldFilters& f = ds.LocateFilters();
  f.SetOptions({});
  f.ParseFilterText("n = " + std::to_string(v));
  f.InitActiveFilters();
  f.ScanRecords();  // builds the index and its positions
  bool found = false;
  for (int k = 0; k < f.Results().Count(); ++k) found = found || f.Results().Items(k) == middle;
  const bool ok = f.CanDoBinaryScan() && found;
  const double start = Now();
  for (int k = 0; k < Scans; ++k) f.ScanRecords();
  return {(Now() - start) / Scans, ok ? 1.0 : 0.0};
}

// The keys of the locate benchmark: Count keys drawn from Values (the
// table's values in its order) for the even ones and from all integers for
// the odd ones, the same on both sides.
std::vector<std::int32_t> LocateKeys(const std::vector<std::int32_t>& Values, int Count) {
  std::vector<std::int32_t> keys;
  std::mt19937_64 random(kSeed);
  for (int k = 0; k < Count; ++k)
    keys.push_back(k % 2 == 0 ? Values[random() % Values.size()] : static_cast<std::int32_t>(random()));
  return keys;
}

std::vector<std::string> LocateTextKeys(const std::vector<std::string>& Values, int Count) {
  std::vector<std::string> keys;
  std::mt19937_64 random(kSeed);
  for (int k = 0; k < Count; ++k) keys.push_back(k % 4 == 3 ? "absent" : Values[random() % Values.size()]);
  return keys;
}

// Locate calls on the sort table: Text false, "n" indexed in memory, each
// call one key; Text true, "s" without an index. Extra: a fingerprint of
// what each call found (the located record's value, or the matches' count
// and positions).
Sample LumbraLocate(const std::string& File, bool Text, int Calls) {
  platform::SetCollationLocale(kSortLocale);
  TLumbraDatabase db;
  db.DatatypeOptions().SetFUnicodeEncoding(ueUTF8);
  db.SetFDatabase(File);
  db.Open();
  TLumbraDataset ds;
  ds.SetFDatabase(&db);
  ds.SetFDatasetName(kSortTable);
  if (!Text) {
    ds.SetIndexedBy("n");
    ds.SetIndexed(true);
  }
  ds.Open();
  const TLumbraRecordset& cache = ds.Recordset();
  const int nSlot = ds.FieldByName("n")->Tag(), sSlot = ds.FieldByName("s")->Tag();
  std::vector<std::int32_t> numbers;
  std::vector<std::string> texts;
  for (int i = 0; i < cache.RecordsCount(); ++i) {
    numbers.push_back(TLumbraRecordset::SlotInt32(cache.FieldValuePtr(cache.Records(i), nSlot)));
    if (Text) texts.emplace_back(cache.GetAnsiString(cache.FieldValuePtr(cache.Records(i), sSlot)));
  }
  SequenceHash hash;
  if (!Text) {
    const std::vector<std::int32_t> keys = LocateKeys(numbers, Calls);
    ds.Locate("n", numbers[0], {});  // builds the index
    if (!ds.LocateFilters().CanDoBinaryScan()) std::exit(8);
    std::vector<std::int32_t> found(keys.size());
    std::vector<char> hit(keys.size());
    const double start = Now();
    for (std::size_t k = 0; k < keys.size(); ++k) {
      hit[k] = ds.Locate("n", keys[k], {}) ? 1 : 0;
      if (hit[k]) found[k] = TLumbraRecordset::SlotInt32(cache.FieldValuePtr(cache.Records(ds.RecNo() - 1), nSlot));
    }
    const double seconds = Now() - start;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      hash.Add(&hit[k], 1);
      if (hit[k]) hash.Add(&found[k], 4);
    }
    return {seconds, hash.Value()};
  }
  const std::vector<std::string> keys = LocateTextKeys(texts, Calls);
  std::vector<std::vector<int>> matches(keys.size());
  const double start = Now();
  for (std::size_t k = 0; k < keys.size(); ++k) {
    ds.Locate("s", keys[k], {});
    const TLumbraIntegerList& r = ds.LocateFilters().Results();
    for (int i = 0; i < r.Count(); ++i) matches[k].push_back(r.Items(i));
  }
  const double seconds = Now() - start;
  if (ds.LocateFilters().CanDoBinaryScan()) std::exit(8);
  for (const std::vector<int>& m : matches) {
    const int n = static_cast<int>(m.size());
    hash.Add(&n, 4);
    for (const int p : m) hash.Add(&p, 4);
  }
  return {seconds, hash.Value()};
}

// The same keys: std::lower_bound over the sorted values (Text false), or a
// scan of the texts in table order comparing with the same collator,
// collecting every match (Text true).
Sample RawLocate(const std::string& File, bool Text, int Calls) {
  TLumbraDatabase holder;
  BindLibrary(holder, File + ".bind");
  sqlite3* db = nullptr;
  lumbra::sqlite3_open(File.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  lumbra::sqlite3_prepare_v2(db, "SELECT s, n FROM sortbench;", -1, &s, nullptr);
  std::vector<std::string> texts;
  std::vector<std::int32_t> numbers;
  while (lumbra::sqlite3_step(s) == SQLITE_ROW) {
    if (Text) {
      const auto* t = reinterpret_cast<const char*>(lumbra::sqlite3_column_text(s, 0));
      texts.emplace_back(t, static_cast<std::size_t>(lumbra::sqlite3_column_bytes(s, 0)));
    }
    numbers.push_back(lumbra::sqlite3_column_int(s, 1));
  }
  lumbra::sqlite3_finalize(s);
  lumbra::sqlite3_close(db);
  SequenceHash hash;
  if (!Text) {
    const std::vector<std::int32_t> keys = LocateKeys(numbers, Calls);
    std::vector<std::int32_t> sorted = numbers;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::int32_t> found(keys.size());
    std::vector<char> hit(keys.size());
    const double start = Now();
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const auto it = std::lower_bound(sorted.begin(), sorted.end(), keys[k]);
      hit[k] = it != sorted.end() && *it == keys[k] ? 1 : 0;
      if (hit[k]) found[k] = *it;
    }
    const double seconds = Now() - start;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      hash.Add(&hit[k], 1);
      if (hit[k]) hash.Add(&found[k], 4);
    }
    return {seconds, hash.Value()};
  }
  platform::SetCollationLocale(kSortLocale);
  const platform::TCollator collator;
  UCollator* c = collator.Handle();
  const std::vector<std::string> keys = LocateTextKeys(texts, Calls);
  std::vector<std::vector<int>> matches(keys.size());
  const int count = static_cast<int>(texts.size());
  const double start = Now();
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const std::string& key = keys[k];
    for (int i = 0; i < count; ++i) {
      const std::string& t = texts[static_cast<std::size_t>(i)];
      UErrorCode status = U_ZERO_ERROR;
      if (ucol_strcollUTF8(c, t.data(), static_cast<int32_t>(t.size()), key.data(), static_cast<int32_t>(key.size()),
                           &status) == UCOL_EQUAL)
        matches[k].push_back(i);
    }
  }
  const double seconds = Now() - start;
  for (const std::vector<int>& m : matches) {
    const int n = static_cast<int>(m.size());
    hash.Add(&n, 4);
    for (const int p : m) hash.Add(&p, 4);
  }
  return {seconds, hash.Value()};
}

// Runs each side once per repetition, each repetition starting with the
// next side, so that no side always runs right after the same one (and what
// it left for the system to clean up).
void RunRotated(int Reps, const std::vector<std::function<void()>>& Sides) {
  const int n = static_cast<int>(Sides.size());
  for (int k = 0; k < Reps; ++k)
    for (int j = 0; j < n; ++j) Sides[static_cast<std::size_t>((k + j) % n)]();
}

// A side of a write benchmark: on a fresh demo database, Write (in a child
// process) is timed into Times and the table it left is fingerprinted into
// Print, so that the sides can be checked to have written the same rows.
std::function<void()> WriteSide(const std::string& File, std::vector<double>& Times, std::string& Print,
                                std::function<double()> Write) {
  return [&File, &Times, &Print, Write = std::move(Write)] {
    FreshDemo(File);
    Times.push_back(InChild([&] { return Sample{Write(), 0}; }).Seconds);
    Print = Fingerprint(File);
  };
}

// Wrapper: the SQLiteCpp side's figures, printed as lumbra / sqlitecpp.
void Report(const char* Name, const std::vector<double>& Lumbra, const std::vector<double>& Raw, int Rows,
            const char* Unit = "s", const std::vector<double>* Wrapper = nullptr) {
  const double l = Median(Lumbra), r = Median(Raw);
  std::printf("%s: ratio %.3f (lumbra %.4f %s, raw %.4f %s)", Name, l / r, l, Unit, r, Unit);
  if (Wrapper) {
    const double w = Median(*Wrapper);
    std::printf("  lumbra / sqlitecpp %.3f (sqlitecpp %.4f %s, sqlitecpp / raw %.3f)", l / w, w, Unit, w / r);
  }
  if (Rows > 0) std::printf("  [%d rows: lumbra %.0f rows/s, raw %.0f rows/s]", Rows, Rows / l, Rows / r);
  // The spread of the interleaved pairs shows how noisy the machine was.
  double low = 0, high = 0;
  for (std::size_t k = 0; k < Lumbra.size() && k < Raw.size(); ++k) {
    const double q = Lumbra[k] / Raw[k];
    if (k == 0 || q < low) low = q;
    if (k == 0 || q > high) high = q;
  }
  std::printf("  [pairs %.3f-%.3f]\n", low, high);
  std::fflush(stdout);
}

// Times both sides rotated and reports them; each side's Extra is a
// fingerprint of its result, and the two must agree (false when not).
bool RunCheckedPair(const char* Name, int Reps, int Rows, const std::function<Sample()>& Lumbra,
                    const std::function<Sample()>& Raw) {
  std::vector<double> l, r;
  double lh = 0, rh = 0;
  RunRotated(Reps, {[&] {
                      const Sample a = InChild(Lumbra);
                      l.push_back(a.Seconds);
                      lh = a.Extra;
                    },
                    [&] {
                      const Sample b = InChild(Raw);
                      r.push_back(b.Seconds);
                      rh = b.Extra;
                    }});
  if (lh != rh) {
    std::fprintf(stderr, "bench: the two sides of %s give different results\n", Name);
    return false;
  }
  Report(Name, l, r, Rows);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::string only;
  std::string dir = "/tmp";
  int repsWanted = 0, rowsWanted = 0;  // for profiling runs
  std::string side;                    // write-app: run this side alone (for perf stat)
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick")
      quick = true;
    else if (a == "--only" && i + 1 < argc)
      only = argv[++i];
    else if (a == "--dir" && i + 1 < argc)
      dir = argv[++i];
    else if (a == "--reps" && i + 1 < argc)
      repsWanted = std::atoi(argv[++i]);
    else if (a == "--rows" && i + 1 < argc)
      rowsWanted = std::atoi(argv[++i]);
    else if (a == "--side" && i + 1 < argc)
      side = argv[++i];
  }
  const int reps = repsWanted > 0 ? repsWanted : quick ? 3 : 7;  // the machine is noisy: medians of seven
  const int rows = rowsWanted > 0 ? rowsWanted : quick ? 100000 : 1000000;
  const int perRowRows = rowsWanted > 0 ? rowsWanted : quick ? 200 : 2000;
  const std::string file = dir + "/lumbra_bench.lb3";
  std::printf("cores: %ld, repetitions: %d\n", sysconf(_SC_NPROCESSORS_ONLN), reps);

  if (only.empty() || only == "write") {
    // The run appends one way; the third side shows what keeping the rows
    // costs a plain loop (write-keeping-rows); the fourth is the wrapper.
    std::vector<double> l, r, rk, w;
    std::string lf, rf, rkf, wf;
    RunRotated(reps, {WriteSide(file, l, lf, [&] { return CliWrite(file, rows, true, syncOff); }),
                      WriteSide(file, r, rf, [&] { return RawWrite(file, rows, true, 0); }),
                      WriteSide(file, rk, rkf, [&] { return RawWrite(file, rows, true, 0, true); }),
                      WriteSide(file, w, wf, [&] { return SqliteCppWrite(file, rows); })});
    if (lf != rf || rf != rkf || rf != wf) {
      std::fprintf(stderr, "bench: the tables differ: lumbra %s raw %s raw keeping %s sqlitecpp %s\n", lf.c_str(),
                   rf.c_str(), rkf.c_str(), wf.c_str());
      return 1;
    }
    Report("write", l, r, rows, "s", &w);
    Report("write-keeping-rows", l, rk, rows);
  }
  if (only.empty() || only == "write-app") {
    // The application's loop keeping its rows, the same loop appending one
    // way, the raw loop, the wrapper, the wrapper's loop keeping its rows in
    // a vector of structs (what keeping them costs a wrapper's program), and
    // the raw loop on a connection without its mutex (what the default
    // threading settings cost every side).
    std::vector<double> a, o, r, w, wk, rn;
    std::string af, of, rf, wf, wkf, rnf;
    const std::vector<std::function<void()>> sides{
        WriteSide(file, a, af, [&] { return AppWrite(file, rows, false); }),
        WriteSide(file, o, of, [&] { return AppWrite(file, rows, true); }),
        WriteSide(file, r, rf, [&] { return RawWrite(file, rows, true, 0); }),
        WriteSide(file, w, wf, [&] { return SqliteCppWrite(file, rows); }),
        WriteSide(file, wk, wkf, [&] { return SqliteCppWrite(file, rows, true); }),
        WriteSide(file, rn, rnf, [&] { return RawWrite(file, rows, true, 0, false, true); })};
    if (!side.empty()) {
      // One side alone (app, oneway, raw, sqlitecpp, sqlitecpp-keeping or
      // raw-nomutex), for a profiler's counts of that side only: its median
      // time, nothing compared.
      const std::vector<std::string> names{"app", "oneway", "raw", "sqlitecpp", "sqlitecpp-keeping", "raw-nomutex"};
      std::vector<double>* const times[] = {&a, &o, &r, &w, &wk, &rn};
      for (std::size_t k = 0; k < names.size(); ++k)
        if (names[k] == side) {
          RunRotated(reps, {sides[k]});
          std::printf("write-app side %s: %.4f s\n", side.c_str(), Median(*times[k]));
          return 0;
        }
      std::fprintf(stderr, "bench: no side %s (app, oneway, raw, sqlitecpp, sqlitecpp-keeping, raw-nomutex)\n",
                   side.c_str());
      return 1;
    }
    RunRotated(reps, sides);
    if (af != rf || of != rf || wf != rf || wkf != rf || rnf != rf) {
      std::fprintf(stderr,
                   "bench: the tables differ: app %s one-way %s raw %s sqlitecpp %s sqlitecpp keeping %s raw without "
                   "the mutex %s\n",
                   af.c_str(), of.c_str(), rf.c_str(), wf.c_str(), wkf.c_str(), rnf.c_str());
      return 1;
    }
    Report("write-app", a, r, rows, "s", &w);
    Report("write-oneway", o, r, rows, "s", &w);
    // Both keep every row: the dataset in its record cache, the wrapper's
    // program in a vector of structs.
    const double ma = Median(a), mk = Median(wk);
    std::printf(
        "write-app-keeping-rows: lumbra / sqlitecpp keeping its rows %.3f (lumbra %.4f s, sqlitecpp keeping "
        "%.4f s)\n",
        ma / mk, ma, mk);
    // The same raw loop with and without the connection's mutex.
    const double mr = Median(r), mn = Median(rn);
    std::printf("write-app-nomutex: raw without the connection's mutex / raw %.3f (without %.4f s, with %.4f s)\n",
                mn / mr, mn, mr);
  }
  if (only.empty() || only == "write-per-row") {
    // Every row waits for the disk here: whatever the earlier benchmarks
    // left for the system to write back must not compete with one side.
    std::vector<double> l, r;
    RunRotated(
        reps, {[&] {
                 FreshDemo(file);
                 sync();
                 l.push_back(InChild([&] { return Sample{CliWrite(file, perRowRows, false, syncNormal), 0}; }).Seconds);
               },
               [&] {
                 FreshDemo(file);
                 sync();
                 r.push_back(InChild([&] { return Sample{RawWrite(file, perRowRows, false, 1), 0}; }).Seconds);
               }});
    Report("write-per-row", l, r, perRowRows);
  }
  if (only.empty() || only == "open") {
    FreshDemo(file);
    InChild([&] { return Sample{RawWrite(file, rows, true, 0), 0}; });
    std::vector<double> lt, rt, wt, lm, rm, wm;
    RunRotated(reps, {[&] {
                        const Sample a = InChild([&] { return LumbraOpen(file); });
                        lt.push_back(a.Seconds);
                        lm.push_back(a.Extra);
                      },
                      [&] {
                        const Sample b = InChild([&] { return RawOpen(file); });
                        rt.push_back(b.Seconds);
                        rm.push_back(b.Extra);
                      },
                      [&] {
                        const Sample c = InChild([&] { return SqliteCppOpen(file); });
                        wt.push_back(c.Seconds);
                        wm.push_back(c.Extra);
                      }});
    Report("open", lt, rt, rows, "s", &wt);
    Report("open-memory", lm, rm, 0, "bytes/row", &wm);
  }
  if (only.empty() || only == "sort") {
    const std::string sortFile = dir + "/lumbra_sort.lb3";
    FillSortTable(sortFile, rows);
    for (const bool text : {true, false})
      if (!RunCheckedPair(
              text ? "sort-text" : "sort-integer", reps, rows, [&] { return LumbraSort(sortFile, text ? "s" : "n"); },
              [&] { return RawSort(sortFile, text); }))
        return 1;
    std::remove(sortFile.c_str());
    std::remove((sortFile + ".bind").c_str());
  }
  if (only.empty() || only == "filter") {
    const std::string filterFile = dir + "/lumbra_filter.lb3";
    FillSortTable(filterFile, rows);
    for (const bool text : {false, true})
      if (!RunCheckedPair(
              text ? "filter-text" : "filter-integer", reps, rows,
              [&] { return LumbraFilter(filterFile, text ? "s = A*" : "n > 0"); },
              [&] { return RawFilter(filterFile, text); }))
        return 1;
    const Sample scan = InChild([&] { return LumbraNarrowedScan(filterFile, 1000); });
    if (scan.Extra != 1.0) {
      std::fprintf(stderr, "bench: the narrowed scan was not narrowed or missed its row\n");
      return 1;
    }
    std::printf("filter-narrowed-scan: %.4f ms per scan  [%d rows]\n", scan.Seconds * 1000, rows);
    std::fflush(stdout);
    std::remove(filterFile.c_str());
    std::remove((filterFile + ".bind").c_str());
  }
  if (only.empty() || only == "locate") {
    const std::string locateFile = dir + "/lumbra_locate.lb3";
    FillSortTable(locateFile, rows);
    const int calls = rowsWanted > 0 ? 1000 : 10000;
    if (!RunCheckedPair(
            "locate-indexed", reps, 0, [&] { return LumbraLocate(locateFile, false, calls); },
            [&] { return RawLocate(locateFile, false, calls); }))
      return 1;
    const int scans = 20;  // every call reads every row
    if (!RunCheckedPair(
            "locate-scan", reps, 0, [&] { return LumbraLocate(locateFile, true, scans); },
            [&] { return RawLocate(locateFile, true, scans); }))
      return 1;
    std::remove(locateFile.c_str());
    std::remove((locateFile + ".bind").c_str());
  }
  if (only.empty() || only == "run-memory") {
    const int first = rowsWanted > 0 ? rowsWanted : quick ? 250000 : 1000000;
    std::vector<double> atFirst, atLast, ratios;
    for (int k = 0; k < (quick ? 1 : 3); ++k) {
      FreshDemo(file);
      const Sample m = InChild([&] { return RunMemory(file, first); });
      atFirst.push_back(m.Seconds);
      atLast.push_back(m.Extra);
      ratios.push_back(m.Extra / m.Seconds);
    }
    std::printf("run-memory: ratio %.3f (after %d rows %.1f MiB, after %d rows %.1f MiB)\n", Median(ratios), first,
                Median(atFirst) / 1048576.0, 4 * first, Median(atLast) / 1048576.0);
    std::fflush(stdout);
  }
  if (only.empty() || only == "open-small") {
    FreshDemo(file);
    InChild([&] { return Sample{RawWrite(file, 10, true, 0), 0}; });
    const int opens = rowsWanted > 0 ? rowsWanted : 10000;
    std::vector<double> l, r;
    RunRotated(reps, {[&] { l.push_back(InChild([&] { return LumbraOpenSmall(file, opens); }).Seconds); },
                      [&] { r.push_back(InChild([&] { return RawOpenSmall(file, opens); }).Seconds); }});
    Report("open-small", l, r, 0);
  }
  std::remove(file.c_str());
  std::remove((file + ".bind").c_str());
  return 0;
}
