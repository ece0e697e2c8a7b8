/*
 * Puts into words what was found about a node: why one of its groups failed or was slow, and which
 * CPUs stand out in its screen. groupDetails and screenDetails collect the parts that apply and
 * join them through appendDetail, so an empty result means that there is nothing to say. How much
 * is said depends on the case: Said picks the wording for a group, and the status from
 * screenStatus picks the CPUs of a screen that are named.
 */
#include "zavrix-report/forms/details.h"

#include "zavrix-report/model/fleet_summary.h"
#include "zavrix-report/model/screens.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace report {

namespace {

// "2T 2op 12.8KB, 4T 2op 12.8KB": the first four tests and how many more.
std::string testList(const std::vector<int> &tests) {
  std::string text;
  // Five tests give four names and " and 1 more".
  const std::size_t shown = std::min<std::size_t>(tests.size(), 4);
  for (std::size_t i = 0; i < shown; ++i)
    text += (i ? ", " : "") + testName(tests[i]);
  if (tests.size() > shown)
    text += " and " + std::to_string(tests.size() - shown) + " more";
  return text;
}

// The ratio that makes a slow group slow, as said: of the row that is slow
// alone, else of the group where the text does not show it beside; with
// the threshold it is below in JUnit XML.
std::string slowRatioText(const NodeGroup &g, Said said, double slowRatio) {
  // Stays empty when the group as a whole is slow and said is Said::text; groupDetails then writes
  // a plain "slow".
  char ratio[64] = "";
  if (g.slowRow >= 0)
    std::snprintf(ratio, sizeof ratio, "the %d-thread tests at %.2f",
                  threadCounts[g.slowRow], g.rowRatios[g.slowRow]);
  else if (said != Said::text)
    std::snprintf(ratio, sizeof ratio, "ratio %.2f", g.ratio);
  // The threshold named for a single row is slowRatio * rowSlowShare, for a whole group slowRatio
  // itself: "ratio 0.60, below 0.75". The inner parentheses matter, as a char array and a string
  // literal cannot be added.
  return said != Said::junit
             ? ratio
             : ratio + (", below " + ratioText(g.slowRow >= 0
                                                   ? slowRatio * rowSlowShare
                                                   : slowRatio));
}

// "binary64 triadplus2 AVX-512 lane 5, mantissa bit 12, fails 7 of 10":
// the first failure of a CPU; "failed" where the document keeps none.
std::string failureText(const ScreenCpu &c) {
  if (c.failures.empty())
    return "failed";
  const ScreenFailure &f = c.failures.front();
  std::string text = f.precision + " " + f.kernel + " " + f.path + " lane " +
                     std::to_string(f.lane) + ", " + f.flip;
  // Without repeats the part is left off, since "fails 0 of 0" would tell nothing.
  if (f.repeats > 0)
    text += ", fails " + std::to_string(f.repeatsFailed) + " of " +
            std::to_string(f.repeats);
  return text;
}

// What is said of CPU c of a screen whose node has status.
std::string cpuDetail(const ScreenCpu &c, NodeStatus status) {
  // A CPU is described when its own status matches the node's: on a faulty node a slow CPU goes
  // unmentioned. For a failed node this function names none, because screenDetails says one
  // sentence for all.
  if (status == NodeStatus::faulty && c.status == CpuStatus::failed)
    return cpuName(c) + ": " + failureText(c);
  if (status == NodeStatus::slow && c.status == CpuStatus::slow)
    return cpuName(c) + ": " + ratioText(c.speedRatio) +
           " of the median of the node's other CPUs";
  if (status == NodeStatus::incomplete && c.status == CpuStatus::notScreened)
    return cpuName(c) + ": not screened" +
           (c.reason.empty() ? "" : ": " + c.reason);
  return {};
}

} // namespace

std::string screenDetails(const NodeScreen &s) {
  const NodeStatus status = screenStatus(s);
  std::string text;
  for (const ScreenCpu &c : s.screen.cpus)
    if (const std::string d = cpuDetail(c, status); !d.empty())
      appendDetail(text, d);
  if (status == NodeStatus::failed) {
    // Relies on a failed status coming with at least one failed CPU, as first is dereferenced
    // without a check for the end. That CPU's failure stands for the others.
    const auto first = std::find_if(
        s.screen.cpus.begin(), s.screen.cpus.end(),
        [](const ScreenCpu &c) { return c.status == CpuStatus::failed; });
    appendDetail(text, "every CPU fails alike in the screen (" +
                           failureText(*first) +
                           "): the build or its reference table is "
                           "suspect, not the hardware");
  }
  // Can follow CPUs named above: a node may have a slow CPU and also be slow against the fleet.
  if (status == NodeStatus::slow && s.fleetSlow)
    appendDetail(text, "every CPU at " + ratioText(s.fleetRatio) +
                           " of the fleet's median");
  if (status == NodeStatus::incomplete && s.screen.interrupted)
    appendDetail(text, "the screen was interrupted");
  // The parts for an incomplete screen add up: "the screen was interrupted; no CPU screened".
  if (status == NodeStatus::incomplete && s.screen.cpus.empty())
    appendDetail(text, "no CPU screened");
  if (status == NodeStatus::incomplete && !s.screen.leftOut.empty()) {
    std::string cpus;
    for (const long cpu : s.screen.leftOut)
      cpus += (cpus.empty() ? "" : ", ") + std::to_string(cpu);
    appendDetail(text, (s.screen.leftOut.size() == 1 ? "cpu " : "cpus ") +
                           cpus +
                           " outside the screen's affinity mask, not screened");
  }
  return text;
}

bool namesVcpus(const FleetSummary &s) {
  // A node may have no screen, so that is checked before it is dereferenced.
  return std::any_of(s.nodes.begin(), s.nodes.end(), [](const NodeSummary &n) {
    return n.screen && namesVcpu(*n.screen);
  });
}

// what must not be empty, or a separator with nothing after it would be left; screenDetails checks
// for that before calling.
void appendDetail(std::string &text, const std::string &what) {
  text += (text.empty() ? "" : "; ") + what;
}

std::string ratioText(double ratio) {
  char text[32] = "-";
  if (ratio > 0)
    std::snprintf(text, sizeof text, "%.2f", ratio);
  return text;
}

// The order of the parts is fixed: failed tests, tests not run, slowness, runs cut short, then
// what the group was compared with.
std::string groupDetails(const NodeGroup &g, Said said, bool ofSlow,
                         double slowRatio) {
  std::string text;
  if (!g.failedTests.empty())
    appendDetail(text, g.verdict + " in " + testList(g.failedTests));
  if (!g.notRunTests.empty())
    appendDetail(text, notRunText(g.notRunTests));
  if (g.slow) {
    const std::string what = slowRatioText(g, said, slowRatio);
    // A slow row reads "slow: the 8-thread tests at 0.60", a slow group "slow (ratio 0.60)". With
    // ofSlow the word itself is left out and the ratio stands alone.
    appendDetail(text, ofSlow           ? what
                       : what.empty()   ? std::string("slow")
                       : g.slowRow >= 0 ? "slow: " + what
                                        : "slow (" + what + ")");
  }
  if (g.incomplete)
    appendDetail(text, std::to_string(g.incomplete) + " of " +
                           std::to_string(g.runs) + " runs cut short");
  // A message ends with the findings; the notes below tell what the rates were compared with.
  if (said == Said::message)
    return text;
  // At most one of these notes is added. The check for too few nodes comes before the plain
  // unreferenced case, so a small group reads "not judged: 2 nodes in the group, none in the
  // reference".
  if (g.referenced)
    appendDetail(text, "against the reference");
  else if (g.groupNodes < minGroupNodes && g.ratio > 0)
    appendDetail(text, "not judged: " + std::to_string(g.groupNodes) +
                           (g.groupNodes == 1 ? " node" : " nodes") +
                           " in the group" +
                           (g.unreferenced ? ", none in the reference" : ""));
  else if (g.unreferenced)
    appendDetail(text, "not in the reference: against the group's median");
  return text;
}

std::string notRunText(const std::vector<int> &tests) {
  // The thread counts whose tests (a row's columns) all did not run, and
  // the other tests.
  std::vector<int32_t> rows;
  std::vector<int> others;
  for (int row = 0; row < layout::rowCount; ++row) {
    const auto inRow = [row](int t) { return t / layout::columnCount == row; };
    const auto n = std::count_if(tests.begin(), tests.end(), inRow);
    // Counting is enough only while tests holds each index once; a repeated test could make a row
    // look whole.
    if (n == layout::columnCount)
      rows.push_back(threadCounts[row]);
    else
      std::copy_if(tests.begin(), tests.end(), std::back_inserter(others),
                   inRow);
  }
  std::string text;
  // Three rows give "the 2-, 4- and 8", to which "-thread tests" is added.
  for (std::size_t i = 0; i < rows.size(); ++i)
    text += (i == 0                 ? "the "
             : i + 1 == rows.size() ? " and "
                                    : ", ") +
            std::to_string(rows[i]) + (i + 1 == rows.size() ? "" : "-");
  if (!rows.empty())
    text += "-thread tests";
  // Whole rows and single tests can both occur: "the 8-thread tests and the test 4T 2op 12800KB
  // could not start".
  if (!others.empty())
    text += (rows.empty() ? "" : " and ") +
            std::string(others.size() == 1 ? "the test " : "the tests ") +
            testList(others);
  return text + " could not start";
}

} // namespace report
