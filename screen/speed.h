// Each CPU's one-at-a-time speed, and the slow verdict: a CPU below 0.85 of
// the median of the node's other CPUs.
#pragma once

#include <cstddef>
#include <vector>

inline constexpr double slowBelow = 0.85;

// The median of values (not empty).
double median(std::vector<double> values);

// rates[c][cell]: the rate of CPU c in each cell (a path, precision and
// kernel), 0 where it was not measured. The CPU's speed against the others:
// for each cell it and at least one other CPU measured, its rate over the
// median of the others' rates; the median of those ratios. -1 where there is
// no such cell.
double speedRatio(const std::vector<std::vector<double>> &rates, size_t cpu);
