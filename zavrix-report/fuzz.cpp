// libFuzzer target: the results-file reader and every output form on
// arbitrary bytes and file names. Built by CMake with ZAVRIX_REPORT_FUZZ=ON,
// run by fuzz.sh.
#include "zavrix-report/charts/fleet_chart.h"
#include "zavrix-report/charts/runs_chart.h"
#include "zavrix-report/forms/fleet_json.h"
#include "zavrix-report/forms/fleet_text.h"
#include "zavrix-report/forms/formats.h"
#include "zavrix-report/forms/junit.h"
#include "zavrix-report/forms/summary.h"
#include "zavrix-report/model/fleet.h"
#include "zavrix-report/model/fleet_summary.h"
#include "zavrix-report/read/results.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The file name comes from the input too: its first byte says how many of
  // the next bytes (0 to 31) it takes.
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  const std::size_t nameSize =
      size ? std::min<std::size_t>(data[0] % 32, size - 1) : 0;
  const std::string name = size ? bytes.substr(1, nameSize) : "";
  std::istringstream in(size ? bytes.substr(1 + nameSize) : "");
  std::ostringstream json, fleetJson, text, messages;
  std::vector<std::unique_ptr<report::Writer>> writers;
  for (const report::Format &f : report::formats())
    writers.push_back(f.make(f.name == std::string("json") ? json : text));
  writers.push_back(std::make_unique<report::SummaryWriter>(text));
  report::Fleet fleet;
  std::vector<report::Block> charted;
  long blocks = 0;
  for (const auto &w : writers)
    w->start();
  report::readResults(
      in, name,
      [&](const report::Block &b) {
        for (const auto &w : writers)
          w->block(b);
        report::addToFleet(fleet, b);
        ++blocks;
        if (charted.size() < report::maxChartBlocks)
          charted.push_back(b);
      },
      messages, name);
  // The same bytes as a screens' file: each document judged in the fleet.
  std::istringstream screens(in.str());
  report::readScreens(
      screens, name, name,
      [&fleet](const report::Screen &s) { report::addScreen(fleet, s); },
      messages);
  for (const auto &w : writers)
    w->end();
  report::writeChart(text, charted, false);
  report::writeChart(text, charted, true);
  // The fleet too: its nodes named by the notes, else by the file's name as
  // their folder's, which is also an expected node's.
  const std::string job = report::latestJob(fleet);
  const report::FleetSummary expected =
      report::summarize(fleet, report::defaultSlowRatio, {name}, job);
  const report::FleetSummary found =
      report::summarize(fleet, report::defaultSlowRatio, {}, job);
  report::writeFleetJson(fleetJson, expected);
  report::writeFleetText(text, found);
  report::writeFleetChart(text, expected);
  report::writeFleetJunit(text, expected);
  // Whatever the input, the JSON must read back (this throws if not).
  if (nlohmann::json::parse(json.str())["blocks"].size() !=
      static_cast<std::size_t>(blocks))
    __builtin_trap();
  nlohmann::json::parse(fleetJson.str());
  return 0;
}
