// libFuzzer target: the results-file reader and every output form on
// arbitrary bytes. Built and run by fuzz.sh.
#include "zavrix-report/chart.h"
#include "zavrix-report/formats.h"
#include "zavrix-report/results.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <sstream>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::istringstream in(
      std::string(reinterpret_cast<const char *>(data), size));
  std::ostringstream json, text, messages;
  std::vector<report::Block> charted;
  report::Scaling scaling;
  long blocks = 0;
  report::writeJsonStart(json);
  report::readResults(
      in, "fuzz",
      [&](const report::Block &b) {
        report::writeJsonBlock(json, b, blocks++ == 0);
        report::writeTableLine(text, b);
        report::writeCsvRecord(text, b);
        report::addScaling(scaling, b);
        if (charted.size() < report::maxChartBlocks)
          charted.push_back(b);
      },
      messages);
  report::writeJsonEnd(json);
  report::writeScaling(text, scaling);
  report::writeChart(text, charted, false);
  report::writeChart(text, charted, true);
  // Whatever the input, the JSON must read back (this throws if not).
  if (nlohmann::json::parse(json.str())["blocks"].size() !=
      static_cast<std::size_t>(blocks))
    __builtin_trap();
  return 0;
}
