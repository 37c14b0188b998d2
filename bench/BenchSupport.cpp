/*
 * Runs each piece of benchmark work in a forked child that sends its Sample back through a pipe,
 * so every measurement starts from a fresh copy of the parent's memory; any failed child ends the
 * whole program. Now reads a monotonic clock and, when usage noting is on, shifts rusage snapshots
 * through gNotes, which the child prints after Work returns. Median, FreshDemo and CliWrite supply
 * the reported figure, a new demo file and the add-records run, the last through a view that drops
 * progress and exits on errors.
 */
#include "BenchSupport.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "AddRecords/AddRecordsComponents.h"
#include "AddRecords/AddRecordsRun.h"
#include "AddRecords/DemoDatabase.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "platform/Component.h"

namespace lumbra::bench {

using namespace lumbra::addrecords;

namespace {

// With LUMBRA_BENCH_RUSAGE set, every reading of the clock also notes the
// process's user and system time and page faults, so that the child can
// tell what the span between its last two readings (the timed span) cost.
struct ClockNote {
  double Wall = 0, User = 0, Sys = 0;
  long Faults = 0, Waits = 0, Preempted = 0;
};
// Read once at static initialization; forked children inherit the value.
const bool kNoteUsage = std::getenv("LUMBRA_BENCH_RUSAGE") != nullptr;
ClockNote gNotes[2];

// Example: tv_sec 2 and tv_usec 500000 give 2.5 seconds.
double Seconds(const timeval& T) { return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_usec) / 1e6; }

class NullView : public TAddRecordsView {
 public:
  void SetProgressMax(std::int32_t) override {}
  void SetProgressPosition(std::int32_t) override {}
  void SetElapsedText(const std::string&) override {}
  void ProcessMessages() override {}
  void ShowError(const std::exception& E) override {
    std::fprintf(stderr, "bench: %s\n", E.what());
    // Exit code 2 inside an InChild child makes the parent report a failed measurement.
    std::exit(2);
  }
};

}  // namespace

Sample InChild(const std::function<Sample()>& Work) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(3);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Sample s = Work();
    if (kNoteUsage) {
      rusage u{};
      getrusage(RUSAGE_SELF, &u);
      const ClockNote& a = gNotes[0];
      const ClockNote& b = gNotes[1];
      std::fprintf(stderr,
                   "  [child: %.3f s user, %.3f s sys, %ld minor faults; timed span: %.3f s, %.3f s user, "
                   "%.3f s sys, %ld minor faults, %ld waits, %ld preemptions]\n",
                   Seconds(u.ru_utime), Seconds(u.ru_stime), u.ru_minflt, b.Wall - a.Wall, b.User - a.User,
                   b.Sys - a.Sys, b.Faults - a.Faults, b.Waits - a.Waits, b.Preempted - a.Preempted);
    }
    // The Sample goes over the pipe as raw bytes, which works because parent and child are the
    // same binary; _exit skips exit handlers and stdio flushing of buffers copied from the parent.
    if (write(fds[1], &s, sizeof s) != sizeof s) _exit(4);
    _exit(0);
  }
  close(fds[1]);
  Sample s;
  const ssize_t n = read(fds[0], &s, sizeof s);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A short read (the child died before writing), a non-zero exit code or death by a signal all
  // count as failure.
  if (n != sizeof s || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench: a measurement failed\n");
    std::exit(1);
  }
  return s;
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const std::size_t n = Values.size();
  // Example: {3,1,2} sorts to {1,2,3}, n=3, giving 2; {4,1,3,2} gives (2+3)/2 = 2.5.
  return n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

double Now() {
  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  if (kNoteUsage) {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // gNotes[0] keeps the previous reading and gNotes[1] the latest, so the printed span lies
    // between the last two calls.
    gNotes[0] = gNotes[1];
    gNotes[1] = {now, Seconds(u.ru_utime), Seconds(u.ru_stime), u.ru_minflt, u.ru_nvcsw, u.ru_nivcsw};
  }
  return now;
}

void FreshDemo(const std::string& File) {
  std::remove(File.c_str());
  // The journal goes too, so no leftover journal from an earlier run sits beside the new file.
  std::remove((File + "-journal").c_str());
  CreateDemoDatabase(File, kTable);
}

double CliWrite(const std::string& File, int Rows, bool Transaction, TLumbraSynchronous Sync) {
  platform::Component owner;
  const TAddRecordsComponents c = CreateAddRecordsComponents(owner);
  c.Db->SetFDatabase(File);
  c.Db->Open();
  c.Dataset->SetFDatasetName(kTable);
  NullView view;
  TAddRecordsRun run(*c.Db, *c.Dataset, view);
  run.SetSeed(kSeed);
  TAddRecordsSettings settings;
  settings.TableName = kTable;
  settings.RecordsCount = Rows;
  settings.Synchronous = Sync;
  settings.EmptyTable = true;
  settings.UseTransaction = Transaction;
  const TAddRecordsResult r = run.Execute(settings);
  // Exit code 5 sets this apart from pipe (3) and write (4) failures; in a child the parent sees
  // it as a failed measurement.
  if (r.RowsAdded != Rows) std::exit(5);
  return r.ElapsedSeconds;
}

}  // namespace lumbra::bench
