// A node's history as a chart: each test's ratio to the baseline over the
// jobs.
#include "zavrix-report/charts/history_chart.h"

#include "zavrix-report/charts/svg.h"
#include "zavrix-report/common/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace report {

using namespace svg;

namespace {

// A line over the jobs of a history panel through each job's ratio (0:
// none, no point).
void writeJobLine(std::ostream &out, const RatioPlot &p,
                  const std::vector<double> &ratios, const char *cls,
                  const std::string &colour, double stroke, bool dashed,
                  const std::string &name) {
  const std::size_t jobs = ratios.size();
  std::string points;
  for (std::size_t i = 0; i < jobs; ++i)
    if (ratios[i] > 0)
      points += num(p.left + (jobs > 1 ? double(i) * p.width / double(jobs - 1)
                                       : p.width / 2)) +
                "," + num(p.y(ratios[i])) + " ";
  out << "<polyline class=\"" << cls << "\" data-test=\"" << name
      << "\" points=\"" << points << "\" fill=\"none\" stroke=\"" << colour
      << "\" stroke-width=\"" << num(stroke) << "\""
      << (dashed ? " stroke-dasharray=\"6 3\"" : "") << "/>\n";
}

// The panel of a group of a node's history whose top is at y, under its title:
// a line per test, the median over the tests in bold.
void writeHistoryPanel(std::ostream &out, const GroupKey &key,
                       const HistoryGroup &g, double y,
                       const PanelTitle &title) {
  // At least 0.5 to 1.5, whole quarters around every ratio, at most 3.
  double low = 0.5, most = 1.5;
  for (const HistoryJob &j : g.jobs)
    for (double r : j.ratio)
      if (r > 0) {
        low = std::max(0.0, std::min(low, std::floor(r * 4) / 4));
        most = std::min(3.0, std::max(most, std::ceil(r * 4) / 4));
      }
  const RatioPlot p{margin + plotLeft,
                    y + plotTop,
                    2 * panelWidth - plotLeft - plotRight,
                    panelHeight - plotTop - plotBottom,
                    low,
                    most};
  const std::size_t jobs = g.jobs.size();
  writeGroupPanelStart(out, key, y, title);
  for (double r = low; r <= most + 1e-9; r += 0.25)
    out << "<line x1=\"" << num(p.left) << "\" x2=\"" << num(p.left + p.width)
        << "\" y1=\"" << num(p.y(r)) << "\" y2=\"" << num(p.y(r))
        << "\" stroke=\"" << (r == 1 ? "#888" : "#e4e4e4") << "\"/>\n"
        << "<text x=\"" << num(p.left - 6) << "\" y=\"" << num(p.y(r) + 4)
        << "\" text-anchor=\"end\" font-size=\"12\">" << r << "</text>\n";
  std::vector<double> ratios(jobs);
  for (int t = 0; t < testCount; ++t) {
    for (std::size_t i = 0; i < jobs; ++i)
      ratios[i] = g.jobs[i].ratio[t];
    writeJobLine(out, p, ratios, "test", palette[t % layout::columnCount], 1,
                 t % layout::columnCount >= layout::sizeCount, testName(t));
  }
  for (std::size_t i = 0; i < jobs; ++i)
    ratios[i] = g.jobs[i].medianRatio;
  writeJobLine(out, p, ratios, "median", "#000", 3, false, "median");
  writeRatioFrame(out, p, "jobs in order of time", "baseline");
  out << "</g>\n";
}

} // namespace

void writeHistoryChart(std::ostream &out, const History &history) {
  std::vector<PanelTitle> titles;
  for (const auto &[key, g] : history.groups) {
    const std::size_t jobs = g.jobs.size();
    titles.push_back(groupTitle(
        key, std::to_string(jobs) + (jobs == 1 ? " job" : " jobs") +
                 (jobs ? ", " + readableDate(g.jobs.front().date) + " to " +
                             readableDate(g.jobs.back().date)
                       : std::string())));
  }
  const std::vector<double> tops =
      panelTops(titles, 1, titleHeight + legendRowHeight, panelHeight);
  // A history of no group keeps the room of one panel.
  const double height =
      tops.back() + (history.groups.empty() ? panelHeight : 0) + margin;
  char subtitle[160];
  std::snprintf(subtitle, sizeof subtitle,
                "Each job's median rate per test / the median of the first %zu "
                "jobs; the median over the tests in black",
                baselineJobs);
  writeSvgStart(out, 2 * margin + 2 * panelWidth, height,
                "ZAVRIX: a node's rates over time", subtitle);
  writeColumnLegend(out);
  std::size_t i = 0;
  for (const auto &[key, g] : history.groups) {
    writeHistoryPanel(out, key, g, tops[i], titles[i]);
    ++i;
  }
  out << "</svg>\n";
}

} // namespace report
