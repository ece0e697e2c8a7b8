#include "zavrix-report/run.h"

#include "zavrix-report/charts/fleet_chart.h"
#include "zavrix-report/charts/history_chart.h"
#include "zavrix-report/charts/runs_chart.h"
#include "zavrix-report/common/text.h"
#include "zavrix-report/forms/fleet_forms.h"
#include "zavrix-report/forms/formats.h"
#include "zavrix-report/forms/outputs.h"
#include "zavrix-report/model/fleet.h"
#include "zavrix-report/model/history.h"
#include "zavrix-report/read/folders.h"
#include "zavrix-report/read/results.h"
#include "zavrix-report/read/started.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <ostream>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace report {

namespace {

// The name of standard input in messages and outputs.
constexpr char standardInput[] = "(standard input)";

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

// The runs that zavrix-srun started beside the results file at path, from
// started.h's file in its folder; none when there is no such file.
std::vector<Started> startedBeside(const std::string &path) {
  std::ifstream in(
      std::filesystem::path(path).replace_filename(startedFileName));
  return in ? readStarted(in) : std::vector<Started>();
}

// Reads one file (in for "-"), handing its blocks to onBlock, a block that
// names no job with the run that started it; problems go to err.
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
  const std::vector<Started> started =
      file == "-" ? std::vector<Started>() : startedBeside(file);
  const auto withRun = [&](const Block &b) {
    if (started.empty() ||
        !noteValue(b.information.value_or(""), "job").empty())
      return onBlock(b);
    Block c = b;
    c.startedRun = startedRunAt(started, b.line);
    onBlock(c);
  };
  const ReadOutcome read =
      readResults(file == "-" ? in : stream, file == "-" ? standardInput : file,
                  withRun, err, file == "-" ? std::string() : folderOf(file));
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

// A model fed each block as it is read (add: addToFleet, addToHistory), for
// the run to judge at the end.
template <class Model, void (*add)(Model &, const Block &)>
class Feed : public Writer {
public:
  explicit Feed(Model &model) : model_(model) {}
  void block(const Block &b) override { add(model_, b); }

private:
  Model &model_; // the run's: written here as blocks arrive, judged at the end
};

using Writers = std::vector<std::unique_ptr<Writer>>;

template <class Model, void (*add)(Model &, const Block &)>
Writers feeding(Model &model) {
  Writers writers;
  writers.push_back(std::make_unique<Feed<Model, add>>(model));
  return writers;
}

// The paths of the command line and of --files-from, and the files in them.
struct Inputs {
  std::vector<std::string> paths, files, notRegular;
  bool searched = false; // every folder wholly, and each held a ZAVRIX.txt
};

Inputs inputsOf(const Options &options, std::istream &in, std::ostream &err) {
  Inputs inputs;
  inputs.paths = options.files;
  if (options.filesFrom == "-") {
    readPathList(in, inputs.paths);
  } else if (!options.filesFrom.empty()) {
    std::ifstream list = openList(options.filesFrom);
    readPathList(list, inputs.paths);
  }
  inputs.searched =
      expandPaths(inputs.paths, inputs.files, inputs.notRegular, err);
  return inputs;
}

// Why option may not write its file at path, or empty: the file is one of
// the inputs (named, or found in a folder), whatever the path that names
// it; for a chart, also an existing file with something else than a chart
// in it. (A new file, devices and the like are written.)
std::string writeRefusal(const std::string &path, const char *option,
                         bool chart, const Inputs &inputs) {
  struct stat written {};
  if (stat(path.c_str(), &written) != 0 || !S_ISREG(written.st_mode))
    return {}; // a new file, or not a file; the writing says when it fails
  for (const auto *files : {&inputs.paths, &inputs.files})
    for (const std::string &file : *files) {
      struct stat input {};
      if ((file == "-" ? fstat(STDIN_FILENO, &input)
                       : stat(file.c_str(), &input)) == 0 &&
          input.st_dev == written.st_dev && input.st_ino == written.st_ino)
        return printableName(path) + ": is the input " +
               (file == "-" ? "on standard input" : printableName(file)) +
               "; " + option + " never writes over an input";
    }
  if (chart && written.st_size > 0 && !isSvg(path))
    return printableName(path) + ": exists and is not an SVG file; " + option +
           " never writes over one";
  return {};
}

// What the fleet is judged against: --expect and --reference.
struct Judging {
  std::vector<std::string> expected;
  std::optional<Reference> reference;
};

Judging judgingOf(const Options &options) {
  Judging judging;
  if (!options.expect.empty()) {
    std::ifstream list = openList(options.expect);
    judging.expected = readNodeList(list);
  }
  if (!options.reference.empty()) {
    std::ifstream in = openList(options.reference);
    try {
      judging.reference = readReference(in);
    } catch (const std::runtime_error &e) {
      throw std::runtime_error(printableName(options.reference) + ": " +
                               e.what());
    }
  }
  return judging;
}

// A file that gave no block, or not all it holds: its name as messages
// write it, its node (its folder's, or its last block's) and why.
using ProblemHandler = std::function<void(
    const std::string &file, const std::string &node, const std::string &why)>;

// What reading the files gave.
struct Reading {
  bool allRead = false; // every path searched, every file read to its end
                        // and with a block
  bool opened = false;  // a file at all
};

// Reads the files: each block to every writer between their start and their
// end, each file problem to onProblem (if any); what is wrong goes to err.
Reading readAll(const Inputs &inputs, std::istream &in, const Writers &writers,
                const ProblemHandler &onProblem, std::ostream &out,
                std::ostream &err) {
  Reading reading{inputs.searched, false};
  std::string lastNode; // of the last block read
  const auto onBlock = [&](const Block &b) {
    for (const auto &w : writers)
      w->block(b);
    checkWritten(out);
    lastNode = b.node;
  };
  const auto problem = [&](const std::string &file, const std::string &node,
                           const std::string &why) {
    reading.allRead = false;
    if (onProblem)
      onProblem(file == "-" ? standardInput : printableName(file), node, why);
  };
  for (const std::string &file : inputs.notRegular) {
    err << printableName(file) << ": not a regular file, not read\n";
    problem(file, folderOf(file), "cannot read: not a regular file");
  }
  for (const auto &w : writers)
    w->start();
  checkWritten(out);
  for (const std::string &file : inputs.files) {
    const FileRead read = readFile(file, in, onBlock, err);
    reading.opened = reading.opened || read.opened;
    if (!read.problem.empty())
      problem(file,
              read.blocks   ? lastNode
              : file == "-" ? std::string()
                            : folderOf(file),
              read.problem);
  }
  for (const auto &w : writers) {
    w->end();
    out.flush();
    checkWritten(out);
  }
  return reading;
}

// Adds to fleet the records of zavrix-srun's jobs (zavrix-srun-job-*.txt) at
// the top of each folder of paths; a record that cannot be read is said on
// err and left out.
void readJobRecords(const std::vector<std::string> &paths, Fleet &fleet,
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
        addJobRecord(fleet, std::move(*record));
      else
        err << printableName(file.string())
            << ": not a job record of zavrix-srun, left out\n";
    }
  }
}

// The blocks in the chosen form, or the table of each machine's runs, and
// their chart.
ExitStatus runBlocks(const Options &options, const Inputs &inputs,
                     std::istream &in, std::ostream &out, std::ostream &err) {
  Writers writers;
  writers.push_back(options.summary ? std::make_unique<SummaryWriter>(out)
                                    : makeWriter(options.format, out));
  if (!writers.back())
    throw std::invalid_argument("no output form " + options.format);
  if (!options.svg.empty())
    writers.push_back(
        std::make_unique<ChartWriter>(options.svg, options.compare, err));
  return readAll(inputs, in, writers, {}, out, err).allRead
             ? ExitStatus::ok
             : ExitStatus::failure;
}

// A node's history: its jobs judged at the end, written as text and drawn.
ExitStatus runHistory(const Options &options, const Inputs &inputs,
                      std::istream &in, std::ostream &out, std::ostream &err) {
  History history;
  const Reading reading = readAll(
      inputs, in, feeding<History, addToHistory>(history), {}, out, err);
  judgeHistory(history);
  std::vector<Output<History>> outputs = {{writeHistoryText, {}, nullptr}};
  if (!options.svg.empty())
    outputs.push_back({writeHistoryChart, options.svg, "the chart"});
  writeOutputs(outputs, history, out);
  return reading.allRead ? ExitStatus::ok : ExitStatus::failure;
}

// Names on err, in one line, the nodes that are not ok, whose runs the
// reference saved at path leaves out; nothing when there are none.
void sayLeftOut(const std::string &path, const FleetSummary &s,
                std::ostream &err) {
  std::string nodes;
  for (const NodeSummary &n : s.nodes)
    if (!statusOk(n.status))
      nodes += (nodes.empty() ? "" : ", ") + printableName(n.node) + " (" +
               nodeStatusName(n.status) + ")";
  if (!nodes.empty())
    err << printableName(path)
        << ": the reference leaves out the nodes that are not ok: " << nodes
        << '\n';
}

// The fleet summary of the blocks, the records and the file problems, in
// the chosen form, saved as a reference and drawn. The fleet's status tells
// a node or a file that is not as it should be from a run that read
// nothing.
ExitStatus runFleet(const Options &options, const Judging &judging,
                    const Inputs &inputs, std::istream &in, std::ostream &out,
                    std::ostream &err) {
  Fleet fleet;
  const Reading reading = readAll(
      inputs, in, feeding<Fleet, addToFleet>(fleet),
      [&fleet](const std::string &file, const std::string &node,
               const std::string &why) {
        addFileProblem(fleet, node, file, why);
      },
      out, err);
  readJobRecords(inputs.paths, fleet, err);
  const FleetSummary summary =
      summarize(fleet, options.slow, judging.expected,
                options.job.empty() ? latestJob(fleet) : options.job,
                judging.reference ? &*judging.reference : nullptr);
  fleet = {}; // its memory given back before the writing
  const auto form = options.junit              ? writeFleetJunit
                    : options.format == "json" ? writeFleetJson
                                               : writeFleetText;
  std::vector<Output<FleetSummary>> outputs = {{form, {}, nullptr}};
  if (!options.saveReference.empty())
    outputs.push_back({[](std::ostream &file, const FleetSummary &s) {
                         writeReference(file, s.medians);
                       },
                       options.saveReference, "the reference"});
  if (!options.messages.empty())
    outputs.push_back({writeFleetMessages, options.messages, "the messages"});
  if (!options.svg.empty())
    outputs.push_back({writeFleetChart, options.svg, "the chart"});
  if (!options.metrics.empty())
    outputs.push_back({[&options](std::ostream &file, const FleetSummary &s) {
                         writeFleetMetrics(file, s, options.times);
                       },
                       options.metrics, "the metrics", metricsMode});
  writeOutputs(outputs, summary, out);
  if (!options.saveReference.empty())
    sayLeftOut(options.saveReference, summary, err);
  return !reading.opened                         ? ExitStatus::failure
         : !reading.allRead || !fleetOk(summary) ? ExitStatus::notOk
                                                 : ExitStatus::ok;
}

} // namespace

ExitStatus run(const Options &options, std::istream &in, std::ostream &out,
               std::ostream &err) {
  Inputs inputs;
  Judging judging;
  try {
    inputs = inputsOf(options, in, err);
    if (options.fleet)
      judging = judgingOf(options);
  } catch (const std::runtime_error &e) { // a list that cannot be read
    err << e.what() << '\n';
    return ExitStatus::failure;
  }
  const struct {
    const std::string &path;
    const char *option;
    bool chart;
  } written[] = {{options.svg, "--svg", true},
                 {options.messages, "--messages", false},
                 {options.saveReference, "--save-reference", false},
                 {options.metrics, "--metrics", false}};
  for (const auto &[path, option, chart] : written)
    if (!path.empty())
      if (const std::string refusal = writeRefusal(path, option, chart, inputs);
          !refusal.empty()) {
        err << refusal << '\n';
        return ExitStatus::usage;
      }
  if (options.fleet)
    return runFleet(options, judging, inputs, in, out, err);
  if (options.history)
    return runHistory(options, inputs, in, out, err);
  return runBlocks(options, inputs, in, out, err);
}

} // namespace report
