// File names are taken literally: a name SQLite would read as a URI opens
// the file of that name, a name that is not UTF-8 is refused instead of
// naming another file, a folder and a name too long for SQLite say so.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DatabaseFixture.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

// The working folder is Path while the object lives.
class InFolder {
 public:
  explicit InFolder(const std::string& Path) : FPrevious(std::filesystem::current_path()) {
    std::filesystem::current_path(Path);
  }
  ~InFolder() { std::filesystem::current_path(FPrevious); }

 private:
  std::filesystem::path FPrevious;
};

std::vector<std::string> FilesIn(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Folder)) names.push_back(e.path().filename().string());
  return names;
}

}  // namespace

TEST_F(DatabaseTest, ANameBeginningWithFileColonOpensThatFile) {
  // As a URI, "file:data.db?mode=memory" would be an empty in-memory
  // database, and "file:data.db" the file data.db.
  for (const std::string name : {"file:data.db", "file:data.db?mode=memory", "FILE:x.db", ":memory:"}) {
    SCOPED_TRACE(name);
    TempDir folder;
    MakeDatabaseFile(folder.File("./" + name), "CREATE TABLE literal(a)");
    InFolder in(folder.Path());
    db.SetFDatabase(name);
    db.Open();
    ASSERT_TRUE(db.Connected()) << LastError();
    EXPECT_NE(db.TableDefs().FindTable("literal"), nullptr);
    db.Close();
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::string>{name});  // no other file was made
  }
}

TEST_F(DatabaseTest, ANameThatIsNotUtf8IsRefused) {
  const std::string name = dir.File(
      "bad\xFF"
      "name.db");
  WriteFile(name, "");  // the file exists, under its very bytes
  db.SetFDatabase(name);
  EXPECT_NO_THROW(db.Open());
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(LastError(), LumbraMsg(msgDatabaseFileNameNotUtf8));
  EXPECT_EQ(FilesIn(dir.Path()).size(), 1u);  // SQLite did not make a file of another name
  EXPECT_EQ(LibraryLoadCount, 0);
}

TEST_F(DatabaseTest, ANameTooLongForSqliteSaysSo) {
  // A file whose full name exceeds what SQLite opens, and a name with a part
  // longer than the system takes.
  std::string folder = dir.Path();
  while (folder.size() < 520) {
    folder += "/" + std::string(100, 'd');
    std::filesystem::create_directory(folder);
  }
  const std::string deep = folder + "/deep.db";
  std::filesystem::rename(MakeDatabase("deep.db"), deep);  // SQLite could not make it there
  for (const std::string& name : {deep, dir.File(std::string(300, 'n') + ".db")}) {
    SCOPED_TRACE(name.size());
    db.SetFDatabase(name);
    EXPECT_NO_THROW(db.Open());
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(LastError(), platform::Format(LumbraMsg(msgDatabaseFileNameTooLong), {name}));
  }
  EXPECT_EQ(LibraryLoadCount, 0);
}
