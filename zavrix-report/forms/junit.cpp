// The fleet summary as JUnit XML.
#include "zavrix-report/forms/junit.h"

#include "zavrix-report/common/text.h"
#include "zavrix-report/forms/details.h"
#include "zavrix-report/model/fleet_summary.h"
#include "zavrix-report/model/screens.h"

#include <algorithm>
#include <map>
#include <ostream>

namespace report {

namespace {

// A node's test case in one suite; status empty: it passed.
struct Case {
  std::string node, status, message;
};

// The test case of node n in the suite of its group g; or, g null, in the
// suite of a program it has no results of (program; empty: the suite of
// the nodes without results). It passes where neither the group nor the
// node has something wrong; else its type is the node's status (missing at
// least where the node has no results), its message that status, what is
// wrong in the group and the node's reason: "failed: errors in 2T 2op
// 12.8KB", "slow: the 8-thread tests at 0.01, below 0.51", "missing: no
// zavrixdpg7 results".
Case caseOf(const NodeSummary &n, const NodeGroup *g,
            const std::string &program, double slowRatio) {
  Case c{printableName(n.node), "", ""};
  if (g && !groupFailed(*g) && !g->slow && g->incomplete == 0 &&
      n.reason.empty())
    return c;
  c.status =
      nodeStatusName(g ? n.status : std::min(n.status, NodeStatus::missing));
  std::string details =
      g ? groupDetails(*g, Said::junit, n.status == NodeStatus::slow, slowRatio)
      : program.empty() ? std::string()
                        : "no " + program + " results";
  if (!n.reason.empty())
    details += (details.empty() ? "" : "; ") + n.reason;
  c.message = c.status + (details.empty() ? "" : ": " + details);
  return c;
}

// The test case of node n's screen: it fails where the screen says more
// than ok, its type the screen's status, its message that status and what
// the screen says ("faulty: cpu 17 (core 8, package 0): binary64 ...").
Case screenCase(const NodeSummary &n) {
  Case c{printableName(n.node), "", ""};
  if (const NodeStatus status = screenStatus(*n.screen);
      status != NodeStatus::ok) {
    c.status = nodeStatusName(status);
    const std::string details = screenDetails(*n.screen);
    c.message = c.status + (details.empty() ? "" : ": " + details);
  }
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

// Whether the suite of group key holds node n as a node without its
// results: n ran on the group's processor, but not the group's program, one
// of the two (a build of another label is no program that every node runs).
bool lacksProgram(const NodeSummary &n, const GroupKey &key) {
  const auto any = [&n](auto holds) {
    return std::any_of(n.groups.begin(), n.groups.end(), holds);
  };
  return isProgram(key.first) && !any([&key](const NodeGroup &g) {
           return g.group.first == key.first;
         }) &&
         any([&key](const NodeGroup &g) {
           return g.group.second == key.second;
         });
}

} // namespace

void writeFleetJunit(std::ostream &out, const FleetSummary &s) {
  // The suites in the order of their groups, the cases in the summary's
  // order: the worst first.
  std::map<GroupKey, std::vector<Case>> suites;
  for (const NodeSummary &n : s.nodes)
    for (const NodeGroup &g : n.groups)
      suites[g.group];
  std::vector<Case> missing, screened;
  for (const NodeSummary &n : s.nodes) {
    if (n.screen)
      screened.push_back(screenCase(n));
    if (n.groups.empty() && (!n.screen || !n.reason.empty()))
      missing.push_back(caseOf(n, nullptr, {}, s.slowRatio));
    for (auto &[key, cases] : suites) {
      const auto own = std::find_if(
          n.groups.begin(), n.groups.end(),
          [&key = key](const NodeGroup &g) { return g.group == key; });
      if (own != n.groups.end())
        cases.push_back(caseOf(n, &*own, key.first, s.slowRatio));
      else if (lacksProgram(n, key))
        cases.push_back(caseOf(n, nullptr, key.first, s.slowRatio));
    }
  }
  long cases = static_cast<long>(missing.size()), failures = cases;
  const auto count = [&cases, &failures](const std::vector<Case> &suite) {
    for (const Case &c : suite) {
      ++cases;
      failures += !c.status.empty();
    }
  };
  count(screened);
  for (const auto &[key, suite] : suites)
    count(suite);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites name=\"zavrix fleet\" tests=\"" << cases
      << "\" failures=\"" << failures << "\" errors=\"0\">\n";
  for (const auto &[group, groupCases] : suites)
    writeSuite(out,
               group.first + " " + (group.second.empty() ? "-" : group.second),
               group.first, groupCases);
  if (!screened.empty())
    writeSuite(out, "zavrix-screen", "zavrix-screen", screened);
  if (!missing.empty())
    writeSuite(out, "missing", "missing", missing);
  out << "</testsuites>\n";
}

} // namespace report
