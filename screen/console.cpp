/*
 * Turns the collected results of a screen into verdicts and console text. statusOf derives a CPU's
 * verdict from its counters and flags, and both cpuLine and printSummary go through it, so a CPU's
 * line and the totals agree as long as its record no longer changes. The progress functions work
 * apart from this: they read an atomic counter for each CPU and redraw one terminal line.
 */
#include "screen/console.h"

#include "driver/layout.h"
#include "screen/paths.h"

#include <cinttypes>

Status statusOf(const CpuScreen &c) {
  // A failure is tested first, so it stands even when the CPU's passes were cut short.
  if (c.failedRounds > 0)
    return Status::failed;
  // Slowness is judged only after this test, so a CPU with an unfinished pass is never reported as
  // slow or ok.
  if (c.notScreened != nullptr || !c.aloneDone || !c.togetherDone)
    return Status::notScreened;
  return c.slow ? Status::slow : Status::ok;
}

namespace {

bool sameRound(const Failure &a, const Failure &b) {
  // Clock, time, phase and repeat counts are left out: they may differ between CPUs that got the
  // same wrong bits at the same place.
  return a.path == b.path && a.precision == b.precision &&
         a.kernel == b.kernel && a.seed == b.seed && a.pass == b.pass &&
         a.element == b.element && a.actual == b.actual;
}

std::string idOrUnknown(int32_t id) {
  return id < 0 ? "unknown" : std::to_string(id);
}

std::string fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// How many combinations failed on c.
int32_t failedCombinations(const CpuScreen &c) {
  int32_t n = 0;
  // Each step clears the lowest set bit, so the loop runs once per failed combination: 1011
  // becomes 1010, 1000, then 0, which counts 3.
  for (uint32_t bits = c.repeatedCombos; bits != 0; bits &= bits - 1)
    ++n;
  return n;
}

} // namespace

bool allFailAlike(const Screen &s) {
  if (s.count < 2)
    return false;
  // The CPU at index 0 is compared with itself on purpose: that round still checks that it has a
  // recorded failure.
  for (int32_t i = 0; i < s.count; ++i)
    if (s.cpus[i].failureCount == 0 ||
        !sameRound(s.cpus[i].failures[0], s.cpus[0].failures[0]))
      return false;
  return true;
}

std::string combinationName(const Failure &f) {
  return std::string(precisionNames[f.precision]) + " " +
         layout::kernels[f.kernel].name + " " +
         screenPaths[f.path].binary32.name;
}

std::string cpuLine(const CpuScreen &c) {
  std::string line = "cpu " + std::to_string(c.cpu) + " (core " +
                     idOrUnknown(c.topology.core) + ", package " +
                     idOrUnknown(c.topology.package) + "): ";
  switch (statusOf(c)) {
  case Status::ok:
    return line + "ok";
  case Status::slow:
    return line + "slow: " + fixed(c.ratio, 2) +
           " of the median of the other CPUs";
  case Status::notScreened:
    // Without a stated reason, this verdict means that one of the two passes did not run to its
    // end.
    return line + "not screened: " +
           (c.notScreened != nullptr ? c.notScreened : "interrupted");
  case Status::failed:
    break;
  }
  // Only the failed verdict gets here, and it needs at least one recorded failure, as element 0 is
  // read without a check.
  const Failure &f = c.failures[0];
  // XOR leaves a 1 exactly where the expected and actual bits differ, which is the form
  // describeFlip takes.
  line += "FAILED " + combinationName(f) + " lane " + std::to_string(f.lane) +
          ": " + describeFlip(f.expected ^ f.actual, f.precision);
  if (f.repeated && f.repeats > 0)
    line += ", fails " + std::to_string(f.repeatsFailed) + " of " +
            std::to_string(f.repeats);
  // aloneDone is needed here: zero failures alone say nothing when that pass did not finish.
  if (c.aloneDone && c.failedAlone == 0)
    line += ", only with all CPUs busy";
  // One is taken off for the combination already named in this line.
  const int32_t others = failedCombinations(c) - 1;
  if (others > 0)
    line += "; also " + std::to_string(others) + " other combination" +
            (others == 1 ? "" : "s");
  return line;
}

void printSummary(std::FILE *out, const Screen &s) {
  // Indexed by the value of Status (ok, failed, slow, notScreened). The summary below prints the
  // four counts in that order, so reordering the enum means changing its format too.
  int32_t counts[4] = {};
  bool named = false;
  for (int32_t i = 0; i < s.count; ++i) {
    const Status status = statusOf(s.cpus[i]);
    ++counts[static_cast<int>(status)];
    named = named || status == Status::failed || status == Status::slow;
  }
  if (!s.leftOut.empty())
    std::fprintf(out,
                 "online CPUs outside the affinity mask, not screened: %s\n",
                 formatCpuList(s.leftOut).c_str());
  if (s.interrupted)
    std::fprintf(out, "interrupted: the CPUs not done are not screened\n");
  // This note takes the place of the hypervisor one, since identical failures everywhere do not
  // point at a single CPU.
  if (allFailAlike(s))
    std::fprintf(out, "every CPU fails alike: the build or its reference "
                      "table is suspect, not the hardware\n");
  else if (named && s.hypervisor)
    std::fprintf(out, "under a hypervisor: a vCPU may move between physical "
                      "cores, so a CPU named here is a lead, not a proof\n");
  std::string paths;
  for (const int32_t p : s.paths)
    paths +=
        (paths.empty() ? "" : ", ") + std::string(screenPaths[p].binary32.name);
  std::fprintf(
      out,
      "zavrix-screen: %d CPU%s: %d ok, %d failed, %d slow, %d not "
      "screened (%s: %s s each alone, %s s all together, %s s; %s; "
      "binary32 and binary64; %d seeds)\n",
      s.count, s.count == 1 ? "" : "s", counts[0], counts[1], counts[2],
      counts[3], s.level.c_str(), fixed(s.plan.alone, 2).c_str(),
      fixed(s.plan.together, 1).c_str(), fixed(s.wallSeconds, 1).c_str(),
      paths.c_str(), reference::seeds);
}

void printProgress(std::FILE *out, const Screen &s, const Progress &p) {
  int64_t failing = 0;
  // Relaxed loads are enough because just the number is shown and no other data is read on the
  // strength of it.
  for (int32_t i = 0; i < s.count; ++i)
    failing += s.cpus[i].failing.load(std::memory_order_relaxed) > 0 ? 1 : 0;
  // The carriage return and the erase sequence clear the old line first, so a shorter text leaves
  // no remains of a longer one.
  if (p.phase == Phase::together)
    std::fprintf(out,
                 "\r\033[Kall together (%d CPU%s): %.0f s left; %" PRId64
                 " failing",
                 s.count, s.count == 1 ? "" : "s", p.secondsLeft, failing);
  else
    std::fprintf(out,
                 "\r\033[Kone at a time: %d of %d done; %" PRId64 " failing",
                 p.done, s.count, failing);
  // The line has no line feed, so a line-buffered terminal stream would hold it back without this
  // flush.
  std::fflush(out);
}

void clearProgress(std::FILE *out) {
  std::fprintf(out, "\r\033[K");
  std::fflush(out);
}
