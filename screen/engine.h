// The screening engine: the inputs drawn from the seeds, one round of a
// combination (path, precision, kernel, seed) on a CPU, and the workers
// pinned to each CPU alone and to all of them together.
#pragma once

#include "screen/check.h"
#include "screen/cpus.h"
#include "screen/options.h"
#include "screen/reference.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The most paths of an architecture (screen/CMakeLists.txt), and so the
// cells of a CPU's rates: path, precision and kernel.
inline constexpr int32_t maxPaths = 3;
inline constexpr int32_t maxCells = maxPaths * 2 * 2;

// The failures a CPU keeps the records of; later ones are only counted.
inline constexpr int32_t maxFailures = 16;

// A cell's one-at-a-time measurement: kernel time and operations, and the
// best rate of one round (operations per second), which a moment's
// preemption of the worker does not lower.
struct Cell {
  double seconds = 0;
  double flops = 0;
  double best = 0;
};

// One screened CPU: its data, set up before the screen, and what its
// workers found. Written by the CPU's worker while it runs (at most one at a
// time), read by the main thread after joining it; failing is also read by
// the progress line while the worker runs.
struct CpuScreen {
  int32_t cpu = 0;
  Topology topology;
  alignas(64) float x32[reference::words<float>];
  alignas(64) double x64[reference::words<double>];
  Failure failures[maxFailures];
  int32_t failureCount = 0;        // records kept
  int64_t failedRounds = 0;        // every failing round
  int64_t failedAlone = 0;         // those of them one at a time
  std::atomic<int64_t> failing{0}; // failedRounds, for the progress line
  uint32_t repeatedCombos = 0;     // combinations whose failure was repeated
  double firstFailure = -1;        // seconds from its phase's start
  Cell cells[maxCells];            // one at a time
  double kernelSeconds = 0, checkSeconds = 0; // every round, both phases
  int64_t rounds = 0;
  bool togetherDone = false, aloneDone = false;
  const char *notScreened = nullptr; // why, when it was not
  double ratio = -1; // its speed against the others' (screen/speed.h)
  bool slow = false;
};

// A whole screen. The settings are written by the main thread before the
// workers start; the atomics are shared by the workers of a phase.
struct Screen {
  std::string level; // "quick", ..., or "seconds"
  // Where it ran, for the fleet's reader: the node, the Slurm job and step
  // ("JOB.STEP", "JOB", or empty: none) and the processor's name.
  std::string node, run, processor;
  Plan plan{}; // seconds alone per CPU, and all together
  int32_t repeats = 10;
  std::string sysRoot = "/sys";
  bool hypervisor = false;
  std::vector<int32_t> leftOut; // online CPUs outside the affinity mask
  std::vector<int32_t> paths;   // indexes in screenPaths this processor runs
  int32_t count = 0;
  std::unique_ptr<CpuScreen[]> cpus;
  timespec started{};
  double wallSeconds = 0;
  bool interrupted = false; // a signal ended it
  // All together: workers pinned, and the start once all of them are;
  // workers pinned and screening; workers repeating a failure (the others
  // go on until they are done, so that a failure is repeated as it was
  // seen); workers ended. Written and read by the workers and the main
  // thread of the phase.
  std::atomic<int32_t> ready{0};
  std::atomic<bool> go{false};
  std::atomic<int32_t> busy{0};
  std::atomic<int32_t> repeating{0};
  std::atomic<int32_t> finished{0};
};

// What the screen is doing, for the progress line: the phase, CPUs done
// (one at a time) or seconds left (all together).
struct Progress {
  Phase phase;
  int32_t done;
  double secondsLeft;
};

// Sets up the inputs of every seed. Once, before any screen.
void setupInputs();

// The paths of screenPaths that this processor runs.
std::vector<int32_t> runnablePaths();

// Makes SIGINT and SIGTERM end the screen after the rounds running.
void stopOnSignals();

// Runs the screen of s.count CPUs (s.cpus[i].cpu set), all together, then
// one at a time, then the slow verdicts, calling progress on the main
// thread as it goes. False, with error, when it could not run at all.
bool runScreen(Screen &s, const std::function<void(const Progress &)> &progress,
               std::string &error);
