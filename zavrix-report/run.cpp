#include "zavrix-report/run.h"

#include "zavrix-report/chart.h"
#include "zavrix-report/fleet.h"
#include "zavrix-report/formats.h"
#include "zavrix-report/history.h"
#include "zavrix-report/inputs.h"
#include "zavrix-report/junit.h"
#include "zavrix-report/results.h"
#include "zavrix-report/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace report {

namespace {

// The name of standard input in messages and outputs.
constexpr char standardInput[] = "(standard input)";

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
      return printableName(options.svg) + ": is the input " +
             (file == "-" ? "on standard input" : printableName(file)) +
             "; --svg never writes over an input";
  }
  if (chart.st_size > 0 && !isSvg(options.svg))
    return printableName(options.svg) +
           ": exists and is not an SVG file; --svg never writes over one";
  return {};
}

// The list of paths or of nodes at path, for reading; throws when it cannot
// be opened.
std::ifstream openList(const std::string &path) {
  std::ifstream list(path);
  if (!list)
    throw std::runtime_error(printableName(path) +
                             ": cannot open: " + std::strerror(errno));
  return list;
}

// What reading one file gave.
struct FileRead {
  bool opened = false;
  long blocks = 0;
  std::string problem; // what was wrong with the file, for its node
};

// Reads one file (in for "-"), handing its blocks to onBlock; problems go
// to err.
FileRead readFile(const std::string &file, std::istream &in,
                  const std::function<void(const Block &)> &onBlock,
                  std::ostream &err) {
  std::ifstream stream;
  if (file != "-") {
    if (std::error_code ec; std::filesystem::is_directory(file, ec)) {
      err << printableName(file) << ": is a directory\n";
      return {false, 0, "cannot read: is a directory"};
    }
    stream.open(file, std::ios::binary);
    if (!stream) {
      const std::string why = std::strerror(errno);
      err << printableName(file) << ": cannot open: " << why << '\n';
      return {false, 0, "cannot read: " + why};
    }
  }
  // A read error or binary data ends the file early: what was read is
  // shown, but the file was not read to its end, and the status says so.
  const ReadOutcome read =
      readResults(file == "-" ? in : stream, file == "-" ? standardInput : file,
                  onBlock, err, file == "-" ? std::string() : folderOf(file));
  if (read.blocks == 0)
    return {true, 0,
            read.empty ? "results file is empty"
                       : "no block in the results file" +
                             (read.stop.empty() ? std::string()
                                                : " (" + read.stop + ")")};
  return {true, read.blocks,
          read.stop.empty() ? std::string()
                            : "results file not read to its end: " + read.stop};
}

// The writer of the chosen form; fleet is set to it for --fleet, history
// for --history.
std::unique_ptr<Writer> makeOutput(const Options &options, std::ostream &out,
                                   FleetWriter *&fleet,
                                   HistoryWriter *&history) {
  if (options.fleet) {
    std::vector<std::string> expected;
    if (!options.expect.empty()) {
      std::ifstream list = openList(options.expect);
      expected = readNodeList(list);
    }
    std::optional<Reference> reference;
    if (!options.reference.empty()) {
      std::ifstream in = openList(options.reference);
      try {
        reference = readReference(in);
      } catch (const std::runtime_error &e) {
        throw std::runtime_error(printableName(options.reference) + ": " +
                                 e.what());
      }
    }
    if (options.junit) {
      auto j = std::make_unique<JunitWriter>(out, options.slow, expected,
                                             options.job, std::move(reference));
      fleet = &j->fleet();
      return j;
    }
    auto f = std::make_unique<FleetWriter>(out, options.format == "json",
                                           options.slow, expected, options.job,
                                           std::move(reference));
    fleet = f.get();
    return f;
  }
  if (options.summary)
    return std::make_unique<SummaryWriter>(out);
  if (options.history) {
    auto h = std::make_unique<HistoryWriter>(out);
    history = h.get();
    return h;
  }
  std::unique_ptr<Writer> writer = makeWriter(options.format, out);
  if (!writer)
    throw std::invalid_argument("no output form " + options.format);
  return writer;
}

// Hands fleet the records of zavrix-srun's jobs (zavrix-srun-job-*.txt) at
// the top of each folder of paths; a record that cannot be read is said on
// err and left out.
void readJobRecords(const std::vector<std::string> &paths, FleetWriter &fleet,
                    std::ostream &err) {
  namespace fs = std::filesystem;
  for (const std::string &path : paths) {
    std::error_code ec;
    if (!fs::is_directory(path, ec))
      continue;
    std::vector<fs::path> records;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.rfind("zavrix-srun-job-", 0) == 0 && name.size() > 20 &&
          name.compare(name.size() - 4, 4, ".txt") == 0 &&
          it->is_regular_file(ec))
        records.push_back(it->path());
    }
    std::sort(records.begin(), records.end());
    for (const fs::path &file : records) {
      std::ifstream in(file);
      std::optional<JobRecord> record;
      if (in)
        record = readJobRecord(in);
      if (record)
        fleet.record(std::move(*record));
      else
        err << printableName(file.string())
            << ": not a job record of zavrix-srun, left out\n";
    }
  }
}

// Writes the chart of the blocks, of the fleet or of the history, to
// options.svg; says on err when it cannot, and returns false then.
bool writeChartFile(const Options &options, const std::vector<Block> &charted,
                    const FleetWriter *fleet, const HistoryWriter *history,
                    std::ostream &err) {
  errno = 0;
  std::ofstream chart(options.svg);
  if (fleet)
    writeFleetChart(chart, fleet->summary());
  else if (history)
    writeHistoryChart(chart, history->history());
  else
    writeChart(chart, charted, options.compare);
  chart.close();
  if (!chart)
    err << printableName(options.svg) << ": cannot write the chart"
        << (errno ? std::string(": ") + std::strerror(errno) : "") << '\n';
  return !chart.fail();
}

} // namespace

int run(const Options &options, std::istream &in, std::ostream &out,
        std::ostream &err) {
  std::vector<std::string> paths = options.files;
  if (options.filesFrom == "-") {
    readPathList(in, paths);
  } else if (!options.filesFrom.empty()) {
    std::ifstream list = openList(options.filesFrom);
    readPathList(list, paths);
  }
  std::vector<std::string> files, notRegular;
  // Whether every path was searched and every file read to its end, with a
  // block in it; whether a file was opened at all.
  bool allRead = expandPaths(paths, files, notRegular, err), opened = false;

  FleetWriter *fleet = nullptr;
  HistoryWriter *history = nullptr;
  const std::unique_ptr<Writer> writer =
      makeOutput(options, out, fleet, history);
  if (!options.svg.empty())
    if (const std::string refusal = chartRefusal(options); !refusal.empty()) {
      err << refusal << '\n';
      return 2;
    }
  std::vector<Block> charted;
  long blocks = 0, notCharted = 0;
  std::string lastNode; // of the last block read
  const auto onBlock = [&](const Block &b) {
    writer->block(b);
    checkWritten(out);
    ++blocks;
    lastNode = b.node;
    if (!options.svg.empty() && !fleet && !history) {
      if (charted.size() < maxChartBlocks)
        charted.push_back(b);
      else
        ++notCharted;
    }
  };
  // A file that gave no block, or not all it holds: in the fleet its node
  // (its folder's, or its last block's) is missing or incomplete.
  const auto fileProblem = [&](const std::string &file, const std::string &node,
                               const std::string &why) {
    allRead = false;
    if (fleet)
      fleet->fileProblem(
          node, file == "-" ? standardInput : printableName(file), why);
  };

  for (const std::string &file : notRegular) {
    err << printableName(file) << ": not a regular file, not read\n";
    fileProblem(file, folderOf(file), "cannot read: not a regular file");
  }
  writer->start();
  checkWritten(out);
  for (const std::string &file : files) {
    const FileRead read = readFile(file, in, onBlock, err);
    opened = opened || read.opened;
    if (!read.problem.empty())
      fileProblem(file,
                  read.blocks   ? lastNode
                  : file == "-" ? std::string()
                                : folderOf(file),
                  read.problem);
  }
  if (fleet)
    readJobRecords(paths, *fleet, err);
  writer->end();
  out.flush();
  checkWritten(out);
  int status = allRead ? 0 : 1;
  // The fleet's status tells a node or a file that is not as it should be
  // from a run that read nothing.
  if (fleet)
    status = !opened                                          ? 1
             : !allRead || fleetStatus(fleet->summary()) != 0 ? 3
                                                              : 0;

  if (fleet && !options.saveReference.empty()) {
    errno = 0;
    std::ofstream file(options.saveReference);
    writeReference(file, fleet->summary().medians);
    file.close();
    if (!file) {
      err << printableName(options.saveReference)
          << ": cannot write the reference"
          << (errno ? std::string(": ") + std::strerror(errno) : "") << '\n';
      status = 1;
    }
  }

  if (!options.svg.empty()) {
    if (notCharted && !fleet && !history)
      err << printableName(options.svg) << ": the chart shows the first "
          << maxChartBlocks << " of " << blocks << " blocks\n";
    if (!writeChartFile(options, charted, fleet, history, err))
      status = 1;
  }
  return status;
}

} // namespace report
