// The fleet judged: the nodes of a job against their groups' medians or a
// reference, with what zavrix-srun and the files said of them.
#include "zavrix-report/model/fleet_summary.h"

#include "zavrix-report/common/text.h"
#include "zavrix-report/model/fleet.h"
#include "zavrix-report/model/screens.h"
#include "zavrix-report/model/statistics.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

namespace report {

namespace {

// Names in the order people number them: "n2" before "n10".
bool naturalLess(const std::string &a, const std::string &b) {
  const auto digit = [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  };
  // The digits from at on, without leading zeros; at moves past them.
  const auto number = [&digit](const std::string &s, std::size_t &at) {
    const std::size_t start = at;
    while (at < s.size() && digit(s[at]))
      ++at;
    std::string_view n(s.data() + start, at - start);
    n.remove_prefix(std::min(n.find_first_not_of('0'), n.size()));
    return n;
  };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      const std::string_view x = number(a, i), y = number(b, j);
      if (x.size() != y.size())
        return x.size() < y.size();
      if (x != y)
        return x < y;
    } else if (a[i] != b[j]) {
      return static_cast<unsigned char>(a[i]) <
             static_cast<unsigned char>(b[j]);
    } else {
      ++i;
      ++j;
    }
  }
  if (a.size() - i != b.size() - j)
    return a.size() - i < b.size() - j;
  return a < b;
}

} // namespace

const char *nodeStatusName(NodeStatus s) {
  switch (s) {
  case NodeStatus::faulty:
    return "faulty";
  case NodeStatus::failed:
    return "failed";
  case NodeStatus::hung:
    return "hung";
  case NodeStatus::missing:
    return "missing";
  case NodeStatus::slow:
    return "slow";
  case NodeStatus::incomplete:
    return "incomplete";
  case NodeStatus::notJudged:
    return "not judged";
  case NodeStatus::ok:
    break;
  }
  return "ok";
}

std::optional<NodeStatus> nodeStatusNamed(const std::string &name) {
  for (int s = 0; s < nodeStatusCount; ++s)
    if (name == nodeStatusName(static_cast<NodeStatus>(s)))
      return static_cast<NodeStatus>(s);
  return std::nullopt;
}

bool statusOk(NodeStatus s) {
  return s == NodeStatus::ok || s == NodeStatus::notJudged;
}

bool groupFailed(const NodeGroup &g) {
  return !g.failedTests.empty() || !g.notRunTests.empty();
}

namespace {

// The runs of job (each of its runs when it names a whole job) and of the
// blocks without a job, by node and group. A block cut before its
// processor text joins the node's only group of the same program that has
// a processor, else the fleet's only one.
JobNodes judgedNodes(const Fleet &fleet, const std::string &job) {
  JobNodes nodes;
  for (const auto &[j, jobNodes] : fleet.jobs)
    if (j.empty() || (!job.empty() && ofJob(j, job)))
      for (const auto &[node, groups] : jobNodes)
        for (const auto &[key, runs] : groups)
          addRuns(nodes[node][key], runs);
  // program: its processors in the fleet
  std::map<std::string, std::set<std::string>> processors;
  for (const auto &[node, groups] : nodes)
    for (const auto &[key, runs] : groups)
      if (!key.second.empty())
        processors[key.first].insert(key.second);
  for (auto &[node, groups] : nodes)
    for (auto it = groups.begin(); it != groups.end();) {
      const std::string &program = it->first.first;
      const auto named = [&program](const auto &g) {
        return g.first.first == program && !g.first.second.empty();
      };
      const auto own = std::count_if(groups.begin(), groups.end(), named);
      const auto &all = processors[program];
      if (!it->first.second.empty() || (own != 1 && all.size() != 1)) {
        ++it;
        continue;
      }
      addRuns(own == 1
                  ? std::find_if(groups.begin(), groups.end(), named)->second
                  : groups[{program, *all.begin()}],
              it->second);
      it = groups.erase(it);
    }
  return nodes;
}

// The node's ratios in g, from its per-test medians against those it is
// judged against (0: no rate), and whether they are slow: g.slow for the
// ratio over all tests, else g.slowRow for the worst row below its
// threshold.
void judgeSpeed(NodeGroup &g, const std::array<double, testCount> &node,
                const std::array<double, testCount> &against,
                double slowRatio) {
  std::vector<double> all, row;
  for (int r = 0; r < layout::rowCount; ++r) {
    row.clear();
    for (int t = r * layout::columnCount; t < (r + 1) * layout::columnCount;
         ++t)
      if (node[t] > 0 && against[t] > 0)
        row.push_back(node[t] / against[t]);
    all.insert(all.end(), row.begin(), row.end());
    if (row.size() >= 3)
      g.rowRatios[r] = median(row);
    if (g.rowRatios[r] > 0 && g.rowRatios[r] < slowRatio * rowSlowShare &&
        (g.slowRow < 0 || g.rowRatios[r] < g.rowRatios[g.slowRow]))
      g.slowRow = r;
  }
  if (!all.empty())
    g.ratio = median(all);
  g.slow = g.ratio > 0 && g.ratio < slowRatio;
  // A node slow as a whole is not slow in one row.
  if (g.slow)
    g.slowRow = -1;
}

// The reference's medians of the group, or null.
const std::array<double, testCount> *referenceOf(const Reference *reference,
                                                 const GroupKey &key) {
  if (!reference)
    return nullptr;
  const auto it = reference->medians.find(key);
  return it == reference->medians.end() ? nullptr : &it->second;
}

// "a; b", or the one that is not empty.
std::string joined(const std::string &a, const std::string &b) {
  return a.empty() ? b : b.empty() ? a : a + "; " + b;
}

// Each node's median per test in each group, then the group's median of
// those over its nodes: a node counts once however often it ran.
struct Group {
  std::array<double, testCount> median{};
  long nodes = 0;
};
using NodeMedians =
    std::map<std::pair<std::string, GroupKey>, std::array<double, testCount>>;

// nodeMedians: each node's, when not null.
std::map<GroupKey, Group> groupMedians(const JobNodes &nodes,
                                       NodeMedians *nodeMedians) {
  std::map<GroupKey, std::array<std::vector<double>, testCount>> values;
  std::map<GroupKey, Group> groups;
  for (const auto &[node, nodeGroups] : nodes)
    for (const auto &[key, runs] : nodeGroups) {
      if (runs.rates.empty())
        continue;
      const TestStatistics s = statisticsOf(runs.rates);
      ++groups[key].nodes;
      for (int t = 0; t < testCount; ++t)
        if (s.count[t])
          values[key][t].push_back(s.median[t]);
      if (nodeMedians)
        nodeMedians->emplace(std::pair{node, key}, s.median);
    }
  for (auto &[key, tests] : values)
    for (int t = 0; t < testCount; ++t)
      if (!tests[t].empty())
        groups[key].median[t] = median(tests[t]);
  return groups;
}

// The medians of the runs of the nodes that are ok alone: a failed, hung, slow
// or incomplete node would make the reference that later runs are judged
// against.
Reference okMedians(const JobNodes &nodes,
                    const std::vector<NodeSummary> &judged) {
  JobNodes kept;
  for (const NodeSummary &n : judged)
    if (const auto it = nodes.find(n.node);
        statusOk(n.status) && it != nodes.end())
      kept.insert(*it);
  Reference r;
  for (const auto &[key, g] : groupMedians(kept, nullptr)) {
    r.medians[key] = g.median;
    r.nodes[key] = g.nodes;
  }
  return r;
}

// The records of the runs of job; none for no job.
std::vector<const JobRecord *> recordsOf(const Fleet &fleet,
                                         const std::string &job) {
  std::vector<const JobRecord *> records;
  if (!job.empty())
    for (const auto &[j, record] : fleet.records)
      if (ofJob(j, job))
        records.push_back(&record);
  return records;
}

// The status that the records give node n where it is worse than its own,
// and their reasons before its own. A status of a later version says
// nothing here, nor does ok.
void addOutcome(NodeSummary &n, const std::vector<const JobRecord *> &records) {
  for (const JobRecord *record : records) {
    const auto it = record->outcomes.find(n.node);
    if (it == record->outcomes.end())
      continue;
    const std::optional<NodeStatus> status = nodeStatusNamed(it->second.status);
    if (!status || *status == NodeStatus::ok)
      continue;
    n.status = std::min(n.status, *status);
    n.reason = joined(it->second.reason, n.reason);
  }
}

// What the speed of a node in a group is judged against: the medians of
// the groups and of each node in them, the reference, and the threshold.
struct Peers {
  std::map<GroupKey, Group> groups;
  NodeMedians nodes;
  const Reference *reference;
  double slowRatio;
};

// The runs of node in group key, and where they have rates their speed
// against the reference's medians of the group, else the group's: slow
// only where the reference or enough nodes judge it.
NodeGroup judgedGroup(const std::string &node, const GroupKey &key,
                      const Runs &runs, const Peers &peers) {
  NodeGroup ng;
  ng.group = key;
  ng.runs = runs.blocks;
  ng.incomplete = runs.incomplete;
  ng.verdict = failedVerdict(runs.verdict) ? verdictName(runs.verdict) : "";
  ng.failedTests = runs.failedTests;
  ng.notRunTests = runs.notRunTests;
  const auto it = peers.nodes.find({node, key});
  if (it == peers.nodes.end())
    return ng;
  const Group &g = peers.groups.at(key);
  ng.medians = it->second;
  ng.groupNodes = g.nodes;
  const auto *ref = referenceOf(peers.reference, key);
  ng.referenced = ref != nullptr;
  ng.unreferenced = peers.reference && !ref;
  judgeSpeed(ng, it->second, ref ? *ref : g.median, peers.slowRatio);
  const bool judged = ref || ng.groupNodes >= minGroupNodes;
  ng.slow = judged && (ng.slow || ng.slowRow >= 0);
  return ng;
}

// A node with results of the job: each of its groups judged; failed where
// one failed, else slow, else incomplete where runs were cut short or a
// file of it was not read whole, else not judged where too few nodes
// judge a group's speed, else ok.
NodeSummary nodeWithResults(const std::string &node,
                            const std::map<GroupKey, Runs> &groups,
                            const Fleet &fleet, const Peers &peers) {
  NodeSummary n;
  n.node = node;
  n.file = fleet.firstFile.at(node);
  bool failed = false, slow = false, incomplete = false, unjudged = false;
  for (const auto &[key, runs] : groups) {
    NodeGroup g = judgedGroup(node, key, runs, peers);
    failed = failed || groupFailed(g);
    slow = slow || g.slow;
    incomplete = incomplete || g.incomplete > 0;
    unjudged = unjudged ||
               (g.ratio > 0 && !g.referenced && g.groupNodes < minGroupNodes);
    n.groups.push_back(std::move(g));
  }
  if (const auto it = fleet.problems.find(node); it != fleet.problems.end())
    n.reason = it->second;
  n.status = failed                            ? NodeStatus::failed
             : slow                            ? NodeStatus::slow
             : incomplete || !n.reason.empty() ? NodeStatus::incomplete
             : unjudged                        ? NodeStatus::notJudged
                                               : NodeStatus::ok;
  return n;
}

// The nodes without results of the job, those of nodes left out: named in
// expected or in the job's records, with a results file that gave none, or
// seen in other jobs only. In order of name, each once.
std::set<std::string>
absentNodes(const Fleet &fleet, const std::vector<std::string> &expected,
            const std::vector<const JobRecord *> &records,
            const JobNodes &nodes,
            const std::map<std::string, NodeScreen> &screens) {
  std::set<std::string> absent(expected.begin(), expected.end());
  for (const JobRecord *record : records)
    absent.insert(record->nodes.begin(), record->nodes.end());
  for (const auto &[node, why] : fleet.problems)
    absent.insert(node);
  for (const auto &[j, jobNodes] : fleet.jobs)
    for (const auto &[node, g] : jobNodes)
      absent.insert(node);
  for (const auto &[j, jobScreens] : fleet.screens)
    for (const auto &[node, screen] : jobScreens)
      absent.insert(node);
  for (const auto &[node, groups] : nodes)
    absent.erase(node);
  for (const auto &[node, screen] : screens)
    absent.erase(node);
  return absent;
}

// A node without results of job: missing, with the problem of its file
// and, for a job, where it was last seen.
NodeSummary absentNode(const std::string &node, const Fleet &fleet,
                       const std::string &job) {
  NodeSummary n;
  n.node = node;
  n.status = NodeStatus::missing;
  if (const auto it = fleet.firstFile.find(node); it != fleet.firstFile.end())
    n.file = it->second;
  if (const auto it = fleet.problems.find(node); it != fleet.problems.end())
    n.reason = it->second;
  if (!job.empty()) {
    const auto seen = fleet.lastSeen.find(node);
    n.reason = joined(n.reason, "no results of job " + printableName(job) +
                                    (seen == fleet.lastSeen.end()
                                         ? std::string()
                                         : "; last seen in job " +
                                               printableName(seen->second)));
  }
  return n;
}

// Node n with its screen s judged: the worse of its status and the
// screen's, where the screen says more than ok; a node screened alone its
// file's problem too.
void addScreenOf(NodeSummary &n, NodeScreen s, const Fleet &fleet) {
  const NodeStatus status = screenStatus(s);
  if (n.groups.empty()) {
    n.file = s.screen.file;
    if (const auto it = fleet.problems.find(n.node); it != fleet.problems.end())
      n.reason = it->second;
    n.status =
        n.reason.empty() ? status : std::min(status, NodeStatus::incomplete);
  } else if (status != NodeStatus::ok) {
    n.status = std::min(n.status, status);
  }
  n.screen = std::move(s);
}

} // namespace

FleetSummary summarize(const Fleet &fleet, double slowRatio,
                       const std::vector<std::string> &expected,
                       const std::string &job, const Reference *reference) {
  FleetSummary summary;
  summary.slowRatio = slowRatio;
  summary.job = job;
  summary.referenced = reference != nullptr;
  const JobNodes nodes = judgedNodes(fleet, job);
  Peers peers{{}, {}, reference, slowRatio};
  peers.groups = groupMedians(nodes, &peers.nodes);
  const std::vector<const JobRecord *> records = recordsOf(fleet, job);
  std::map<std::string, NodeScreen> screens =
      judgedScreens(fleet, job, slowRatio);
  summary.screened = !screens.empty();
  for (const auto &[node, groups] : nodes) {
    NodeSummary n = nodeWithResults(node, groups, fleet, peers);
    if (const auto it = screens.find(node); it != screens.end())
      addScreenOf(n, std::move(it->second), fleet);
    addOutcome(n, records);
    summary.nodes.push_back(std::move(n));
  }
  for (auto &[node, screen] : screens) {
    if (nodes.count(node))
      continue;
    NodeSummary n;
    n.node = node;
    addScreenOf(n, std::move(screen), fleet);
    addOutcome(n, records);
    summary.nodes.push_back(std::move(n));
  }
  for (const std::string &node :
       absentNodes(fleet, expected, records, nodes, screens)) {
    NodeSummary n = absentNode(node, fleet, job);
    addOutcome(n, records);
    summary.nodes.push_back(std::move(n));
  }
  summary.medians = okMedians(nodes, summary.nodes);
  summary.medians.job = job;
  std::sort(summary.nodes.begin(), summary.nodes.end(),
            [](const NodeSummary &a, const NodeSummary &b) {
              if (a.status != b.status)
                return a.status < b.status;
              return naturalLess(a.node, b.node);
            });
  for (const NodeSummary &n : summary.nodes)
    ++summary.counts[static_cast<int>(n.status)];
  return summary;
}

bool fleetOk(const FleetSummary &s) {
  return std::all_of(s.nodes.begin(), s.nodes.end(),
                     [](const NodeSummary &n) { return statusOk(n.status); });
}

std::string countsText(const FleetSummary &s) {
  std::string text = std::to_string(s.nodes.size()) + " nodes:";
  for (int status = s.screened ? 0 : 1; status < nodeStatusCount; ++status)
    text += (text.back() == ':' ? " " : ", ") +
            std::to_string(s.counts[status]) + ' ' +
            nodeStatusName(static_cast<NodeStatus>(status));
  return text;
}

} // namespace report
