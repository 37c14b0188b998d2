// edit_rows DATABASE: opens a dataset on the table people (id, name, age),
// keeps the rows with age >= 70 sorted by name, shows them, then gives the
// first one a year more and writes it back (Edit, Post: one UPDATE), then
// finds a row by name (Locate, searched in memory, letter case ignored).
#include <cstdio>
#include <exception>
#include <string>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: edit_rows DATABASE\n");
    return 2;
  }
  try {
    lumbra::TLumbraDatabase db;
    db.SetFDatabase(argv[1]);
    db.Open();
    if (!db.Connected()) {
      std::fprintf(stderr, "cannot open %s: %s\n", argv[1], db.DatabaseError().LastErrorMsg().c_str());
      return 1;
    }

    lumbra::TLumbraDataset people;  // reads its rows into memory when it opens
    people.SetFDatabase(&db);
    people.SetFDatasetName("people");        // a table: SELECT of all its columns
    people.SetFilterMode(lumbra::fmDirect);  // filtered in memory, by the library
    people.SetFilter("age >= 70");
    people.SetFiltered(true);
    people.SetSortedBy("name DESC");  // sorted in memory
    people.SetSorted(true);
    people.Open();

    std::printf("%d people aged 70 or more\n", people.RecordCount());
    for (people.First(); !people.Eof(); people.Next())
      std::printf("  %-12s %d\n", people.FieldByName("name")->AsString().c_str(),
                  people.FieldByName("age")->AsInteger());

    people.First();
    if (!people.Eof()) {
      lumbra::platform::TField* age = people.FieldByName("age");
      const std::string name = people.FieldByName("name")->AsString();
      people.Edit();
      age->SetAsInteger(age->AsInteger() + 1);
      people.Post();  // written at once (write mode wmDirect)
      std::printf("%s is now %d\n", name.c_str(), age->AsInteger());
    }

    // Moves to the first visible row whose name is "person 52" in any
    // letter case; false, with the cursor left where it was, when none is.
    if (people.Locate("name", lumbra::platform::Variant(std::string("person 52")),
                      {lumbra::platform::loCaseInsensitive}))
      std::printf("found %s, %d\n", people.FieldByName("name")->AsString().c_str(),
                  people.FieldByName("age")->AsInteger());
    people.Close();
    db.Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "edit_rows: %s\n", e.what());
    return 1;
  }
  return 0;
}
