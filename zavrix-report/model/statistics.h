// Statistics over runs, test by test: the rates of each run, their median,
// lowest and highest.
#pragma once

#include "driver/layout.h"

#include <array>
#include <cstdint>
#include <vector>

namespace report {

// A run's rate of each test, MFLOPS; 0: no usable rate.
using Rates = std::array<int32_t, layout::testCount>;

// The median of values (not empty; reordered); the mean of the middle two
// of an even count.
double median(std::vector<double> &values);

// Per test: the median over runs, with the lowest and the highest rate;
// count 0 where no run has a rate.
struct TestStatistics {
  std::array<double, layout::testCount> median{}, lowest{}, highest{};
  std::array<long, layout::testCount> count{};
};
TestStatistics statisticsOf(const std::vector<Rates> &runs);

} // namespace report
