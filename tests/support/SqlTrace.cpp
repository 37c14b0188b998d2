// The trace recorder of SqlTrace.h: sqlite3_trace_v2 on one connection, and
// an automatic extension that installs it on every new connection.
#include "support/SqlTrace.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "LumbraApi_v3.h"
#include "platform/DynLib.h"

namespace lumbra::test {

namespace {

// The library stays loaded for the whole run: the hooks registered in it
// must not vanish when an engine unloads its own handle.
void* Symbol(const char* Name) {
  static platform::DynLib lib;
  if (!lib.Loaded()) lib.Load(SqliteDefaultLibrary);
  return lib.Symbol(Name);
}

int Record(unsigned, void*, void*, void* X) {
  Traced().push_back(static_cast<const char*>(X));
  return 0;
}

void Install(sqlite3* Connection) {
  auto trace = reinterpret_cast<decltype(&::sqlite3_trace_v2)>(Symbol("sqlite3_trace_v2"));
  ASSERT_NE(trace, nullptr);
  trace(Connection, SQLITE_TRACE_STMT, Record, nullptr);
}

int OnNewConnection(sqlite3* Connection, const char**, const sqlite3_api_routines*) {
  Install(Connection);
  return SQLITE_OK;
}

using AutoExtension = void (*)();

}  // namespace

std::vector<std::string>& Traced() {
  static std::vector<std::string> statements;
  return statements;
}

void ClearTrace() { Traced().clear(); }

void StartTrace(sqlite3* Connection) {
  ClearTrace();
  Install(Connection);
}

TraceNewConnections::TraceNewConnections() {
  auto add = reinterpret_cast<decltype(&::sqlite3_auto_extension)>(Symbol("sqlite3_auto_extension"));
  EXPECT_NE(add, nullptr);
  ClearTrace();
  if (add) {
    EXPECT_EQ(add(reinterpret_cast<AutoExtension>(&OnNewConnection)), SQLITE_OK);
  }
}

TraceNewConnections::~TraceNewConnections() {
  // Reset rather than cancel: it also frees the library's list, which would
  // otherwise be lost when the library is unloaded at exit.
  auto reset = reinterpret_cast<decltype(&::sqlite3_reset_auto_extension)>(Symbol("sqlite3_reset_auto_extension"));
  if (reset) reset();
}

}  // namespace lumbra::test
