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

#include <sys/stat.h>
#include <unistd.h>

namespace report {

namespace {

// Stops the run when out has failed: the rest would be lost as well.
void checkWritten(std::ostream &out) {
  if (!out)
    throw std::system_error(errno, std::generic_category(),
                            "cannot write standard output");
}

// Whether the file at path reads as SVG: an XML document whose first
// kilobyte holds an svg element.
bool isSvg(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string start(1024, '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  start.resize(static_cast<std::size_t>(in.gcount()));
  std::size_t at = start.rfind("\xef\xbb\xbf", 0) == 0 ? 3 : 0; // a BOM
  at = start.find_first_not_of(" \t\r\n", at);
  return at != std::string::npos && start[at] == '<' &&
         start.find("<svg", at) != std::string::npos;
}

// Why the chart may not be written to options.svg, or empty: the file is one
// of the inputs, whatever the path that names it, or an existing file with
// something else than a chart in it. (Devices and the like are written.)
std::string chartRefusal(const Options &options) {
  struct stat chart {};
  if (stat(options.svg.c_str(), &chart) != 0 || !S_ISREG(chart.st_mode))
    return {}; // a new file, or not a file; the writing says when it fails
  for (const std::string &file : options.files) {
    struct stat input {};
    if ((file == "-" ? fstat(STDIN_FILENO, &input)
                     : stat(file.c_str(), &input)) == 0 &&
        input.st_dev == chart.st_dev && input.st_ino == chart.st_ino)
      return options.svg + ": is the input " +
             (file == "-" ? "on standard input" : file) +
             "; --svg never writes over an input";
  }
  if (chart.st_size > 0 && !isSvg(options.svg))
    return options.svg +
           ": exists and is not an SVG file; --svg never writes over one";
  return {};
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
  if (!options.svg.empty())
    if (const std::string refusal = chartRefusal(options); !refusal.empty()) {
      err << refusal << '\n';
      return 2;
    }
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
    // A read error or binary data ends the file early: what was read is
    // shown, but the file was not read to its end, and the status says so.
    if (readResults(input, file == "-" ? "(standard input)" : file, onBlock,
                    err, file == "-" ? std::string() : folderOf(file)) == 0 ||
        !input.eof() || input.bad())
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
