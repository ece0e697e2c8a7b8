/*
 * Gathers a node's blocks by program and processor and then by job as they are read, then rates
 * each job against the earliest ones. Both add functions come before judgeHistory, which sorts the
 * jobs and clears the index that addToHistory finds them by.
 */
#include "zavrix-report/model/history.h"

#include <algorithm>

namespace report {

void addToHistory(History &h, const Block &b) {
  HistoryGroup &g = h.groups[groupOf(b)];
  std::string job = jobOf(b);
  if (job.empty())
    job = b.date.empty() ? "-" : b.date;
  // A job already known keeps its place: emplace then ignores the size passed to it.
  const auto [at, added] = g.index.emplace(job, g.jobs.size());
  if (added)
    g.jobs.push_back({job, b.date, {}, {}, {}, 0});
  HistoryJob &j = g.jobs[at->second];
  if (!b.date.empty() && (j.date.empty() || b.date < j.date))
    j.date = b.date;
  addRun(j.runs, b);
}

void addScreenToHistory(History &h, const Screen &s) {
  h.screens.push_back(s);
  for (ScreenCpu &c : h.screens.back().cpus)
    c.rates = {};
}

void judgeHistory(History &h) {
  std::stable_sort(
      h.screens.begin(), h.screens.end(),
      [](const Screen &a, const Screen &b) { return a.started < b.started; });
  std::vector<double> values;
  for (auto &[key, g] : h.groups) {
    g.index.clear();
    // ISO 8601 dates sort as text; an empty one comes first, and equal ones keep their reading
    // order.
    std::stable_sort(g.jobs.begin(), g.jobs.end(),
                     [](const HistoryJob &a, const HistoryJob &b) {
                       return a.date < b.date;
                     });
    std::vector<Rates> first;
    // Runs are pooled, not averaged per job: jobs with 1, 1 and 8 runs give up to ten values per
    // test, eight from the last.
    for (std::size_t i = 0; i < g.jobs.size() && i < baselineJobs; ++i)
      first.insert(first.end(), g.jobs[i].runs.rates.begin(),
                   g.jobs[i].runs.rates.end());
    const TestStatistics base = statisticsOf(first);
    for (int t = 0; t < testCount; ++t)
      g.baseline[t] = base.count[t] ? base.median[t] : 0;
    for (HistoryJob &j : g.jobs) {
      const TestStatistics s = statisticsOf(j.runs.rates);
      values.clear();
      for (int t = 0; t < testCount; ++t) {
        j.median[t] = s.count[t] ? s.median[t] : 0;
        if (j.median[t] > 0 && g.baseline[t] > 0) {
          j.ratio[t] = j.median[t] / g.baseline[t];
          values.push_back(j.ratio[t]);
        }
      }
      j.medianRatio = values.empty() ? 0 : median(values);
    }
  }
}

} // namespace report
