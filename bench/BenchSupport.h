// What the benchmark programs share: measuring in a child process, medians,
// a fresh demo file, and the add-records run as the command line runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "LumbraDbo/database/LumbraDatabaseOptions.h"

namespace lumbra::bench {

inline constexpr char kTable[] = "bench";
// The random characters' seed of both sides of the write benchmarks.
inline constexpr std::uint64_t kSeed = 20261214;

struct Sample {
  double Seconds = 0;
  double Extra = 0;  // a second figure of the measurement (bytes per row)
};

// Runs Work in a child process (a fresh address space for every
// measurement) and returns what it measured; a failed child ends the program.
// With LUMBRA_BENCH_RUSAGE set, each child also prints its user and system
// time and page faults to the standard error, and those of its timed span
// (between its last two readings of Now).
Sample InChild(const std::function<Sample()>& Work);
double Median(std::vector<double> Values);
// Seconds on a monotonic clock.
double Now();
// Replaces File with a new demo database holding the table kTable.
void FreshDemo(const std::string& File);
// The add-records run through the run class, as addrecords-cli runs it (the
// table emptied first). Returns the run's own elapsed time: from the first
// row to the last commit, the span the raw loops time too. Ends the program
// when the run does not add every row.
double CliWrite(const std::string& File, int Rows, bool Transaction, TLumbraSynchronous Sync);

}  // namespace lumbra::bench
