// zavrix-fleet-detection: how often the fleet summary finds a slow node and
// flags a healthy one, on generated fleets whose noise is that of real runs.
//
// Usage: zavrix-fleet-detection RUNS.txt [TRIALS] [SLOW_RATIO]
//
// RUNS.txt holds many runs of one program on one machine (its complete ok
// blocks are the pool). Each generated node's run is a run drawn from the
// pool, whole (so that the tests of one run keep their common noise), times
// the node's own constant factor (lognormal, 2 % spread, as parts differ),
// times its fault: none, 0.75 on every test (25 % slower), or 0.3 on the
// 8-thread row. A fleet is 16 nodes of one group: one slower everywhere,
// one with the collapsed row, 14 healthy. For --runs 1, 3 and 5 it prints
// the share of trials in which each slow node was found and the share of
// healthy nodes flagged, then the spread of the pool per thread row.
#include "zavrix-report/fleet.h"
#include "zavrix-report/results.h"
#include "zavrix-report/status.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

namespace {

// The rates of the pool's complete ok blocks.
std::vector<report::Rates> readPool(const char *path) {
  std::ifstream in(path, std::ios::binary);
  report::Runs runs;
  std::ostringstream messages;
  report::readResults(
      in, path,
      [&runs](const report::Block &b) {
        if (b.verdict == report::Verdict::ok)
          report::addRun(runs, b);
      },
      messages);
  std::vector<report::Rates> pool;
  for (const report::Rates &r : runs.rates)
    if (std::all_of(r.begin(), r.end(), [](int32_t v) { return v > 0; }))
      pool.push_back(r);
  return pool;
}

enum Fault { healthy, slowEverywhere, collapsedRow };

// One generated run of a node with fault and its own factor.
report::Rates generatedRun(const std::vector<report::Rates> &pool,
                           std::mt19937_64 &random, double own, Fault fault) {
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  report::Rates rates = pool[pick(random)];
  for (int t = 0; t < report::testCount; ++t) {
    double factor = own;
    if (fault == slowEverywhere)
      factor *= 0.75;
    else if (fault == collapsedRow && t >= 18)
      factor *= 0.3;
    rates[t] = static_cast<int32_t>(std::max(1.0, rates[t] * factor));
  }
  return rates;
}

// The spread of the pool per row: per test, the ratio of the 95th to the
// 5th percentile and of the highest to the lowest rate; their medians over
// the row's tests.
void printSpread(const std::vector<report::Rates> &pool) {
  std::printf("\nSpread of the %zu runs per row (median over the row's tests)"
              "\n\n| row | p95 / p5 | highest / lowest |\n|---|---|---|\n",
              pool.size());
  for (int row = 0; row < layout::rowCount; ++row) {
    std::vector<double> wide, whole;
    for (int t = row * layout::columnCount; t < (row + 1) * layout::columnCount;
         ++t) {
      std::vector<double> v;
      v.reserve(pool.size());
      for (const report::Rates &r : pool)
        v.push_back(r[t]);
      std::sort(v.begin(), v.end());
      wide.push_back(v[v.size() * 95 / 100] / v[v.size() * 5 / 100]);
      whole.push_back(v.back() / v.front());
    }
    std::printf("| %dT | %.2f | %.2f |\n", report::threadCounts[row],
                report::median(wide), report::median(whole));
  }
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::cerr << "usage: zavrix-fleet-detection RUNS.txt [TRIALS] "
                 "[SLOW_RATIO]\n";
    return report::exitCode(report::ExitStatus::usage);
  }
  const std::vector<report::Rates> pool = readPool(argv[1]);
  if (pool.size() < 20) {
    std::cerr << argv[1] << ": " << pool.size()
              << " complete ok runs; at least 20 are needed\n";
    return report::exitCode(report::ExitStatus::failure);
  }
  const long trials = argc > 2 ? std::atol(argv[2]) : 1000;
  const double slowRatio =
      argc > 3 ? std::atof(argv[3]) : report::defaultSlowRatio;
  constexpr int nodes = 16;
  std::mt19937_64 random(19);
  std::lognormal_distribution<double> own(0, 0.02);
  std::printf("%ld trials of %d nodes, --slow %.2f, pool of %zu runs\n\n"
              "| --runs | 25 %% slower found | 8-thread row at 30 %% found | "
              "healthy flagged |\n|---|---|---|---|\n",
              trials, nodes, slowRatio, pool.size());
  for (int runs : {1, 3, 5}) {
    long found[3] = {}, flagged = 0;
    for (long trial = 0; trial < trials; ++trial) {
      report::Fleet fleet;
      for (int n = 0; n < nodes; ++n) {
        const Fault fault = n == 0   ? slowEverywhere
                            : n == 1 ? collapsedRow
                                     : healthy;
        const std::string name = "n" + std::to_string(n);
        report::Runs &r = fleet.jobs[""][name][{"zavrixg7", "CPU"}];
        const double factor = own(random);
        for (int k = 0; k < runs; ++k)
          r.rates.push_back(generatedRun(pool, random, factor, fault));
        r.blocks = runs;
        fleet.firstFile[name] = name;
      }
      const report::FleetSummary s = report::summarize(fleet, slowRatio, {});
      for (const report::NodeSummary &n : s.nodes) {
        const bool slow = n.status == report::NodeStatus::slow;
        const int index = std::atoi(n.node.c_str() + 1);
        if (index < 2)
          found[index] += slow;
        else
          flagged += slow;
      }
    }
    std::printf("| %d | %ld of %ld | %ld of %ld | %ld of %ld (%.2f %%) |\n",
                runs, found[0], trials, found[1], trials, flagged,
                trials * (nodes - 2), 100.0 * flagged / (trials * (nodes - 2)));
  }
  printSpread(pool);
  return report::exitCode(report::ExitStatus::ok);
}
