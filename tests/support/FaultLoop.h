// The fault loop of a write path: the path is run once through the
// fault-injecting file layer (FaultVfs.h) to count its file operations, then
// once per failure point with the N-th call of one kind failing, for every
// failure kind. After every run it checks what must hold whatever failed:
// a failure reaches the caller with SQLite's code and reason, the file holds
// exactly the rows the caller was told were written (the path's own checks
// compare the components' state with it, and may finish the work with
// nothing failing), no hot journal is left once the components closed, and
// the file passes integrity_check. Each loop prints how many points it
// covered. A new write path is one FaultPath: a preparation, the run, the
// rows it must leave, and the checks of its components.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/FaultVfs.h"
#include "support/SqliteFile.h"

namespace lumbra::platform {
class TDataSet;
}

namespace lumbra::test {

// What the caller of a write path was told.
struct FaultOutcome {
  bool Failed = false;
  std::string Message;  // the error's message
  int SqliteCode = 0;   // and SQLite's code and reason it carried
  std::string SqliteMessage;
  // Set by the loop: whether the failure of a file operation was given in
  // this run, and of which kind.
  bool Injected = false;
  FaultOp InjectedOp = FaultOp::Write;
};

// Runs Action and notes the error it raised, if any (any exception).
FaultOutcome OutcomeOf(const std::function<void()>& Action);

struct FaultPath {
  std::string Name;
  std::string File;  // the database file written (its journals are watched with it)
  // Makes the file afresh and opens the components; nothing fails here.
  std::function<void()> Prepare;
  // The write path itself.
  std::function<FaultOutcome()> Run;
  // With nothing failing any more and the components still open: checks
  // their state against the outcome (the cache and pending changes) and may
  // finish the work (post again, apply again). Returns the outcome the file
  // must now reflect.
  std::function<FaultOutcome(const FaultOutcome&)> Settle;
  // Closes the components.
  std::function<void()> Close;
  // The rows of the file the path writes, read on a connection of its own
  // (the order must be fixed by the query).
  std::string StateSql;
  // The rows StateSql must give after the outcome Settle returned.
  std::function<std::vector<SqlRow>(const FaultOutcome&)> Expected;
  // Largest number of failure points of one kind; above it a stride is used.
  int MaxPoints = 150;
};

struct FaultLoopCount {
  const char* Kind = "";
  int Calls = 0;   // calls of the kind in the run with nothing failing
  int Points = 0;  // failure points run
  int Stride = 1;
  int Failed = 0;      // runs the caller was told failed
  int Succeeded = 0;   // runs it was told succeeded (the failure was absorbed)
  int NotReached = 0;  // runs that made fewer calls than the count: nothing failed
};

// Runs the loop of Path for every kind of FaultKinds(); test failures are
// reported through GoogleTest with the kind and the point. Prints one line
// per kind: "fault loop <path> <kind>: <points> of <calls> points (stride
// s): <failed> failed, <succeeded> succeeded (<n> not reached)".
std::vector<FaultLoopCount> RunFaultLoop(const FaultPath& Path);

// Expects every kind but truncation to have had failure points (a write
// path that shrinks no file truncates nothing).
void ExpectCovered(const std::vector<FaultLoopCount>& Counts);

// The dataset's records as the text of the given fields' values ("<null>"
// for a null), in the numeric order of the first field (the tables' id).
std::vector<SqlRow> DatasetRows(platform::TDataSet& Dataset, const std::vector<const char*>& Fields);

// Whether File's rollback journal is hot (it exists with a header that is
// not zeroed) or a write-ahead log with frames is left beside it.
bool HotJournal(const std::string& File);

}  // namespace lumbra::test
