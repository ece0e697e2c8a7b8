// The fleet summary as JSON, and the reference file.
#include "zavrix-report/common/text.h"
#include "zavrix-report/forms/fleet_forms.h"

#include <nlohmann/json.hpp>

#include <istream>
#include <ostream>
#include <stdexcept>

namespace report {

namespace {

nlohmann::ordered_json testNames(const std::vector<int> &tests) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (int t : tests)
    list.push_back(testName(t));
  return list;
}

// A number, or null for 0 (none).
nlohmann::ordered_json ratioOrNull(double r) {
  return r > 0 ? nlohmann::ordered_json(r) : nlohmann::ordered_json();
}

nlohmann::ordered_json groupJson(const NodeGroup &g) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (double r : g.rowRatios)
    rows.push_back(ratioOrNull(r));
  nlohmann::ordered_json group(
      {{"program", g.group.first},
       {"processor", g.group.second.empty()
                         ? nlohmann::ordered_json()
                         : nlohmann::ordered_json(g.group.second)},
       {"group_nodes", g.groupNodes},
       {"runs", g.runs},
       {"incomplete", g.incomplete},
       {"ratio", ratioOrNull(g.ratio)},
       {"slow", g.slow},
       {"row_ratios", rows},
       {"against", g.referenced ? "reference" : "group"},
       {"verdict", groupFailed(g) ? nlohmann::ordered_json(g.verdict)
                                  : nlohmann::ordered_json()},
       {"failed_tests", testNames(g.failedTests)}});
  // Only where there are some, as the reason below.
  if (!g.notRunTests.empty())
    group["not_run_tests"] = testNames(g.notRunTests);
  return group;
}

nlohmann::ordered_json nodeJson(const NodeSummary &n) {
  nlohmann::ordered_json groups = nlohmann::ordered_json::array();
  for (const NodeGroup &g : n.groups)
    groups.push_back(groupJson(g));
  nlohmann::ordered_json node = {{"node", printableName(n.node)},
                                 {"status", nodeStatusName(n.status)},
                                 {"file", n.file.empty()
                                              ? nlohmann::ordered_json()
                                              : nlohmann::ordered_json(n.file)},
                                 {"groups", groups}};
  if (!n.reason.empty())
    node["reason"] = n.reason;
  node["message"] = nodeMessage(n);
  return node;
}

} // namespace

void writeFleetJson(std::ostream &out, const FleetSummary &s) {
  nlohmann::ordered_json counts = nlohmann::ordered_json::object();
  for (int status = 0; status < nodeStatusCount; ++status)
    counts[nodeStatusName(static_cast<NodeStatus>(status))] = s.counts[status];
  const nlohmann::ordered_json head = {
      {"format", "zavrix-report-fleet"},
      {"version", fleetJsonVersion},
      {"job", s.job.empty() ? nlohmann::ordered_json()
                            : nlohmann::ordered_json(printableName(s.job))},
      {"slow_ratio", s.slowRatio},
      {"min_group_nodes", minGroupNodes},
      {"reference", s.referenced},
      {"counts", counts}};
  const std::string text = head.dump();
  // The nodes come last, one line each, so that a large fleet streams.
  out << text.substr(0, text.size() - 1) << ",\"nodes\":[";
  bool first = true;
  for (const NodeSummary &n : s.nodes) {
    out << (first ? "\n" : ",\n") << nodeJson(n).dump();
    first = false;
  }
  out << "\n]}\n";
}

void writeReference(std::ostream &out, const Reference &r) {
  nlohmann::ordered_json groups = nlohmann::ordered_json::array(),
                         tests = nlohmann::ordered_json::array();
  for (int t = 0; t < testCount; ++t)
    tests.push_back(testName(t));
  for (const auto &[key, medians] : r.medians) {
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    for (double m : medians)
      values.push_back(m > 0 ? nlohmann::ordered_json(m)
                             : nlohmann::ordered_json());
    const auto nodes = r.nodes.find(key);
    groups.push_back({{"program", key.first},
                      {"processor", key.second},
                      {"nodes", nodes == r.nodes.end() ? 0 : nodes->second},
                      {"medians", values}});
  }
  const nlohmann::ordered_json doc = {
      {"format", "zavrix-report-reference"},
      {"version", referenceVersion},
      {"job", r.job.empty() ? nlohmann::ordered_json()
                            : nlohmann::ordered_json(r.job)},
      {"tests", tests},
      {"groups", groups}};
  out << doc.dump(1) << '\n';
}

Reference readReference(std::istream &in) {
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_object() ||
      doc.value("format", std::string()) != "zavrix-report-reference")
    throw std::runtime_error("not a reference of zavrix-report");
  if (doc.value("version", 0) != referenceVersion)
    throw std::runtime_error("a reference of version " +
                             doc.value("version", nlohmann::json()).dump() +
                             ", not " + std::to_string(referenceVersion));
  Reference r;
  if (doc.contains("job") && doc["job"].is_string())
    r.job = doc["job"].get<std::string>();
  try {
    for (const auto &g : doc.at("groups")) {
      const GroupKey key{g.at("program").get<std::string>(),
                         g.at("processor").get<std::string>()};
      const auto &values = g.at("medians");
      if (values.size() != testCount)
        throw std::runtime_error("a group without 24 medians");
      std::array<double, testCount> &medians = r.medians[key];
      for (int t = 0; t < testCount; ++t)
        medians[t] = values[t].is_number() ? values[t].get<double>() : 0;
      r.nodes[key] = g.value("nodes", 0L);
    }
  } catch (const nlohmann::json::exception &e) {
    throw std::runtime_error(std::string("not a reference: ") + e.what());
  }
  return r;
}

} // namespace report
