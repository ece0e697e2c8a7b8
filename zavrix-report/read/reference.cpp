/*
 * Parses the whole reference as JSON, checks its format and version before using the rest, then
 * fills the medians and node count of each group, keyed by program and processor.
 */
#include "zavrix-report/read/reference.h"

#include <nlohmann/json.hpp>

#include <istream>
#include <stdexcept>

namespace report {

Reference readReference(std::istream &in) {
  // With exceptions off, text that is not JSON gives a discarded value, which is no object and so
  // fails the next check.
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_object() || doc.value("format", std::string()) != referenceFormat)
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
      // A median that is not a number, such as null, becomes 0, the mark for no rate.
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
