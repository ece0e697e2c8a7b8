#include "zavrix-report/run.h"

#include "zavrix-report/chart.h"
#include "zavrix-report/formats.h"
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
  const std::unique_ptr<Writer> writer = makeWriter(options.format, out);
  if (!writer)
    throw std::invalid_argument("no output form " + options.format);
  std::vector<Block> charted;
  long blocks = 0, notCharted = 0;
  const auto onBlock = [&](const Block &b) {
    writer->block(b);
    checkWritten(out);
    ++blocks;
    if (!options.svg.empty()) {
      if (charted.size() < maxChartBlocks)
        charted.push_back(b);
      else
        ++notCharted;
    }
  };

  writer->start();
  checkWritten(out);
  int status = 0;
  for (const std::string &file : options.files) {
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
                    err) == 0 ||
        input.bad())
      status = 1;
  }
  writer->end();
  out.flush();
  checkWritten(out);

  if (!options.svg.empty()) {
    if (notCharted)
      err << options.svg << ": the chart shows the first " << maxChartBlocks
          << " of " << blocks << " blocks\n";
    std::ofstream chart(options.svg);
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
