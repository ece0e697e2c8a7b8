#include "zavrix-report/model/screens.h"

#include "zavrix-report/model/fleet.h"
#include "zavrix-report/model/statistics.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace report {

namespace {

// A rate's place in the fleet: processor, path, precision and kernel.
using Cell = std::tuple<std::string, std::string, std::string, std::string>;

Cell cellOf(const Screen &s, std::size_t rate) {
  const ScreenCell &c = s.cells[rate];
  return {s.processor, c.path, c.precision, c.kernel};
}

// Per cell, the median over the nodes that have it of each node's median
// over its CPUs; only cells of minGroupNodes nodes or more.
std::map<Cell, double>
fleetMedians(const std::map<std::string, NodeScreen> &screens) {
  std::map<Cell, std::vector<double>> nodes;
  std::map<Cell, std::vector<double>> cpus;
  for (const auto &[node, n] : screens) {
    cpus.clear();
    for (const ScreenCpu &c : n.screen.cpus)
      for (std::size_t r = 0; r < c.rates.size(); ++r)
        if (c.rates[r] > 0)
          cpus[cellOf(n.screen, r)].push_back(c.rates[r]);
    for (auto &[cell, rates] : cpus)
      nodes[cell].push_back(median(rates));
  }
  std::map<Cell, double> medians;
  for (auto &[cell, rates] : nodes)
    if (static_cast<long>(rates.size()) >= minGroupNodes)
      medians[cell] = median(rates);
  return medians;
}

// The CPUs' ratios of n against the fleet's medians, and whether every
// CPU with one is below slowRatio.
void judgeAgainstFleet(NodeScreen &n, const std::map<Cell, double> &medians,
                       double slowRatio) {
  std::vector<double> ratios, cpuRatios;
  bool allSlow = true;
  for (const ScreenCpu &c : n.screen.cpus) {
    ratios.clear();
    for (std::size_t r = 0; r < c.rates.size(); ++r)
      if (const auto it = medians.find(cellOf(n.screen, r));
          c.rates[r] > 0 && it != medians.end() && it->second > 0)
        ratios.push_back(c.rates[r] / it->second);
    const double ratio = ratios.empty() ? 0 : median(ratios);
    n.fleetRatios.push_back(ratio);
    if (ratio > 0) {
      cpuRatios.push_back(ratio);
      allSlow = allSlow && ratio < slowRatio;
    }
  }
  n.fleetRatio = cpuRatios.empty() ? 0 : median(cpuRatios);
  n.fleetSlow = !cpuRatios.empty() && allSlow;
}

} // namespace

NodeStatus screenStatus(const NodeScreen &s) {
  const auto any = [&s](CpuStatus status) {
    return std::any_of(
        s.screen.cpus.begin(), s.screen.cpus.end(),
        [status](const ScreenCpu &c) { return c.status == status; });
  };
  // Every CPU failing alike is the build's or the reference's defect, as
  // the screen says: the node fails, its hardware is not named.
  if (any(CpuStatus::failed))
    return s.screen.allFailAlike ? NodeStatus::failed : NodeStatus::faulty;
  if (any(CpuStatus::slow) || s.fleetSlow)
    return NodeStatus::slow;
  if (any(CpuStatus::notScreened) || s.screen.interrupted ||
      s.screen.cpus.empty() || !s.screen.leftOut.empty())
    return NodeStatus::incomplete;
  return NodeStatus::ok;
}

bool namesVcpu(const NodeScreen &s) {
  const NodeStatus status = screenStatus(s);
  return s.screen.hypervisor &&
         (status == NodeStatus::faulty || status == NodeStatus::slow);
}

std::map<std::string, NodeScreen>
judgedScreens(const Fleet &fleet, const std::string &job, double slowRatio) {
  std::map<std::string, NodeScreen> screens;
  for (const auto &[run, nodes] : fleet.screens)
    if (run.empty() || (!job.empty() && ofJob(run, job)))
      for (const auto &[node, s] : nodes) {
        NodeScreen &n = screens[node];
        if (n.screen.file.empty() || s.started >= n.screen.started)
          n.screen = s;
      }
  const std::map<Cell, double> medians = fleetMedians(screens);
  for (auto &[node, n] : screens)
    judgeAgainstFleet(n, medians, slowRatio);
  return screens;
}

} // namespace report
