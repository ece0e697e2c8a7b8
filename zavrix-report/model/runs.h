// The runs of one program on one processor, test by test: their rates,
// verdicts and statistics, which the fleet, the --summary table and a
// node's history judge.
#pragma once

#include "zavrix-report/read/results.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace report {

// The 24 tests of a block, row by row (threads) and column by column.
inline constexpr int testCount = layout::testCount;
using Rates = std::array<int32_t, testCount>; // 0: no usable rate

// "2T 32op 12.8KB": the test at index t (row * 6 + column).
std::string testName(int t);

// The median of values (not empty; reordered); the mean of the middle two
// of an even count.
double median(std::vector<double> &values);

// The runs of one program on one processor: of one node (the fleet) or of
// one machine (--summary).
struct Runs {
  std::vector<Rates> rates;      // one entry per block with a usable rate
  long blocks = 0;               // every block, those without rates too
  long incomplete = 0;           // blocks cut short, their values sound
  Verdict verdict = Verdict::ok; // the worst verdict of a failed block
  std::vector<int> failedTests;  // tests with a wrong check value, in order
  std::vector<int> notRunTests;  // tests that did not run, in order
};

// Per test: the median over runs, with the lowest and the highest rate;
// count 0 where no run has a rate.
struct TestStatistics {
  std::array<double, testCount> median{}, lowest{}, highest{};
  std::array<long, testCount> count{};
};
TestStatistics statisticsOf(const std::vector<Rates> &runs);

// Adds a block to runs: its usable rates, its verdict, its failed tests and
// those that did not run.
void addRun(Runs &runs, const Block &b);

// Adds the runs of from to to.
void addRuns(Runs &to, const Runs &from);

// Whether v is the verdict of a block that failed: errors, different
// arithmetic or not run.
bool failedVerdict(Verdict v);

using GroupKey = std::pair<std::string, std::string>; // program, processor

} // namespace report
