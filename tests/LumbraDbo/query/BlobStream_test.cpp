// Blob streams: what each mode starts with and stores, the null value of an
// empty content, the field-change event, blobs written through a stream and
// read back from the file by SQLite itself, the postponed write, and the
// refusals (not editing, a stream that outlives its record's edit, a field
// that holds no blob).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/query/LumbraBlobStream.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "platform/Application.h"
#include "platform/db/FieldClasses.h"
#include "platform/db/Fields.h"
#include "support/Raised.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

using namespace lumbra;
using platform::bmRead;
using platform::bmReadWrite;
using platform::bmWrite;
using platform::TStream;
using test::RaisedBy;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(const std::string& Text) { return Bytes(Text.begin(), Text.end()); }

std::string Hex(const Bytes& Data) {
  static const char* const digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(Data.size() * 2);
  for (const std::uint8_t b : Data) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

class RecordingApplication : public platform::HeadlessApplication {
 public:
  RecordingApplication() : FPrevious(platform::SetApplication(this)) {}
  ~RecordingApplication() override { platform::SetApplication(FPrevious); }
  void ShowException(const std::exception& E) override { Shown.push_back(E.what()); }
  std::vector<std::string> Shown;

 private:
  platform::ApplicationServices* FPrevious;
};

class BlobStreamTest : public ::testing::Test {
 protected:
  BlobStreamTest() {
    db.SetName("Db");
    ds.SetName("Ds");
    ds.SetFDatabase(&db);
  }
  void SetUp() override {
    test::MakeDatabaseFile(file,
                           "CREATE TABLE b(id integer, data blob, note memo, name varchar(10));"
                           "INSERT INTO b VALUES (1, x'6F6C642D6C6F6E672D636F6E74656E74', 'old memo', 'one'),"
                           " (2, NULL, NULL, 'two');");
    db.DatatypeOptions().SetFUnicodeEncoding(ueUTF8);
    db.SetFDatabase(file);
    db.Open();
    ASSERT_TRUE(db.Connected()) << db.DatabaseError().LastErrorMsg();
    ds.SetFDatasetName("b");
    ds.Open();
    ASSERT_TRUE(ds.Active());
    ASSERT_EQ(Data().DataType(), ftBlob);
    ASSERT_EQ(ds.FieldByName("note")->DataType(), ftMemo);
  }
  void TearDown() override {
    ds.Close();
    db.Close();
  }
  platform::TField& Data() { return *ds.FieldByName("data"); }
  void GoTo(int Id) {
    for (ds.First(); !ds.Eof(); ds.Next())
      if (ds.FieldByName("id")->AsInteger() == Id) return;
    FAIL() << "no row " << Id;
  }
  // The whole content a fresh read stream gives.
  Bytes ReadAll(platform::TField& Field) {
    std::unique_ptr<TStream> s = ds.CreateBlobStream(&Field, bmRead);
    Bytes out(static_cast<std::size_t>(s->Size()));
    s->SetPosition(0);
    s->ReadBuffer(out.data(), static_cast<std::int64_t>(out.size()));
    return out;
  }
  void WriteAll(platform::TField& Field, const Bytes& Content, platform::TBlobStreamMode Mode = bmWrite) {
    std::unique_ptr<TStream> s = ds.CreateBlobStream(&Field, Mode);
    s->WriteBuffer(Content.data(), static_cast<std::int64_t>(Content.size()));
  }
  // SQLite's own view of a row's blob: its type and its bytes in hex.
  test::SqlRow Stored(int Id, const std::string& Column = "data") {
    return test::QueryRows(db.GetEngine(), "SELECT typeof(" + Column + "), hex(" + Column +
                                               ") FROM b WHERE id = " + std::to_string(Id) + ";")
        .at(0);
  }

  test::TempDir dir;
  const std::string file = dir.File("b.lb3");
  TLumbraDatabase db;
  TLumbraDataset ds;
};

TEST_F(BlobStreamTest, WriteReplacesTheContentAndAnEmptyOneIsNull) {
  GoTo(1);
  ASSERT_EQ(ReadAll(Data()), B("old-long-content"));
  ds.Edit();
  WriteAll(Data(), B("new"));  // shorter than before: nothing of the old may stay
  EXPECT_EQ(ReadAll(Data()), B("new"));
  EXPECT_TRUE(static_cast<platform::TBlobField&>(Data()).Modified());
  EXPECT_TRUE(ds.Modified());
  ds.Post();
  EXPECT_EQ(Stored(1), (test::SqlRow{"blob", Hex(B("new"))}));

  // Writing nothing replaces the content by nothing: null, on a null field
  // as on one with a value.
  for (const int id : {2, 1}) {
    SCOPED_TRACE(id);
    GoTo(id);
    ds.Edit();
    { std::unique_ptr<TStream> s = ds.CreateBlobStream(&Data(), bmWrite); }
    EXPECT_TRUE(Data().IsNull());
    ds.Post();
    EXPECT_EQ(Stored(id), (test::SqlRow{"null", ""}));
  }
}

TEST_F(BlobStreamTest, ReadWriteStartsWithTheContentAndOverwritesFromThePosition) {
  GoTo(1);
  ds.Edit();
  {
    std::unique_ptr<TStream> s = ds.CreateBlobStream(&Data(), bmReadWrite);
    EXPECT_EQ(s->Size(), 16);
    EXPECT_EQ(s->Position(), 0);
    s->SetPosition(4);
    s->WriteBuffer("LONG", 4);
    s->Seek(0, platform::soEnd);
    s->WriteBuffer("!", 1);
  }
  EXPECT_EQ(ReadAll(Data()), B("old-LONG-content!"));
  {
    // A shorter size is a change too.
    std::unique_ptr<TStream> s = ds.CreateBlobStream(&Data(), bmReadWrite);
    s->SetSize(3);
  }
  EXPECT_EQ(ReadAll(Data()), B("old"));
  {
    // Written through a read stream: the content is replaced, not appended.
    std::unique_ptr<TStream> s = ds.CreateBlobStream(&Data(), bmRead);
    s->WriteBuffer("O", 1);
  }
  EXPECT_EQ(ReadAll(Data()), B("Old"));
  {
    // Loaded whole from another stream.
    TLumbraBlobStream s(&Data(), bmReadWrite);
    platform::TMemoryStream source;
    source.WriteBuffer("loaded", 6);
    s.LoadFromStream(source);
  }
  EXPECT_EQ(ReadAll(Data()), B("loaded"));
  ds.Post();
  EXPECT_EQ(Stored(1), (test::SqlRow{"blob", Hex(B("loaded"))}));
  ds.Edit();
  {
    TLumbraBlobStream s(&Data(), bmRead);
    s.Clear();
  }
  EXPECT_TRUE(Data().IsNull());
  ds.Post();
  EXPECT_EQ(Stored(1), (test::SqlRow{"null", ""}));
}

TEST_F(BlobStreamTest, AReadStreamNeverWrittenChangesNothing) {
  int changes = 0;
  Data().OnChange = [&](platform::TField&) { ++changes; };
  for (const int id : {1, 2}) {
    SCOPED_TRACE(id);
    GoTo(id);
    const bool wasNull = Data().IsNull();
    ds.Edit();
    {
      std::unique_ptr<TStream> s = ds.CreateBlobStream(&Data(), bmRead);
      Bytes sink(64);
      s->Read(sink.data(), 64);
    }
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(ds.Modified());
    EXPECT_FALSE(static_cast<platform::TBlobField&>(Data()).Modified());
    // Reading a null value leaves it null: SQLite holds NULL.
    EXPECT_EQ(Data().IsNull(), wasNull);
    const std::uint8_t* value = ds.Recordset().FieldValuePtr(ds.RecNo() - 1, Data().Tag());
    EXPECT_FALSE(TLumbraRecordset::IsFieldChanged(value));
    ds.Cancel();
  }
  // A write is told once, when the stream goes.
  GoTo(2);
  ds.Edit();
  {
    std::unique_ptr<TStream> s = ds.CreateBlobStream(&Data(), bmWrite);
    s->WriteBuffer("a", 1);
    s->WriteBuffer("b", 1);
    EXPECT_EQ(changes, 0);
  }
  EXPECT_EQ(changes, 1);
  ds.Cancel();
  EXPECT_TRUE(Data().IsNull());  // the cancel brought the old value back
}

TEST_F(BlobStreamTest, BlobsWrittenThroughAStreamAreTheFilesBytes) {
  Bytes zeros = {0, 1, 0, 0, 255, 0, 'x', 0};
  Bytes mib(1 << 20);
  for (std::size_t i = 0; i < mib.size(); ++i) mib[i] = static_cast<std::uint8_t>((i * 7919u) >> 3);
  struct Case {
    const char* Name;
    Bytes Content;
  };
  const std::vector<Case> cases = {{"zero bytes", zeros}, {"1 MiB", mib}, {"empty", {}}};
  int id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Appended and edited: the INSERT and the UPDATE both bind it.
    ++id;
    ds.Append();
    ds.FieldByName("id")->SetAsInteger(id);
    WriteAll(Data(), c.Content);
    ds.Post();
    GoTo(1);
    ds.Edit();
    WriteAll(Data(), c.Content);
    ds.Post();
    const test::SqlRow expected = c.Content.empty() ? test::SqlRow{"null", ""} : test::SqlRow{"blob", Hex(c.Content)};
    EXPECT_EQ(Stored(id), expected);
    EXPECT_EQ(Stored(1), expected);
  }
  // Read again from the file into a fresh cache, the streams give the same
  // bytes.
  ds.Close();
  ds.Open();
  id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    GoTo(++id);
    EXPECT_EQ(Data().IsNull(), c.Content.empty());
    EXPECT_TRUE(ReadAll(Data()) == c.Content);
  }
}

TEST_F(BlobStreamTest, MemosAreTextsInTheFileAndInTheField) {
  // A memo's stream holds UTF-8, a wide memo's UTF-16; SQLite holds TEXT
  // either way.
  for (const auto encoding : {ueUTF8, ueUTF16}) {
    SCOPED_TRACE(encoding);
    ds.Close();
    db.Close();
    db.DatatypeOptions().SetFUnicodeEncoding(encoding);
    db.Open();
    ds.Open();
    platform::TField& note = *ds.FieldByName("note");
    ASSERT_EQ(note.DataType(), encoding == ueUTF8 ? ftMemo : ftWideMemo);
    GoTo(1);
    EXPECT_EQ(note.AsString(), "old memo");
    GoTo(2);
    ds.Edit();
    note.SetAsString("a memo, with ünïcode");
    ds.Post();
    EXPECT_EQ(
        test::QueryRows(db.GetEngine(), "SELECT typeof(note), note = 'a memo, with ünïcode' FROM b WHERE id = 2;"),
        (std::vector<test::SqlRow>{{"text", "1"}}));
    ds.Refresh();
    GoTo(2);
    EXPECT_EQ(note.AsString(), "a memo, with ünïcode");
  }
}

TEST_F(BlobStreamTest, AMemoOfAUtf16FileReadsAndWritesBackAsTheSameText) {
  // SQLite keeps the texts of this file as UTF-16; the memo field still holds
  // UTF-8, and writing its record back leaves the text as it was.
  ds.Close();
  db.Close();
  test::MakeDatabaseFile(dir.File("utf16.db"),
                         "PRAGMA encoding = 'UTF-16le';"
                         "CREATE TABLE b(id integer, data blob, note memo, name varchar(10));"
                         "INSERT INTO b VALUES (1, NULL, 'ünïcode memo', 'one');");
  db.SetFDatabase(dir.File("utf16.db"));
  db.Open();
  ds.Open();
  platform::TField& note = *ds.FieldByName("note");
  ASSERT_EQ(note.DataType(), ftMemo);
  GoTo(1);
  EXPECT_EQ(note.AsString(), "ünïcode memo");
  ds.Edit();
  ds.FieldByName("name")->SetAsString("edited");
  ds.Post();
  EXPECT_EQ(test::QueryRows(db.GetEngine(), "SELECT typeof(note), note = 'ünïcode memo', name FROM b;"),
            (std::vector<test::SqlRow>{{"text", "1", "edited"}}));
}

TEST_F(BlobStreamTest, APostponedWriteTakesTheBlob) {
  ds.Close();
  ds.SetFWriteMode(wmPostponed);
  ds.Open();
  GoTo(2);
  ds.Edit();
  WriteAll(Data(), B("later"));
  ds.Post();
  EXPECT_EQ(Stored(2), (test::SqlRow{"null", ""}));
  ds.ApplyChanges();
  EXPECT_EQ(Stored(2), (test::SqlRow{"blob", Hex(B("later"))}));
}

TEST_F(BlobStreamTest, WritesOutsideTheRecordsEditAreRefused) {
  GoTo(1);
  // Browsing: a writing stream is refused at once, a reading one is not.
  for (const auto mode : {bmWrite, bmReadWrite}) {
    EXPECT_EQ(RaisedBy([&] { ds.CreateBlobStream(&Data(), mode); }), "Ds: Dataset not in edit or insert mode");
  }
  EXPECT_EQ(ReadAll(Data()), B("old-long-content"));

  // A stream kept past its record's Post is not stored: the cache keeps
  // what the file holds, and the error goes to the error display.
  RecordingApplication app;
  ds.Edit();
  std::unique_ptr<TStream> late = ds.CreateBlobStream(&Data(), bmWrite);
  late->WriteBuffer("late", 4);
  ds.Post();
  late.reset();
  EXPECT_EQ(app.Shown, (std::vector<std::string>{"Ds: Dataset not in edit or insert mode"}));
  EXPECT_EQ(ReadAll(Data()), B("old-long-content"));
  EXPECT_EQ(Stored(1), (test::SqlRow{"blob", Hex(B("old-long-content"))}));

  // ... nor when another record is being edited by then.
  app.Shown.clear();
  ds.Edit();
  late = ds.CreateBlobStream(&Data(), bmWrite);
  late->WriteBuffer("late", 4);
  ds.Cancel();
  GoTo(2);
  ds.Edit();
  late.reset();
  EXPECT_EQ(app.Shown, (std::vector<std::string>{"Ds: TLumbraBlobStream.Destroy : The record of the stream is no "
                                                 "longer the one being edited; the field data was not written."}));
  EXPECT_TRUE(Data().IsNull());
  ds.Cancel();
  GoTo(1);
  EXPECT_EQ(ReadAll(Data()), B("old-long-content"));
}

TEST_F(BlobStreamTest, OnlyBlobFieldsHaveStreams) {
  EXPECT_EQ(RaisedBy([&] { ds.CreateBlobStream(ds.FieldByName("name"), bmRead); }),
            "Ds: TLumbraBlobStream.Create : The field name is not a blob or memo field.");
  // Without a record the stream moves no bytes.
  ds.Close();
  ds.SetSQLText("SELECT * FROM b WHERE id < 0");
  ds.Open();
  ASSERT_TRUE(ds.IsEmpty());
  TLumbraBlobStream s(&Data(), bmRead);
  EXPECT_FALSE(s.Opened());
  char c = 'x';
  EXPECT_EQ(s.Write(&c, 1), 0);
  EXPECT_EQ(s.Read(&c, 1), 0);
  EXPECT_EQ(s.ActiveRecIndex(), -1);
}

}  // namespace
