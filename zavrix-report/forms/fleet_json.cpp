// The fleet summary as JSON.
#include "zavrix-report/forms/fleet_json.h"

#include "zavrix-report/common/text.h"
#include "zavrix-report/forms/details.h"
#include "zavrix-report/forms/messages.h"
#include "zavrix-report/model/fleet_summary.h"
#include "zavrix-report/model/screens.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace report {

namespace {

// Turns test indexes into the names testName gives them, in the order they came. An empty list
// gives an empty array, not null, so failed_tests can be read as a list in a group without
// failures.
nlohmann::ordered_json testNames(const std::vector<int> &tests) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (int t : tests)
    list.push_back(testName(t));
  return list;
}

// A number, or null for 0 (none).
nlohmann::ordered_json ratioOrNull(double r) {
  // A negative ratio or a NaN fails this comparison too and becomes null, so a reader meets only
  // positive numbers or null.
  return r > 0 ? nlohmann::ordered_json(r) : nlohmann::ordered_json();
}

// One group of a node. The ordered type keeps the keys in the order they are inserted, so moving
// an entry changes the output.
nlohmann::ordered_json groupJson(const NodeGroup &g) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  // A thread row without a ratio keeps its place as null, so position still tells the row: 0.98,
  // 0, 0.51 becomes [0.98,null,0.51].
  for (double r : g.rowRatios)
    rows.push_back(ratioOrNull(r));
  // The verdict is written only where groupFailed holds and is null otherwise, whatever g.verdict
  // contains.
  nlohmann::ordered_json group(
      {{"program", g.group.first},
       {"processor", g.group.second.empty()
                         ? nlohmann::ordered_json()
                         : nlohmann::ordered_json(g.group.second)},
       {"group_nodes", g.groupNodes},
       {"runs", g.runs},
       {"incomplete", g.incomplete},
       {"ratio", ratioOrNull(g.ratio)},
       {"slow", g.slow},
       {"row_ratios", rows},
       {"against", g.referenced ? "reference" : "group"},
       {"verdict", groupFailed(g) ? nlohmann::ordered_json(g.verdict)
                                  : nlohmann::ordered_json()},
       {"failed_tests", testNames(g.failedTests)}});
  // Only where there are some, as the reason below.
  if (!g.notRunTests.empty())
    group["not_run_tests"] = testNames(g.notRunTests);
  return group;
}

// The first failure of a CPU, or null.
nlohmann::ordered_json failureJson(const ScreenCpu &c) {
  if (c.failures.empty())
    return {};
  // The empty case has returned above, as front() needs at least one element. Later failures of
  // the CPU are not written.
  const ScreenFailure &f = c.failures.front();
  return {{"path", f.path},
          {"precision", f.precision},
          {"kernel", f.kernel},
          {"lane", f.lane},
          {"flip", f.flip},
          {"repeats", f.repeats},
          {"repeats_failed", f.repeatsFailed}};
}

// c must be a CPU of s, since its rates carry no names of their own and are matched by index to
// the cells of s.
nlohmann::ordered_json cpuJson(const Screen &s, const ScreenCpu &c,
                               double fleetRatio) {
  nlohmann::ordered_json rates = nlohmann::ordered_json::array();
  // Cells without a rate are skipped, so the array can be shorter than s.cells and its positions
  // mean nothing: rates 0, 512.5, 0 give one entry, labelled from cells[1].
  for (std::size_t r = 0; r < c.rates.size(); ++r)
    if (c.rates[r] > 0)
      rates.push_back({{"path", s.cells[r].path},
                       {"precision", s.cells[r].precision},
                       {"kernel", s.cells[r].kernel},
                       {"mflops", c.rates[r]}});
  return {{"cpu", c.cpu},
          {"core", c.core},
          {"package", c.package},
          {"status", cpuStatusName(c.status)},
          {"reason", c.reason.empty() ? nlohmann::ordered_json()
                                      : nlohmann::ordered_json(c.reason)},
          {"speed_ratio", ratioOrNull(c.speedRatio)},
          {"fleet_ratio", ratioOrNull(fleetRatio)},
          {"failure", failureJson(c)},
          {"rates", rates}};
}

nlohmann::ordered_json screenJson(const NodeScreen &s) {
  nlohmann::ordered_json cpus = nlohmann::ordered_json::array();
  // fleetRatios runs parallel to the screen's CPUs and is read unchecked, so it must hold an entry
  // for each of them, 0 where there is no ratio.
  for (std::size_t i = 0; i < s.screen.cpus.size(); ++i)
    cpus.push_back(cpuJson(s.screen, s.screen.cpus[i], s.fleetRatios[i]));
  const auto textOrNull = [](const std::string &t) {
    return t.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(t);
  };
  return {{"file", s.screen.file},
          {"line", s.screen.line},
          {"run", textOrNull(printableName(s.screen.run))},
          {"started", textOrNull(s.screen.started)},
          {"level", textOrNull(s.screen.level)},
          {"processor", textOrNull(s.screen.processor)},
          {"hypervisor", s.screen.hypervisor},
          {"interrupted", s.screen.interrupted},
          {"status", nodeStatusName(screenStatus(s))},
          {"fleet_ratio", ratioOrNull(s.fleetRatio)},
          {"fleet_slow", s.fleetSlow},
          {"details", screenDetails(s)},
          {"left_out", s.screen.leftOut},
          {"cpus", cpus}};
}

// Gathers a node's groups, then its reason and screen where it has them. Those two keys are absent
// otherwise, unlike file, which is null when empty.
nlohmann::ordered_json nodeJson(const NodeSummary &n) {
  nlohmann::ordered_json groups = nlohmann::ordered_json::array();
  for (const NodeGroup &g : n.groups)
    groups.push_back(groupJson(g));
  nlohmann::ordered_json node = {{"node", printableName(n.node)},
                                 {"status", nodeStatusName(n.status)},
                                 {"file", n.file.empty()
                                              ? nlohmann::ordered_json()
                                              : nlohmann::ordered_json(n.file)},
                                 {"groups", groups}};
  if (!n.reason.empty())
    node["reason"] = n.reason;
  if (n.screen)
    node["screen"] = screenJson(*n.screen);
  // The same line that nodeMessage gives elsewhere, so scripts need not rebuild it from the
  // groups. Added last, it ends the object.
  node["message"] = nodeMessage(n);
  return node;
}

} // namespace

void writeFleetJson(std::ostream &out, const FleetSummary &s) {
  nlohmann::ordered_json counts = nlohmann::ordered_json::object();
  // The status numbered 0 is counted only in a screened fleet, in step with the version below. The
  // loop relies on the numbering of NodeStatus, which also indexes s.counts.
  for (int status = s.screened ? 0 : 1; status < nodeStatusCount; ++status)
    counts[nodeStatusName(static_cast<NodeStatus>(status))] = s.counts[status];
  const nlohmann::ordered_json head = {
      {"format", "zavrix-report-fleet"},
      {"version", s.screened ? fleetScreenJsonVersion : fleetJsonVersion},
      {"job", s.job.empty() ? nlohmann::ordered_json()
                            : nlohmann::ordered_json(printableName(s.job))},
      {"slow_ratio", s.slowRatio},
      {"min_group_nodes", minGroupNodes},
      {"reference", s.referenced},
      {"counts", counts}};
  // The head is dumped as a complete object, then its closing brace is cut off so that the nodes
  // can be appended by hand: {"counts":{}} would continue as {"counts":{},"nodes":[.
  const std::string text = head.dump();
  // The nodes come last, one line each, so that a large fleet streams.
  out << text.substr(0, text.size() - 1) << ",\"nodes\":[";
  bool first = true;
  for (const NodeSummary &n : s.nodes) {
    // The separator goes before each node but the first, so no comma trails. dump() without an
    // indent escapes line breaks inside strings, which keeps a node on one line.
    out << (first ? "\n" : ",\n") << nodeJson(n).dump();
    first = false;
  }
  // Closes the array and the brace removed from the head. Without nodes the array holds only a
  // line break, which is still valid JSON.
  out << "\n]}\n";
}

} // namespace report
