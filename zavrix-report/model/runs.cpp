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

std::string testName(int t) {
  const int col = t % layout::columnCount;
  return std::to_string(threadCounts[t / layout::columnCount]) + "T " +
         std::to_string(columnOps[col]) + "op " + columnKB[col] + "KB";
}

double median(std::vector<double> &values) {
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + mid, values.end());
  const double upper = values[mid];
  if (values.size() % 2)
    return upper;
  const double lower = *std::max_element(values.begin(), values.begin() + mid);
  return lower + (upper - lower) / 2;
}

TestStatistics statisticsOf(const std::vector<Rates> &runs) {
  TestStatistics s;
  std::vector<double> values;
  for (int t = 0; t < testCount; ++t) {
    values.clear();
    for (const Rates &r : runs)
      if (r[t] > 0)
        values.push_back(r[t]);
    s.count[t] = static_cast<long>(values.size());
    if (values.empty())
      continue;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    s.lowest[t] = *low;
    s.highest[t] = *high;
    s.median[t] = median(values);
  }
  return s;
}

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
