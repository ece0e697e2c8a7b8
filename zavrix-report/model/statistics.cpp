/*
 * Selects medians by partial ordering and applies them test by test to the runs, leaving out rates
 * of 0.
 */
#include "zavrix-report/model/statistics.h"

#include <algorithm>

namespace report {

double median(std::vector<double> &values) {
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + mid, values.end());
  const double upper = values[mid];
  if (values.size() % 2)
    return upper;
  // nth_element left nothing above upper before mid, so the largest there is the lower middle: 4,
  // 1, 3, 2 gives 2 and 3, so 2.5.
  const double lower = *std::max_element(values.begin(), values.begin() + mid);
  return lower + (upper - lower) / 2;
}

TestStatistics statisticsOf(const std::vector<Rates> &runs) {
  TestStatistics s;
  std::vector<double> values;
  for (int t = 0; t < layout::testCount; ++t) {
    values.clear();
    for (const Rates &r : runs)
      if (r[t] > 0)
        values.push_back(r[t]);
    s.count[t] = static_cast<long>(values.size());
    if (values.empty())
      continue;
    // Both iterators are read before median reorders values.
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    s.lowest[t] = *low;
    s.highest[t] = *high;
    s.median[t] = median(values);
  }
  return s;
}

} // namespace report
