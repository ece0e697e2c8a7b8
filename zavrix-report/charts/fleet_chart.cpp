// The fleet's chart: each node's rate against its group's.
#include "zavrix-report/charts/fleet_chart.h"

#include "zavrix-report/charts/svg.h"
#include "zavrix-report/common/text.h"
#include "zavrix-report/forms/details.h"
#include "zavrix-report/model/fleet_summary.h"
#include "zavrix-report/model/screens.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>

namespace report {

using namespace svg;

namespace {

// A node's bar in the panel of a group.
struct Bar {
  std::string node;    // as printableName writes it
  NodeStatus status;   // in the group: failed (faulty in a screen's), slow,
                       // incomplete or ok
  std::string details; // after the status in its tooltip
  double ratio;
};
using FleetBars = std::map<GroupKey, std::vector<Bar>>;

// The statuses of the bars with their colours, the worst first.
constexpr std::pair<NodeStatus, const char *> barColours[] = {
    {NodeStatus::faulty, "#9467bd"},
    {NodeStatus::failed, "#d62728"},
    {NodeStatus::slow, "#ff7f0e"},
    {NodeStatus::incomplete, "#7f7f7f"},
    {NodeStatus::ok, "#1f77b4"}};

const char *colourOf(NodeStatus status) {
  for (const auto &[barStatus, colour] : barColours)
    if (barStatus == status)
      return colour;
  return "#000";
}

// How a node did in a group; ok also where too few nodes judge its speed.
NodeStatus barStatus(const NodeGroup &g) {
  return groupFailed(g) ? NodeStatus::failed
         : g.slow       ? NodeStatus::slow
         : g.incomplete ? NodeStatus::incomplete
                        : NodeStatus::ok;
}

// ", errors in 2 tests, 6 tests could not start": what failed.
std::string barDetails(const NodeGroup &g) {
  const auto count = [](const std::vector<int> &tests) {
    return std::to_string(tests.size()) +
           (tests.size() == 1 ? " test" : " tests");
  };
  std::string details;
  if (!g.failedTests.empty())
    details += ", " + g.verdict + " in " + count(g.failedTests);
  if (!g.notRunTests.empty())
    details += ", " + count(g.notRunTests) + " could not start";
  return details;
}

// The panel of the screens of a processor: the screen's program with it.
constexpr char screenPanel[] = "zavrix-screen";

// ": cpu 1 (core 1, package 0): ...": what the screen says, after the
// status in a bar's tooltip.
std::string screenBarDetails(const NodeScreen &s) {
  const std::string details = screenDetails(s);
  return details.empty() ? "" : ": " + details;
}

// Per group, a bar per node with a ratio, the lowest ratio first; per
// processor of the screens, a bar per node with a ratio against the
// fleet's CPUs.
FleetBars fleetBars(const FleetSummary &s) {
  FleetBars groups;
  for (const NodeSummary &n : s.nodes) {
    for (const NodeGroup &g : n.groups)
      if (g.ratio > 0)
        groups[g.group].push_back(
            {printableName(n.node), barStatus(g), barDetails(g), g.ratio});
    if (n.screen && n.screen->fleetRatio > 0)
      groups[{screenPanel, n.screen->screen.processor}].push_back(
          {printableName(n.node), screenStatus(*n.screen),
           screenBarDetails(*n.screen), n.screen->fleetRatio});
  }
  for (auto &[key, bars] : groups)
    std::sort(bars.begin(), bars.end(), [](const Bar &a, const Bar &b) {
      return a.ratio < b.ratio || (a.ratio == b.ratio && a.node < b.node);
    });
  return groups;
}

// A panel of this many bars at most has each node's name under its bar,
// upright, at 11 pixels: about 6.5 pixels a character.
constexpr std::size_t namedBars = 40;
constexpr double nameCharWidth = 6.5, nameGap = 6;

// What the names under the bars need below the plots beyond the space that
// a panel has there.
double nameSpace(const FleetBars &groups) {
  std::size_t longest = 0;
  for (const auto &[key, bars] : groups)
    for (const Bar &b : bars)
      if (bars.size() <= namedBars)
        longest = std::max(longest, characters(b.node));
  return std::max(0.0,
                  nameGap + double(longest) * nameCharWidth + 4 - plotBottom);
}

// "12 nodes: 1 failed, 1 slow, 0 incomplete, 10 ok": the bars of a panel
// per status (faulty in a screens' panel alone), and whether their speed
// was judged.
std::string panelCounts(const std::vector<Bar> &bars, bool screens) {
  std::string text =
      std::to_string(bars.size()) + (bars.size() == 1 ? " node" : " nodes");
  const char *separator = ": ";
  for (const auto &bar : barColours) {
    const NodeStatus status = bar.first; // a lambda captures it
    if (status == NodeStatus::faulty && !screens)
      continue;
    text += separator +
            std::to_string(std::count_if(
                bars.begin(), bars.end(),
                [status](const Bar &b) { return b.status == status; })) +
            ' ' + nodeStatusName(status);
    separator = ", ";
  }
  if (static_cast<long>(bars.size()) < minGroupNodes)
    text += " (too few nodes to judge slow ones)";
  return text;
}

// The lines under the panels: the nodes per status, as the text summary
// counts them, then the nodes of each status but ok and not judged, each
// named, in lines of at most chars characters.
std::vector<std::string> statusLines(const FleetSummary &s, std::size_t chars) {
  std::vector<std::string> lines{countsText(s)};
  for (int i = 0; i < nodeStatusCount; ++i) {
    const auto status = static_cast<NodeStatus>(i);
    if (status == NodeStatus::ok || status == NodeStatus::notJudged ||
        !s.counts[i])
      continue;
    std::string text = std::string(nodeStatusName(status)) + " (" +
                       std::to_string(s.counts[i]) + ")";
    const char *separator = ": ";
    for (const NodeSummary &n : s.nodes)
      if (n.status == status) {
        text += separator + printableName(n.node);
        separator = ", ";
      }
    for (std::string &line : brokenLines(text, chars))
      lines.push_back(std::move(line));
  }
  return lines;
}

// The height of the status lines at the chart's foot.
double statusHeight(const std::vector<std::string> &lines) {
  return 24 + double(lines.size() - 1) * 18;
}

// The status lines whose space starts at y: the counts in bold.
void writeStatusLines(std::ostream &out, const std::vector<std::string> &lines,
                      double y) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    out << "<text class=\"status\" x=\"" << num(margin) << "\" y=\""
        << num(y + 16 + double(i) * 18) << "\" font-size=\""
        << (i ? "12\">" : "13\" font-weight=\"bold\">") << xmlEscaped(lines[i])
        << "</text>\n";
}

// The grid at every quarter, labelled at every half; 1 darker.
void writeRatioGrid(std::ostream &out, const RatioPlot &p) {
  for (double r = 0; r <= p.most + 1e-9; r += 0.25) {
    out << "<line x1=\"" << num(p.left) << "\" x2=\"" << num(p.left + p.width)
        << "\" y1=\"" << num(p.y(r)) << "\" y2=\"" << num(p.y(r))
        << "\" stroke=\"" << (r == 1 ? "#888" : "#e4e4e4") << "\"/>\n";
    if (std::fmod(r, 0.5) == 0)
      out << "<text x=\"" << num(p.left - 6) << "\" y=\"" << num(p.y(r) + 4)
          << "\" text-anchor=\"end\" font-size=\"12\">" << num(r)
          << "</text>\n";
  }
}
// A bar per node, failed ones marked, and under them each node's name or,
// for too many to name, a caption.
void writeNodeBars(std::ostream &out, const RatioPlot &p,
                   const std::vector<Bar> &bars) {
  const double step = p.width / double(bars.size());
  const double bar = step > 3 ? step * 0.8 : step;
  for (std::size_t b = 0; b < bars.size(); ++b) {
    const Bar &node = bars[b];
    const char *status = nodeStatusName(node.status);
    const double bx = p.left + double(b) * step + (step - bar) / 2;
    const double by = p.y(node.ratio);
    out << "<rect class=\"node " << status << "\" x=\"" << num(bx) << "\" y=\""
        << num(by) << "\" width=\"" << num(bar) << "\" height=\""
        << num(p.y(0) - by) << "\" fill=\"" << colourOf(node.status)
        << "\"><title>" << xmlEscaped(node.node) << ": "
        << num(node.ratio * 100) << " % of the median, " << status
        << xmlEscaped(node.details) << "</title></rect>\n";
    if (node.status == NodeStatus::failed || node.status == NodeStatus::faulty)
      out << "<text x=\"" << num(bx + bar / 2) << "\" y=\"" << num(by - 4)
          << "\" text-anchor=\"middle\" font-size=\"12\" fill=\""
          << colourOf(node.status) << "\">&#x2716;</text>\n";
    if (bars.size() <= namedBars)
      out << "<text transform=\"translate(" << num(bx + bar / 2 + 4) << ","
          << num(p.y(0) + nameGap)
          << ") rotate(-90)\" text-anchor=\"end\" font-size=\"11\">"
          << xmlEscaped(node.node) << "</text>\n";
  }
  if (bars.size() > namedBars)
    out << "<text x=\"" << num(p.left + p.width / 2) << "\" y=\""
        << num(p.y(0) + 20) << "\" text-anchor=\"middle\" font-size=\"12\">"
        << bars.size()
        << " nodes, from the lowest ratio to the highest; those not ok are "
           "named below</text>\n";
}

// The panel of a group whose top is at y, under its title.
void writeFleetPanel(std::ostream &out, const GroupKey &key,
                     const std::vector<Bar> &bars, double slowRatio, double y,
                     const PanelTitle &title) {
  // At least 1.5, at most 3: a node far above its peers is cut off.
  double most = 1.5;
  for (const Bar &b : bars)
    most = std::min(3.0, std::max(most, std::ceil(b.ratio * 4) / 4));
  const RatioPlot p{margin + plotLeft,
                    y + plotTop,
                    2 * panelWidth - plotLeft - plotRight,
                    panelHeight - plotTop - plotBottom,
                    0,
                    most};
  writeGroupPanelStart(out, key, y, title);
  writeRatioGrid(out, p);
  writeNodeBars(out, p, bars);
  out << "<line class=\"threshold\" x1=\"" << num(p.left) << "\" x2=\""
      << num(p.left + p.width) << "\" y1=\"" << num(p.y(slowRatio))
      << "\" y2=\"" << num(p.y(slowRatio))
      << "\" stroke=\"#d62728\" stroke-width=\"1.5\" "
         "stroke-dasharray=\"6 3\"/>\n";
  writeRatioFrame(out, p, nullptr, "group median");
  out << "</g>\n";
}

} // namespace

void writeFleetChart(std::ostream &out, const FleetSummary &s) {
  const FleetBars groups = fleetBars(s);
  // Panels as wide as two of the other charts', one below the other, as
  // tall as the names under their bars need.
  const double width = 2 * panelWidth, panel = panelHeight + nameSpace(groups);
  const std::vector<std::string> status =
      statusLines(s, static_cast<std::size_t>(width / charWidth));
  std::vector<PanelTitle> titles;
  for (const auto &[key, bars] : groups)
    titles.push_back(
        groupTitle(key, panelCounts(bars, key.first == screenPanel)));
  const std::vector<double> tops =
      panelTops(titles, 1, titleHeight + legendRowHeight, panel);
  // An empty fleet keeps the room of one panel.
  const double panels = tops.back() + (groups.empty() ? panel : 0);
  writeSvgStart(out, 2 * margin + width, panels + statusHeight(status) + margin,
                "ZAVRIX fleet: each node's rate against its group's",
                s.screened
                    ? "The node's rate / its group's median, a group one "
                      "program or the screen on one processor: over the 24 "
                      "tests, or the CPUs"
                    : "Median over the 24 tests of the node's rate / the "
                      "median of the group's nodes; a group is one program "
                      "on one processor");
  // The statuses of the bars, faulty where a node was screened, then the
  // threshold.
  double x = margin;
  for (const auto &[status, colour] : barColours)
    if (status != NodeStatus::faulty || s.screened) {
      writeLegendEntry(out, x, titleHeight + 14, colour, Swatch::line,
                       legendLines(nodeStatusName(status), 150));
      x += 150;
    }
  char threshold[48];
  std::snprintf(threshold, sizeof threshold, "slow: below %.2f", s.slowRatio);
  writeLegendEntry(out, x, titleHeight + 14, "#d62728", Swatch::dashed,
                   legendLines(threshold, 200));
  std::size_t i = 0;
  for (const auto &[key, bars] : groups) {
    writeFleetPanel(out, key, bars, s.slowRatio, tops[i], titles[i]);
    ++i;
  }
  writeStatusLines(out, status, panels);
  out << "</svg>\n";
}

} // namespace report
