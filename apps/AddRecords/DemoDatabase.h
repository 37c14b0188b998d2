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

// Makes the database file FileName with the demo table TableName, unless
// something is there already. The database is built in a temporary file of
// its own beside FileName (created exclusively) and moved into place only
// when complete, without replacing anything: of two runs at once one
// creates it and the other finds it. Returns true when this call created
// FileName, false when a regular file (made by someone else) is there.
// Raises when the name is taken by anything else (a symbolic link, a FIFO,
// a device, a folder) or when SQLite refuses; only the temporary file this
// call made is ever removed.
bool CreateDemoDatabase(const std::string& FileName, const std::string& TableName);

}  // namespace lumbra::addrecords
