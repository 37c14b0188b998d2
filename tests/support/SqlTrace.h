// Records the statements SQLite runs, through the library's own trace hook
// (looked up in the same library file the engine loads, so that the test
// binaries need no link to SQLite). Used by the engine, transaction,
// database and options tests to see exactly what was sent.
#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace lumbra::test {

// The statements traced since the last StartTrace or ClearTrace, in order.
// The list lives for the whole run, so a late callback never dangles.
std::vector<std::string>& Traced();
void ClearTrace();

// Traces the connection already open; clears the list first.
void StartTrace(sqlite3* Connection);

// While it lives, every connection the library opens is traced from its
// first statement on, so that what a component sends right after its own
// open (options, refreshes) is recorded too. Clears the list first.
class TraceNewConnections {
 public:
  TraceNewConnections();
  ~TraceNewConnections();
  TraceNewConnections(const TraceNewConnections&) = delete;
  TraceNewConnections& operator=(const TraceNewConnections&) = delete;
};

}  // namespace lumbra::test
