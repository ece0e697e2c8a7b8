#include "zavrix-report/read/inputs.h"

#include "zavrix-report/common/text.h"
#include "zavrix-report/read/folders.h"
#include "zavrix-report/read/lists.h"
#include "zavrix-report/read/results.h"
#include "zavrix-report/read/started.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <system_error>

namespace report {

namespace {

// What reading one file gave.
struct FileRead {
  bool opened = false;
  long blocks = 0;     // or screens
  std::string problem; // what was wrong with the file, for its node
};

// The runs that zavrix-srun started beside the results file at path, from
// started.h's file in its folder; none when there is no such file.
std::vector<Started> startedBeside(const std::string &path) {
  std::ifstream in(
      std::filesystem::path(path).replace_filename(startedFileName));
  return in ? readStarted(in) : std::vector<Started>();
}

// What was wrong with a file that readResults read, for its node: no
// block, or not read to its end; empty: nothing.
std::string problemOf(const ReadOutcome &read) {
  if (read.blocks == 0)
    return read.empty ? "results file is empty"
                      : "no block in the results file" +
                            (read.stop.empty() ? std::string()
                                               : " (" + read.stop + ")");
  return read.stop.empty() ? std::string()
                           : "results file not read to its end: " + read.stop;
}

// Reads one file (in for "-"), handing its blocks to onBlock, a block that
// names no job with the run that started it; problems go to messages.
FileRead readFile(const std::string &file, std::istream &in,
                  const std::function<void(const Block &)> &onBlock,
                  std::ostream &messages) {
  std::ifstream stream;
  if (file != "-") {
    if (std::error_code ec; std::filesystem::is_directory(file, ec)) {
      messages << printableName(file) << ": is a directory\n";
      return {false, 0, "cannot read: is a directory"};
    }
    stream.open(file, std::ios::binary);
    if (!stream) {
      const std::string why = std::strerror(errno);
      messages << printableName(file) << ": cannot open: " << why << '\n';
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
  const ReadOutcome read = readResults(
      file == "-" ? in : stream, file == "-" ? standardInput : file, withRun,
      messages, file == "-" ? std::string() : folderOf(file));
  return {true, read.blocks, problemOf(read)};
}

// Reads the screens of the screens' file at file; says so of one that
// cannot be opened. What was wrong with it, for its folder's node, in
// problem: it could not be read, or gave no screen (a screen killed
// before it wrote its document leaves an empty file).
FileRead readScreensAt(const std::string &file,
                       const std::function<void(const Screen &)> &onScreen,
                       std::ostream &messages) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    const std::string why = std::strerror(errno);
    messages << printableName(file) << ": cannot open: " << why << '\n';
    return {false, 0,
            "cannot read " + std::string(screenFileName) + ": " + why};
  }
  const long screens = readScreens(stream, printableName(file), folderOf(file),
                                   onScreen, messages);
  return {true, screens,
          screens ? std::string()
                  : "no screen in " + std::string(screenFileName)};
}

} // namespace

Inputs inputsOf(const std::vector<std::string> &paths,
                const std::string &filesFrom, std::istream &in,
                std::ostream &messages) {
  Inputs inputs;
  inputs.paths = paths;
  if (filesFrom == "-") {
    readPathList(in, inputs.paths);
  } else if (!filesFrom.empty()) {
    std::ifstream list = openList(filesFrom);
    readPathList(list, inputs.paths);
  }
  inputs.searched = expandPaths(inputs.paths, inputs.found, messages);
  return inputs;
}

Judging judgingOf(const std::string &expect, const std::string &reference) {
  Judging judging;
  if (!expect.empty()) {
    std::ifstream list = openList(expect);
    judging.expected = readNodeList(list);
  }
  if (!reference.empty()) {
    std::ifstream in = openList(reference);
    try {
      judging.reference = readReference(in);
    } catch (const std::runtime_error &e) {
      throw std::runtime_error(printableName(reference) + ": " + e.what());
    }
  }
  return judging;
}

Reading readAll(const Inputs &inputs, std::istream &in,
                const std::function<void(const Block &)> &onBlock,
                const ProblemHandler &onProblem, std::ostream &messages,
                const std::function<void(const Screen &)> &onScreen) {
  Reading reading{inputs.searched, false};
  std::string lastNode; // of the last block read
  const auto withNode = [&](const Block &b) {
    onBlock(b);
    lastNode = b.node;
  };
  const auto problem = [&](const std::string &file, const std::string &node,
                           const std::string &why) {
    reading.allRead = false;
    if (onProblem)
      onProblem(file == "-" ? standardInput : printableName(file), node, why);
  };
  for (const std::string &file : inputs.found.notRegular) {
    messages << printableName(file) << ": not a regular file, not read\n";
    problem(file, folderOf(file), "cannot read: not a regular file");
  }
  for (const std::string &file : inputs.found.files) {
    const FileRead read = readFile(file, in, withNode, messages);
    reading.opened = reading.opened || read.opened;
    if (!read.problem.empty())
      problem(file,
              read.blocks   ? lastNode
              : file == "-" ? std::string()
                            : folderOf(file),
              read.problem);
  }
  if (onScreen)
    for (const std::string &file : inputs.found.screens) {
      const FileRead read = readScreensAt(file, onScreen, messages);
      reading.opened = reading.opened || read.opened;
      if (!read.problem.empty())
        problem(file, folderOf(file), read.problem);
    }
  return reading;
}

} // namespace report
