// list_tables DATABASE: opens a database file and lists its tables, each with
// its fields: the declared type and the field type the library's rules give
// it ("Unknown" where the rules leave it open: a dataset then takes SQLite's
// column affinity). The rowid is listed as a field of its own.
#include <cstdio>
#include <exception>

#include "LumbraConst.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "LumbraVersion.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: list_tables DATABASE\n");
    return 2;
  }
  try {
    lumbra::TLumbraDatabase db;  // loads libsqlite3.so.0 when it opens
    db.SetFDatabase(argv[1]);
    db.Open();  // reads the schema; a file that does not open leaves it disconnected
    if (!db.Connected()) {
      std::fprintf(stderr, "cannot open %s: %s\n", argv[1], db.DatabaseError().LastErrorMsg().c_str());
      return 1;
    }
    std::printf("Lumbra %s, %s\n", lumbra::kVersion, argv[1]);
    const lumbra::TLumbraTableDefs& tables = db.TableDefs();
    for (int i = 0; i < tables.Count(); ++i) {
      const lumbra::TLumbraTableDef& table = *tables.Items(i);
      if (table.TableName().rfind("sqlite_", 0) == 0) continue;  // SQLite's own schema table
      std::printf("%s\n", table.TableName().c_str());
      const lumbra::TLumbraTableFieldDefs& fields = table.FieldDefs();
      for (int k = 0; k < fields.Count(); ++k) {
        const lumbra::TLumbraTableFieldDef& field = *fields.Items(k);
        std::printf("  %-16s %-12s %s\n", field.FieldName().c_str(), field.NativeDataType().c_str(),
                    lumbra::FieldTypeNames[field.DataType()].data());
      }
    }
    db.Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "list_tables: %s\n", e.what());
    return 1;
  }
  return 0;
}
