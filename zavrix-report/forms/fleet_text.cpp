// The fleet summary as text.
#include "zavrix-report/forms/fleet_text.h"

#include "zavrix-report/common/text.h"
#include "zavrix-report/forms/details.h"
#include "zavrix-report/model/fleet_summary.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace report {

namespace {

// The columns of the fleet's text: node (as wide as the longest name up to
// maxNodeWidth), status, program, runs, ratio and processor.
constexpr std::size_t statusWidth = 10, programWidth = 10, maxNodeWidth = 16;

// A node's screen in the fleet's text, after start (its name and status,
// or their indent): a line as a group's, its ratio against the fleet, then
// what it says on one line, never wrapped, as the messages have it.
void writeScreen(std::ostream &out, const NodeScreen &s,
                 const std::string &start, std::size_t detailsAt) {
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "  %4d  %5s", 1,
                ratioText(s.fleetRatio).c_str());
  out << wrapped(
      start + "  " + padded("screen", programWidth),
      {{numbers, ""},
       {s.screen.processor.empty() ? "-" : s.screen.processor, "  "}},
      detailsAt);
  if (const std::string text = screenDetails(s); !text.empty())
    out << std::string(detailsAt, ' ') << text << '\n';
}

// A node's lines in the fleet's text: per group its program, runs, ratio
// and processor, the details on lines under it; the reason on the node's
// line where it has no groups, else on a line of its own after them. A name
// longer than its column is written whole: the node's on a line of its
// own, the processor's after the indent of the details when the line
// cannot hold it.
void writeNode(std::ostream &out, const NodeSummary &n, std::size_t nodeWidth) {
  // Where the program starts, and the details of a group or the node.
  const std::size_t programAt = nodeWidth + 2 + statusWidth + 2,
                    detailsAt = programAt + 2;
  const std::string name = printableName(n.node);
  const std::string head =
      (characters(name) > nodeWidth ? name + '\n' + std::string(nodeWidth, ' ')
                                    : fit(name, nodeWidth)) +
      "  " + fit(nodeStatusName(n.status), statusWidth);
  if (n.groups.empty() && n.reason.empty() && !n.screen)
    out << withoutTrailingSpaces(head) << '\n';
  for (std::size_t i = 0; i < n.groups.size(); ++i) {
    const NodeGroup &g = n.groups[i];
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "  %4ld  %5s", g.runs,
                  ratioText(g.ratio).c_str());
    const std::string text = groupDetails(g, Said::text);
    out << wrapped((i ? std::string(programAt - 2, ' ') : head) + "  " +
                       padded(g.group.first, programWidth),
                   {{numbers, ""},
                    {g.group.second.empty() ? "-" : g.group.second, "  "}},
                   detailsAt)
        << (text.empty()
                ? ""
                : wrapped(std::string(detailsAt, ' '), words(text), detailsAt));
  }
  if (n.screen)
    writeScreen(out, *n.screen,
                n.groups.empty() ? head : std::string(programAt - 2, ' '),
                detailsAt);
  if (!n.reason.empty())
    out << wrapped(n.groups.empty() && !n.screen ? head + "  "
                                                 : std::string(detailsAt, ' '),
                   words(n.reason), detailsAt);
}

} // namespace

void writeFleetText(std::ostream &out, const FleetSummary &s) {
  std::size_t nodeWidth = 4;
  for (const NodeSummary &n : s.nodes)
    nodeWidth = std::max(
        nodeWidth, std::min(characters(printableName(n.node)), maxNodeWidth));
  char threshold[32], row[32];
  std::snprintf(threshold, sizeof threshold, "%.2f", s.slowRatio);
  std::snprintf(row, sizeof row, "%.2f", s.slowRatio * rowSlowShare);
  out << wrapped(
             "",
             words("Fleet of " + std::to_string(s.nodes.size()) + " nodes" +
                   (s.job.empty() ? "" : " of job " + printableName(s.job)) +
                   ". Slow: a median rate below " + threshold +
                   (s.referenced ? " of the reference's, else" : "") +
                   " of the group's (program and processor), in groups of " +
                   std::to_string(minGroupNodes) +
                   " nodes or more, or a thread row's below " + row + "." +
                   (s.screened ? " Faulty: a CPU of the node's screen "
                                 "computed a wrong result."
                               : "")),
             0)
      << '\n'
      << fit("Node", nodeWidth) << "  " << fit("Status", statusWidth) << "  "
      << fit("Program", programWidth) << "  Runs  Ratio  Processor\n";
  for (const NodeSummary &n : s.nodes)
    writeNode(out, n, nodeWidth);
  if (namesVcpus(s))
    out << '\n' << wrapped("", words(vcpuNote), 0);
  out << '\n' << countsText(s) << '\n';
}

} // namespace report
