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
// healthy nodes flagged; then the same for the screening of zavrix-srun
// --drain (every node run once, those judged slow run K times more and
// drained only when still slow on all their runs) for several K, with the
// share of nodes run again; then the spread of the pool per thread row.
#include "zavrix-report/model/fleet.h"
#include "zavrix-report/model/fleet_summary.h"
#include "zavrix-report/read/results.h"
#include "zavrix-report/status.h"

#include <algorithm>
#include <array>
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

// The generated fleets: node n's fault, its own factor for a trial, its
// runs added to a fleet.
class Fleets {
public:
  static constexpr int nodes = 16;

  explicit Fleets(std::vector<report::Rates> pool) : pool_(std::move(pool)) {}

  const std::vector<report::Rates> &pool() const { return pool_; }

  static Fault faultOf(int n) {
    return n == 0 ? slowEverywhere : n == 1 ? collapsedRow : healthy;
  }

  // The own factors of a new trial's nodes.
  std::array<double, nodes> factors() {
    std::array<double, nodes> f{};
    for (double &x : f)
      x = own_(random_);
    return f;
  }

  // runs more runs of node n, whose factor is own.
  void addRuns(report::Fleet &fleet, int n, double own, int runs) {
    const std::string name = "n" + std::to_string(n);
    report::Runs &r = fleet.jobs[""][name][{"zavrixg7", "CPU"}];
    for (int k = 0; k < runs; ++k)
      r.rates.push_back(generatedRun(pool_, random_, own, faultOf(n)));
    r.blocks += runs;
    fleet.firstFile[name] = name;
  }

  // A fleet of every node with runs runs.
  report::Fleet fleet(const std::array<double, nodes> &own, int runs) {
    report::Fleet f;
    for (int n = 0; n < nodes; ++n)
      addRuns(f, n, own[n], runs);
    return f;
  }

private:
  std::vector<report::Rates> pool_;
  std::mt19937_64 random_{19};
  std::lognormal_distribution<double> own_{0, 0.02};
};

// Whether each node of fleet is slow below slowRatio.
std::array<bool, Fleets::nodes> slowNodes(const report::Fleet &fleet,
                                          double slowRatio) {
  std::array<bool, Fleets::nodes> slow{};
  for (const report::NodeSummary &n :
       report::summarize(fleet, slowRatio, {}).nodes)
    slow[std::atoi(n.node.c_str() + 1)] = n.status == report::NodeStatus::slow;
  return slow;
}

// How often each kind of node was found (flagged, drained) in the trials.
struct Tally {
  long found[2] = {}, flagged = 0;

  void add(const std::array<bool, Fleets::nodes> &slow) {
    for (int n = 0; n < Fleets::nodes; ++n)
      (n < 2 ? found[n] : flagged) += slow[n];
  }

  // "910 of 1000 | 1000 of 1000 | 421 of 14000 (3.0071 %) |", with
  // "(of 915)" after the first count: of those screened.
  void print(long trials, const Tally *screened = nullptr) const {
    const long healthyNodes = trials * (Fleets::nodes - 2);
    std::printf("%ld of %ld", found[0], trials);
    if (screened)
      std::printf(" (of %ld)", screened->found[0]);
    std::printf(" | %ld of %ld | %ld of %ld (%.4f %%) |\n", found[1], trials,
                flagged, healthyNodes, 100.0 * flagged / healthyNodes);
  }
};

// The screening of zavrix-srun --drain: every node run once, those slow
// below screen run confirm times more, and drained when slow on all their
// runs, judged with the others' one run.
struct Screening {
  double screen;
  int confirm;
  Tally screened, drained;
  long confirmed = 0; // nodes run again
};

void screenFleet(Fleets &fleets, Screening &s,
                 const std::array<double, Fleets::nodes> &own,
                 report::Fleet fleet, double slowRatio) {
  const std::array<bool, Fleets::nodes> suspect = slowNodes(fleet, s.screen);
  s.screened.add(suspect);
  if (std::none_of(suspect.begin(), suspect.end(), [](bool b) { return b; }))
    return;
  for (int n = 0; n < Fleets::nodes; ++n)
    if (suspect[n]) {
      fleets.addRuns(fleet, n, own[n], s.confirm);
      ++s.confirmed;
    }
  std::array<bool, Fleets::nodes> slow = slowNodes(fleet, slowRatio);
  for (int n = 0; n < Fleets::nodes; ++n)
    slow[n] = slow[n] && suspect[n];
  s.drained.add(slow);
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::cerr << "usage: zavrix-fleet-detection RUNS.txt [TRIALS] "
                 "[SLOW_RATIO]\n";
    return report::exitCode(report::ExitStatus::usage);
  }
  Fleets fleets(readPool(argv[1]));
  if (fleets.pool().size() < 20) {
    std::cerr << argv[1] << ": " << fleets.pool().size()
              << " complete ok runs; at least 20 are needed\n";
    return report::exitCode(report::ExitStatus::failure);
  }
  const long trials = argc > 2 ? std::atol(argv[2]) : 1000;
  const double slowRatio =
      argc > 3 ? std::atof(argv[3]) : report::defaultSlowRatio;
  std::printf("%ld trials of %d nodes, --slow %.2f, pool of %zu runs\n\n"
              "| --runs | 25 %% slower found | 8-thread row at 30 %% found | "
              "healthy flagged |\n|---|---|---|---|\n",
              trials, Fleets::nodes, slowRatio, fleets.pool().size());
  for (int runs : {1, 3, 5}) {
    Tally t;
    for (long trial = 0; trial < trials; ++trial)
      t.add(slowNodes(fleets.fleet(fleets.factors(), runs), slowRatio));
    std::printf("| %d | ", runs);
    t.print(trials);
  }

  // The nodes judged slow confirmed with more and more runs; then every
  // node below the group's median confirmed, which finds as much as one run
  // can.
  std::vector<Screening> screenings;
  for (int confirm : {4, 6, 8, 10, 12, 16})
    screenings.push_back({slowRatio, confirm, {}, {}});
  screenings.push_back({1, 16, {}, {}});
  for (long trial = 0; trial < trials; ++trial) {
    const std::array<double, Fleets::nodes> own = fleets.factors();
    const report::Fleet fleet = fleets.fleet(own, 1);
    for (Screening &s : screenings)
      screenFleet(fleets, s, own, fleet, slowRatio);
  }
  std::printf("\nScreening at 1 run: the nodes slow below the screen run "
              "again, drained when still slow\n\n"
              "| screen | more runs | nodes run again | 25 %% slower drained "
              "(of those screened) | 8-thread row at 30 %% drained | healthy "
              "drained |\n|---|---|---|---|---|---|\n");
  for (const Screening &s : screenings) {
    std::printf("| %.2f | %d | %.2f %% | ", s.screen, s.confirm,
                100.0 * s.confirmed / (trials * Fleets::nodes));
    s.drained.print(trials, &s.screened);
  }
  printSpread(fleets.pool());
  return report::exitCode(report::ExitStatus::ok);
}
