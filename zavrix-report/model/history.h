// A node's own history: its jobs over time, each against the node's
// baseline, the median of its first jobs, so that a node that slowly loses
// speed shows before it falls below the fleet.
#pragma once

#include "zavrix-report/model/runs.h"
#include "zavrix-report/read/screen.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace report {

// The first jobs that make the baseline.
inline constexpr std::size_t baselineJobs = 3;

struct HistoryJob {
  std::string job;  // the note's job= word, else the date of its block
  std::string date; // of its earliest block
  Runs runs;
  std::array<double, testCount> median{}; // over its runs; 0: no rate
  std::array<double, testCount> ratio{};  // median / baseline; 0: none
  double medianRatio = 0;                 // over the tests with a ratio
};

struct HistoryGroup {
  std::vector<HistoryJob> jobs;             // by date once judged
  std::map<std::string, std::size_t> index; // job: its place while reading
  std::array<double, testCount> baseline{}; // 0: no rate in the first jobs
};

struct History {
  // Written by addToHistory and addScreenToHistory as the inputs are read,
  // ordered by judgeHistory; read by the history's forms.
  std::map<GroupKey, HistoryGroup> groups; // by program and processor
  std::vector<Screen> screens; // without their rates, by start once judged
};

void addToHistory(History &h, const Block &b);
void addScreenToHistory(History &h, const Screen &s);

// Orders each group's jobs by date and rates them against the baseline:
// per test the median over the blocks of the first baselineJobs jobs; and
// the screens by their start.
void judgeHistory(History &h);

} // namespace report
