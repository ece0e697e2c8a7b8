#include "zavrix-report/model/runs.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace report {

namespace {

// A rate that measures something: 0 means the clock went back, the largest
// value that the rate did not fit.
bool usable(const std::optional<int32_t> &v) {
  return v && *v > 0 && *v < std::numeric_limits<int32_t>::max();
}

// How bad the verdict of a failed block is; 0: the block did not fail.
int failure(Verdict v) {
  return v == Verdict::errors                ? 3
         : v == Verdict::differentArithmetic ? 2
         : v == Verdict::notRun              ? 1
                                             : 0;
}

// Adds test t to tests, kept in order, once.
void addTest(std::vector<int> &tests, int t) {
  const auto at = std::lower_bound(tests.begin(), tests.end(), t);
  if (at == tests.end() || *at != t)
    tests.insert(at, t);
}

} // namespace

bool failedVerdict(Verdict v) { return failure(v) > 0; }

void addRun(Runs &runs, const Block &b) {
  ++runs.blocks;
  Rates rates{};
  bool any = false;
  for (int t = 0; t < testCount; ++t)
    if (const auto &v =
            b.rates[t / layout::columnCount][t % layout::columnCount];
        usable(v)) {
      rates[t] = *v;
      any = true;
    }
  if (any)
    runs.rates.push_back(rates);
  const Verdict verdict = b.verdict;
  if (verdict == Verdict::incomplete)
    ++runs.incomplete;
  for (int t = 0; t < testCount; ++t)
    if (notRun(b, t / layout::columnCount, t % layout::columnCount))
      addTest(runs.notRunTests, t);
  // A worse verdict replaces a milder one: errors over different arithmetic
  // over not run.
  if (failure(verdict) > failure(runs.verdict))
    runs.verdict = verdict;
  if (verdict != Verdict::errors && verdict != Verdict::differentArithmetic)
    return;
  // The first value of each column among the tests that ran.
  std::array<std::optional<int32_t>, layout::columnCount> first;
  for (int t = testCount - 1; t >= 0; --t)
    if (!notRun(b, t / layout::columnCount, t % layout::columnCount) &&
        b.checks[t / layout::columnCount][t % layout::columnCount])
      first[t % layout::columnCount] =
          b.checks[t / layout::columnCount][t % layout::columnCount];
  for (int t = 0; t < testCount; ++t) {
    const auto &v = b.checks[t / layout::columnCount][t % layout::columnCount];
    if (!v || notRun(b, t / layout::columnCount, t % layout::columnCount))
      continue;
    // Without exact values, a test is wrong when it shows 0 or disagrees
    // with the first of its column.
    const auto &f = first[t % layout::columnCount];
    if (b.build ? *v != b.build->checks[t % layout::columnCount]
                : *v == 0 || *f != *v)
      addTest(runs.failedTests, t);
  }
}

void addRuns(Runs &to, const Runs &from) {
  to.rates.insert(to.rates.end(), from.rates.begin(), from.rates.end());
  to.blocks += from.blocks;
  to.incomplete += from.incomplete;
  if (failure(from.verdict) > failure(to.verdict))
    to.verdict = from.verdict;
  for (int t : from.failedTests)
    addTest(to.failedTests, t);
  for (int t : from.notRunTests)
    addTest(to.notRunTests, t);
}

} // namespace report
