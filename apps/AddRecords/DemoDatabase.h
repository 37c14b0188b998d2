// The demo database of addrecords-cli --create-demo: a new file holding one
// table with one column of each kind the run fills (text, integer, float,
// small integer, Boolean, date-time), declared with the type names the
// database type's preset rules know. The benchmarks use the same table.
#pragma once

#include <string>

namespace lumbra::addrecords {

// The CREATE TABLE statement of the demo table TableName (written as a
// double-quoted identifier, whatever it holds).
std::string DemoTableSql(const std::string& TableName);

// Creates the database file FileName with the demo table TableName. The file
// must not exist. Raises the engine's error when SQLite refuses; the file
// then is removed again.
void CreateDemoDatabase(const std::string& FileName, const std::string& TableName);

}  // namespace lumbra::addrecords
