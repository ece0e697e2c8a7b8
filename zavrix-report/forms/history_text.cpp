// A node's history as text: a line per job, and each test's ratio.
#include "zavrix-report/forms/history_text.h"

#include "zavrix-report/common/text.h"
#include "zavrix-report/forms/details.h"
#include "zavrix-report/model/fleet_summary.h"
#include "zavrix-report/model/screens.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace report {

namespace {

// The ratio of each test in the rows and columns of the programs' table of
// rates, "-" where there is none.
void writeRatioRows(std::ostream &out,
                    const std::array<double, testCount> &ratio) {
  for (int row = 0; row < layout::rowCount; ++row) {
    char line[128];
    int at =
        std::snprintf(line, sizeof line, layout::rowLabel, threadCounts[row]);
    for (int column = 0; column < layout::columnCount; ++column) {
      const double r = ratio[row * layout::columnCount + column];
      const int w = layout::valueWidth;
      at += r > 0 ? std::snprintf(line + at, sizeof line - at, "%*.2f", w, r)
                  : std::snprintf(line + at, sizeof line - at, "%*s", w, "-");
    }
    out << line << '\n';
  }
}

// A job's name in the text: "-" for the blocks of a date that no note
// names, which the date shows.
std::string jobName(const HistoryJob &j) {
  return j.job == j.date ? "-" : printableName(j.job);
}

// A job's verdict: that of its worst block, incomplete when one was cut.
Verdict jobVerdict(const HistoryJob &j) {
  return j.runs.verdict != Verdict::ok ? j.runs.verdict
         : j.runs.incomplete           ? Verdict::incomplete
                                       : Verdict::ok;
}

// A job's line, its columns jobWidth and verdictWidth wide, then, where it
// has ratios, each test's.
void writeJob(std::ostream &out, const HistoryJob &j, std::size_t jobWidth,
              std::size_t verdictWidth) {
  char numbers[64] = "      -";
  if (j.medianRatio > 0)
    std::snprintf(numbers, sizeof numbers, "  %5.2f", j.medianRatio);
  std::string lowest = "-";
  int low = -1;
  for (int t = 0; t < testCount; ++t)
    if (j.ratio[t] > 0 && (low < 0 || j.ratio[t] < j.ratio[low]))
      low = t;
  if (low >= 0) {
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.2f ", j.ratio[low]);
    lowest = ratio + testName(low);
  }
  char runs[32];
  std::snprintf(runs, sizeof runs, "  %4ld  ", j.runs.blocks);
  out << wrapped(fit(readableDate(j.date), 19) + "  " +
                     padded(jobName(j), jobWidth) + runs +
                     padded(verdictName(jobVerdict(j)), verdictWidth),
                 {{numbers, ""}, {lowest, "  "}}, 2);
  if (low >= 0)
    writeRatioRows(out, j.ratio);
}

// The screens' lines: per screen its start (local time), node, run, level and
// the count of its CPUs per status, then the verdict and what the screen
// says, on one line as the fleet's messages have it.
void writeScreens(std::ostream &out, const std::vector<Screen> &screens) {
  out << "\nzavrix-screen: " << screens.size()
      << (screens.size() == 1 ? " screen" : " screens")
      << " (start, node, run, level, CPUs; then the verdict):\n";
  for (const Screen &s : screens) {
    long counts[4] = {};
    for (const ScreenCpu &c : s.cpus)
      ++counts[static_cast<int>(c.status)];
    std::string cpus;
    for (int status = 0; status < 4; ++status)
      cpus += (status ? ", " : ": ") + std::to_string(counts[status]) + ' ' +
              cpuStatusName(static_cast<CpuStatus>(status));
    const NodeScreen judged{s, {}, 0, false};
    const std::string details = screenDetails(judged);
    out << fit(readableDate(localDate(s.started)), 19) << "  "
        << printableName(s.node.empty() ? "-" : s.node) << "  "
        << (s.run.empty() ? "-" : printableName(s.run)) << "  "
        << (s.level.empty() ? "-" : s.level) << "  " << s.cpus.size() << " CPUs"
        << cpus << "\n  " << nodeStatusName(screenStatus(judged))
        << (details.empty() ? "" : ": " + details) << '\n';
  }
}

} // namespace

void writeHistoryText(std::ostream &out, const History &h) {
  out << "Each job: the median rate of its runs per test against the baseline "
         "(the\nmedian of the first "
      << baselineJobs
      << " jobs), its median ratio over the tests and its lowest,\n"
         "then each test's ratio as the programs lay out their rates:\n"
      << layout::opsHeading << '\n'
      << layout::sizeHeading << '\n';
  for (const auto &[key, g] : h.groups) {
    // The job's and the verdict's column as wide as the group's longest,
    // the names never cut; the lowest test after the indent of its line
    // when the line cannot hold it.
    std::size_t jobWidth = 3, verdictWidth = 7;
    for (const HistoryJob &j : g.jobs) {
      jobWidth = std::max(jobWidth, characters(jobName(j)));
      verdictWidth =
          std::max(verdictWidth, characters(verdictName(jobVerdict(j))));
    }
    // The group's names whole, wrapped within a line, as --summary has them.
    out << '\n'
        << wrapped("",
                   {{key.first, ""},
                    {(key.second.empty() ? "-" : key.second) + ":", "  "},
                    {std::to_string(g.jobs.size()) +
                         (g.jobs.size() == 1 ? " job" : " jobs"),
                     " "}},
                   2)
        << fit("Date", 19) << "  " << padded("Job", jobWidth) << "  Runs  "
        << padded("Verdict", verdictWidth) << "  Ratio  Lowest\n";
    for (const HistoryJob &j : g.jobs)
      writeJob(out, j, jobWidth, verdictWidth);
  }
  if (!h.screens.empty())
    writeScreens(out, h.screens);
}

} // namespace report
