// The fleet summary as text, and the --summary table of each machine.
#include "zavrix-report/forms/fleet_forms.h"

#include "zavrix-report/common/text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <ostream>

namespace report {

namespace {

// "2T 2op 12.8KB, 4T 2op 12.8KB": the first four tests and how many more.
std::string testList(const std::vector<int> &tests) {
  std::string text;
  const std::size_t shown = std::min<std::size_t>(tests.size(), 4);
  for (std::size_t i = 0; i < shown; ++i)
    text += (i ? ", " : "") + testName(tests[i]);
  if (tests.size() > shown)
    text += " and " + std::to_string(tests.size() - shown) + " more";
  return text;
}

std::string ratioText(double ratio) {
  char text[32] = "-";
  if (ratio > 0)
    std::snprintf(text, sizeof text, "%.2f", ratio);
  return text;
}

// what after text, the two parted by "; ".
void append(std::string &text, const std::string &what) {
  text += (text.empty() ? "" : "; ") + what;
}

// How the details of a group are said: in the text, beside the ratio and
// with how the group was judged; in a node's message, with the ratio of a
// slow group but not how it was judged; in JUnit XML, with that ratio, the
// threshold it is below and how the group was judged.
enum class Said { text, message, junit };

// The ratio that makes a slow group slow, as said: of the row that is slow
// alone, else of the group where the text does not show it beside; with
// the threshold it is below in JUnit XML.
std::string slowRatioText(const NodeGroup &g, Said said, double slowRatio) {
  char ratio[64] = "";
  if (g.slowRow >= 0)
    std::snprintf(ratio, sizeof ratio, "the %d-thread tests at %.2f",
                  threadCounts[g.slowRow], g.rowRatios[g.slowRow]);
  else if (said != Said::text)
    std::snprintf(ratio, sizeof ratio, "ratio %.2f", g.ratio);
  return said != Said::junit
             ? ratio
             : ratio + (", below " + ratioText(g.slowRow >= 0
                                                   ? slowRatio * rowSlowShare
                                                   : slowRatio));
}

// What is said of a node in a group, by said; the word "slow" left to a
// status that says it (ofSlow, in a message or JUnit XML); slowRatio the
// threshold, for JUnit XML.
std::string details(const NodeGroup &g, Said said, bool ofSlow = false,
                    double slowRatio = 0) {
  std::string text;
  if (!g.failedTests.empty())
    append(text, g.verdict + " in " + testList(g.failedTests));
  if (!g.notRunTests.empty())
    append(text, notRunText(g.notRunTests));
  if (g.slow) {
    const std::string what = slowRatioText(g, said, slowRatio);
    append(text, ofSlow           ? what
                 : what.empty()   ? std::string("slow")
                 : g.slowRow >= 0 ? "slow: " + what
                                  : "slow (" + what + ")");
  }
  if (g.incomplete)
    append(text, std::to_string(g.incomplete) + " of " +
                     std::to_string(g.runs) + " runs cut short");
  if (said == Said::message)
    return text;
  if (g.referenced)
    append(text, "against the reference");
  else if (g.groupNodes < minGroupNodes && g.ratio > 0)
    append(text, "not judged: " + std::to_string(g.groupNodes) +
                     (g.groupNodes == 1 ? " node" : " nodes") +
                     " in the group" +
                     (g.unreferenced ? ", none in the reference" : ""));
  else if (g.unreferenced)
    append(text, "not in the reference: against the group's median");
  return text;
}

// The columns of the fleet's text: node (as wide as the longest name up to
// maxNodeWidth), status, program, runs, ratio and processor.
constexpr std::size_t statusWidth = 10, programWidth = 10, maxNodeWidth = 16;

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
  if (n.groups.empty() && n.reason.empty())
    out << withoutTrailingSpaces(head) << '\n';
  for (std::size_t i = 0; i < n.groups.size(); ++i) {
    const NodeGroup &g = n.groups[i];
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "  %4ld  %5s", g.runs,
                  ratioText(g.ratio).c_str());
    const std::string text = details(g, Said::text);
    out << wrapped((i ? std::string(programAt - 2, ' ') : head) + "  " +
                       padded(g.group.first, programWidth),
                   {{numbers, ""},
                    {g.group.second.empty() ? "-" : g.group.second, "  "}},
                   detailsAt)
        << (text.empty()
                ? ""
                : wrapped(std::string(detailsAt, ' '), words(text), detailsAt));
  }
  if (!n.reason.empty())
    out << wrapped(n.groups.empty() ? head + "  " : std::string(detailsAt, ' '),
                   words(n.reason), detailsAt);
}

} // namespace

std::string caseDetails(const NodeSummary &n, const NodeGroup &g,
                        double slowRatio) {
  return details(g, Said::junit, n.status == NodeStatus::slow, slowRatio);
}

std::string nodeMessage(const NodeSummary &n) {
  std::string text;
  for (const NodeGroup &g : n.groups)
    if (const std::string d =
            details(g, Said::message, n.status == NodeStatus::slow);
        !d.empty())
      append(text, g.group.first + ": " + d);
  if (!n.reason.empty())
    append(text, n.reason);
  return nodeStatusName(n.status) + (text.empty() ? "" : ": " + text);
}

std::string notRunText(const std::vector<int> &tests) {
  // The thread counts whose tests (a row's columns) all did not run, and
  // the other tests.
  std::vector<int32_t> rows;
  std::vector<int> others;
  for (int row = 0; row < layout::rowCount; ++row) {
    const auto inRow = [row](int t) { return t / layout::columnCount == row; };
    const auto n = std::count_if(tests.begin(), tests.end(), inRow);
    if (n == layout::columnCount)
      rows.push_back(threadCounts[row]);
    else
      std::copy_if(tests.begin(), tests.end(), std::back_inserter(others),
                   inRow);
  }
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i)
    text += (i == 0                 ? "the "
             : i + 1 == rows.size() ? " and "
                                    : ", ") +
            std::to_string(rows[i]) + (i + 1 == rows.size() ? "" : "-");
  if (!rows.empty())
    text += "-thread tests";
  if (!others.empty())
    text += (rows.empty() ? "" : " and ") +
            std::string(others.size() == 1 ? "the test " : "the tests ") +
            testList(others);
  return text + " could not start";
}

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
                   " nodes or more, or a thread row's below " + row + "."),
             0)
      << '\n'
      << fit("Node", nodeWidth) << "  " << fit("Status", statusWidth) << "  "
      << fit("Program", programWidth) << "  Runs  Ratio  Processor\n";
  for (const NodeSummary &n : s.nodes)
    writeNode(out, n, nodeWidth);
  out << '\n' << countsText(s) << '\n';
}

std::string countsText(const FleetSummary &s) {
  std::string text = std::to_string(s.nodes.size()) + " nodes:";
  for (int status = 0; status < nodeStatusCount; ++status)
    text += (status ? ", " : " ") + std::to_string(s.counts[status]) + ' ' +
            nodeStatusName(static_cast<NodeStatus>(status));
  return text;
}

void writeFleetMessages(std::ostream &out, const FleetSummary &s) {
  for (const NodeSummary &n : s.nodes)
    out << printableName(n.node) << '\t' << nodeStatusName(n.status) << '\t'
        << nodeMessage(n) << '\n';
}

void SummaryWriter::block(const Block &b) {
  addRun(machines_[{nodeKey(b.node), {programName(b), b.processor}}], b);
}

void SummaryWriter::end() {
  out_ << "Median rate of each machine's runs, with the lowest and the "
          "highest, MFLOPS\n";
  for (const auto &[key, runs] : machines_) {
    const auto &[node, group] = key;
    // The machine's names whole, wrapped within the table's width.
    std::string count =
        std::to_string(runs.blocks) + (runs.blocks == 1 ? " run" : " runs");
    if (runs.rates.size() != static_cast<std::size_t>(runs.blocks))
      count += ", " + std::to_string(runs.rates.size()) + " with rates";
    out_ << '\n'
         << wrapped("",
                    {{printableName(node), ""},
                     {group.first, "  "},
                     {(group.second.empty() ? "-" : group.second) + ":", "  "},
                     {count, " "}},
                    2)
         // The programs' heading, as far right as this table's values.
         << std::string(9, ' ') << layout::opsHeading << '\n'
         << "          KB";
    for (const char *kb : columnKB)
      out_ << std::string(layout::valueWidth - std::string_view(kb).size(), ' ')
           << kb;
    out_ << '\n';
    const TestStatistics st = statisticsOf(runs.rates);
    for (int row = 0; row < layout::rowCount; ++row)
      for (const auto &[name, values] : {std::pair{"median", &st.median},
                                         {"lowest", &st.lowest},
                                         {"highest", &st.highest}}) {
        // " 1T   median ", as the programs label their rows.
        const std::string label =
            values == &st.median ? std::to_string(threadCounts[row]) + "T" : "";
        out_ << ' ' << fit(label, 4) << fit(name, 7);
        for (int col = 0; col < layout::columnCount; ++col) {
          char cell[32] = "       -";
          if (const int t = row * layout::columnCount + col; st.count[t])
            std::snprintf(cell, sizeof cell, "%8.0f", (*values)[t]);
          out_ << cell;
        }
        out_ << '\n';
      }
  }
}

} // namespace report
