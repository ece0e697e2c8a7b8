#include "zavrix-report/run.h"

#include "zavrix-report/chart.h"
#include "zavrix-report/fleet.h"
#include "zavrix-report/formats.h"
#include "zavrix-report/inputs.h"
#include "zavrix-report/results.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <system_error>

namespace report {

namespace {

// Stops the run when out has failed: the rest would be lost as well.
void checkWritten(std::ostream &out) {
  if (!out)
    throw std::system_error(errno, std::generic_category(),
                            "cannot write standard output");
}

} // namespace

int run(const Options &options, std::istream &in, std::ostream &out,
        std::ostream &err) {
  int status = 0;
  std::vector<std::string> paths = options.files;
  if (!options.filesFrom.empty()) {
    std::ifstream list;
    if (options.filesFrom != "-") {
      list.open(options.filesFrom);
      if (!list)
        throw std::runtime_error(options.filesFrom +
                                 ": cannot open: " + std::strerror(errno));
    }
    readPathList(options.filesFrom == "-" ? in : list, paths);
  }
  std::vector<std::string> files;
  if (!expandPaths(paths, files, err))
    status = 1;

  std::unique_ptr<Writer> writer;
  FleetWriter *fleet = nullptr;
  if (options.fleet) {
    std::vector<std::string> expected;
    if (!options.expect.empty()) {
      std::ifstream list(options.expect);
      if (!list)
        throw std::runtime_error(options.expect +
                                 ": cannot open: " + std::strerror(errno));
      expected = readNodeList(list);
    }
    auto f = std::make_unique<FleetWriter>(out, options.format == "json",
                                           options.slow, expected);
    fleet = f.get();
    writer = std::move(f);
  } else if (options.summary) {
    writer = std::make_unique<SummaryWriter>(out);
  } else {
    writer = makeWriter(options.format, out);
  }
  if (!writer)
    throw std::invalid_argument("no output form " + options.format);
  std::vector<Block> charted;
  long blocks = 0, notCharted = 0;
  const auto onBlock = [&](const Block &b) {
    writer->block(b);
    checkWritten(out);
    ++blocks;
    if (!options.svg.empty() && !fleet) {
      if (charted.size() < maxChartBlocks)
        charted.push_back(b);
      else
        ++notCharted;
    }
  };

  writer->start();
  checkWritten(out);
  for (const std::string &file : files) {
    std::ifstream stream;
    if (file != "-") {
      if (std::error_code ec; std::filesystem::is_directory(file, ec)) {
        err << file << ": is a directory\n";
        status = 1;
        continue;
      }
      stream.open(file, std::ios::binary);
      if (!stream) {
        err << file << ": cannot open: " << std::strerror(errno) << '\n';
        status = 1;
        continue;
      }
    }
    std::istream &input = file == "-" ? in : stream;
    // A read error ends the file early: what was read is shown, but the
    // file was not read, and the status says so.
    if (readResults(input, file == "-" ? "(standard input)" : file, onBlock,
                    err, file == "-" ? std::string() : folderOf(file)) == 0 ||
        input.bad())
      status = 1;
  }
  writer->end();
  out.flush();
  checkWritten(out);
  if (fleet && status == 0)
    status = fleetStatus(fleet->summary());

  if (!options.svg.empty()) {
    if (notCharted && !fleet)
      err << options.svg << ": the chart shows the first " << maxChartBlocks
          << " of " << blocks << " blocks\n";
    std::ofstream chart(options.svg);
    if (fleet)
      writeFleetChart(chart, fleet->summary());
    else
      writeChart(chart, charted, options.compare);
    chart.close();
    if (!chart) {
      err << options.svg << ": cannot write the chart\n";
      status = 1;
    }
  }
  return status;
}

} // namespace report
