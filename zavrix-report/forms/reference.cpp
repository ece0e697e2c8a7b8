// The reference file, and what saving it leaves out.
#include "zavrix-report/forms/reference.h"

#include "zavrix-report/common/text.h"
#include "zavrix-report/model/fleet_summary.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace report {

// The medians go out as bare arrays in their stored order, so a value's position alone ties it to
// a name in "tests".
void writeReference(std::ostream &out, const Reference &r) {
  nlohmann::ordered_json groups = nlohmann::ordered_json::array(),
                         tests = nlohmann::ordered_json::array();
  for (int t = 0; t < testCount; ++t)
    tests.push_back(testName(t));
  for (const auto &[key, medians] : r.medians) {
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    // A median that is not above 0 becomes null: 812.5 and 0 are written as [812.5, null], which
    // keeps the later values in their places.
    for (double m : medians)
      values.push_back(m > 0 ? nlohmann::ordered_json(m)
                             : nlohmann::ordered_json());
    // Looked up with find because r is const; a group without a node count gets 0.
    const auto nodes = r.nodes.find(key);
    groups.push_back({{"program", key.first},
                      {"processor", key.second},
                      {"nodes", nodes == r.nodes.end() ? 0 : nodes->second},
                      {"medians", values}});
  }
  const nlohmann::ordered_json doc = {
      {"format", referenceFormat},
      {"version", referenceVersion},
      {"job", r.job.empty() ? nlohmann::ordered_json()
                            : nlohmann::ordered_json(r.job)},
      {"tests", tests},
      {"groups", groups}};
  out << doc.dump(1) << '\n';
}

void sayLeftOut(const std::string &path, const FleetSummary &s,
                std::ostream &err) {
  std::string nodes;
  // Joins the nodes as "a (failed), b (slow)"; the string stays empty when every status is ok, and
  // then nothing is written.
  for (const NodeSummary &n : s.nodes)
    if (!statusOk(n.status))
      nodes += (nodes.empty() ? "" : ", ") + printableName(n.node) + " (" +
               nodeStatusName(n.status) + ")";
  if (!nodes.empty())
    err << printableName(path)
        << ": the reference leaves out the nodes that are not ok: " << nodes
        << '\n';
}

} // namespace report
