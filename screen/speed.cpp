/*
 * Takes medians by partial sorting: of the other CPUs' rates within a cell, then of the resulting
 * ratios across cells.
 */
#include "screen/speed.h"

#include <algorithm>

double median(std::vector<double> values) {
  const size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + mid, values.end());
  const double upper = values[mid];
  if (values.size() % 2 == 1)
    return upper;
  // Nothing before mid exceeds upper, so the largest there is the lower middle value: 4, 1, 3, 2
  // gives (2 + 3) / 2.
  const double lower = *std::max_element(values.begin(), values.begin() + mid);
  return (lower + upper) / 2;
}

double speedRatio(const std::vector<std::vector<double>> &rates, size_t cpu) {
  std::vector<double> ratios;
  for (size_t cell = 0; cell < rates[cpu].size(); ++cell) {
    if (rates[cpu][cell] <= 0)
      continue;
    std::vector<double> others;
    for (size_t c = 0; c < rates.size(); ++c)
      if (c != cpu && rates[c][cell] > 0)
        others.push_back(rates[c][cell]);
    // An empty list must not reach median, which would read values[0].
    if (!others.empty())
      ratios.push_back(rates[cpu][cell] / median(others));
  }
  return ratios.empty() ? -1 : median(ratios);
}
