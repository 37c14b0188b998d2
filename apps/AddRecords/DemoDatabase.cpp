// The demo database (see DemoDatabase.h).
#include "AddRecords/DemoDatabase.h"

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraSqlText.h"
#include "platform/Files.h"

namespace lumbra::addrecords {

std::string DemoTableSql(const std::string& TableName) {
  return "CREATE TABLE " + QuoteIdentifier(TableName) +
         " (id INTEGER PRIMARY KEY, name STRING, qty INTEGER, price FLOAT, small SMALLINT, flag BOOLEAN,"
         " created DATETIME);";
}

void CreateDemoDatabase(const std::string& FileName, const std::string& TableName) {
  TLumbraDatabase maker;  // its engine alone: opening a missing file creates it
  try {
    maker.Engine().OpenDatabase(FileName, "");
    maker.Engine().ExecSQL(DemoTableSql(TableName));
    maker.Engine().CloseDatabase();
  } catch (...) {
    try {
      maker.Engine().CloseDatabase();
    } catch (...) {
    }
    platform::DeleteFile(FileName);
    throw;
  }
}

}  // namespace lumbra::addrecords
