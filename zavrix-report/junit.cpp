// The fleet summary as JUnit XML.
#include "zavrix-report/fleet_forms.h"

#include "zavrix-report/text.h"

#include <cstdio>
#include <map>
#include <ostream>
#include <string_view>

namespace report {

namespace {

// A node's test case in one suite; status empty: it passed.
struct Case {
  std::string node, status, message;
};

// The status of a node in one group and what is wrong there ("failed:
// errors in 2T 2op 12.8KB"). What the node has a reason for (what zavrix-srun
// saw of it, a file not read to its end) gives each of its groups the node's
// status where the group itself shows nothing worse.
Case caseOf(const NodeSummary &n, const NodeGroup &g, double slowRatio) {
  Case c{printableName(n.node), "", ""};
  if (groupFailed(g))
    c.status = nodeStatusName(NodeStatus::failed);
  else if (g.slow)
    c.status = nodeStatusName(NodeStatus::slow);
  else if (!n.reason.empty() &&
           (n.status == NodeStatus::hung || n.status == NodeStatus::failed))
    c.status = nodeStatusName(n.status);
  else if (g.incomplete > 0 || !n.reason.empty())
    c.status = nodeStatusName(NodeStatus::incomplete);
  if (c.status.empty())
    return c;
  std::string details = groupDetails(g);
  if (g.slow) {
    char ratio[64];
    std::snprintf(ratio, sizeof ratio, "ratio %.2f, below %.2f", g.ratio,
                  slowRatio);
    // The word "slow" of the details, with the numbers.
    if (const auto at = details.find("slow"); at != std::string::npos)
      details.replace(at, std::string_view("slow").size(), ratio);
  }
  if (!n.reason.empty())
    details += (details.empty() ? "" : "; ") + n.reason;
  c.message = c.status + (details.empty() ? "" : ": " + details);
  return c;
}

void writeSuite(std::ostream &out, const std::string &name,
                const std::string &classname, const std::vector<Case> &cases) {
  long failures = 0;
  for (const Case &c : cases)
    failures += !c.status.empty();
  out << "  <testsuite name=\"" << xmlEscaped(name) << "\" tests=\""
      << cases.size() << "\" failures=\"" << failures << "\" errors=\"0\">\n";
  for (const Case &c : cases) {
    out << "    <testcase classname=\"" << xmlEscaped(classname) << "\" name=\""
        << xmlEscaped(c.node) << '"';
    if (c.status.empty()) {
      out << "/>\n";
      continue;
    }
    out << ">\n      <failure type=\"" << c.status << "\" message=\""
        << xmlEscaped(c.message) << "\">" << xmlEscaped(c.message)
        << "</failure>\n    </testcase>\n";
  }
  out << "  </testsuite>\n";
}

} // namespace

void writeFleetJunit(std::ostream &out, const FleetSummary &s) {
  // The suites in the order of their groups, the cases in the summary's
  // order: the worst first.
  std::map<GroupKey, std::vector<Case>> suites;
  std::vector<Case> missing;
  long cases = 0, failures = 0;
  for (const NodeSummary &n : s.nodes) {
    if (n.groups.empty()) {
      missing.push_back({printableName(n.node), nodeStatusName(n.status),
                         nodeStatusName(n.status) +
                             (n.reason.empty() ? "" : ": " + n.reason)});
      ++cases;
      ++failures;
    }
    for (const NodeGroup &g : n.groups) {
      suites[g.group].push_back(caseOf(n, g, s.slowRatio));
      ++cases;
      failures += !suites[g.group].back().status.empty();
    }
  }
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites name=\"zavrix fleet\" tests=\"" << cases
      << "\" failures=\"" << failures << "\" errors=\"0\">\n";
  for (const auto &[group, groupCases] : suites)
    writeSuite(out,
               group.first + " " + (group.second.empty() ? "-" : group.second),
               group.first, groupCases);
  if (!missing.empty())
    writeSuite(out, "missing", "missing", missing);
  out << "</testsuites>\n";
}

} // namespace report
