// The inputs of a run: the results files that the command line names, read
// one after the other, and the lists and the reference that the fleet is
// judged by.
#pragma once

#include "zavrix-report/read/block.h"
#include "zavrix-report/read/folders.h"
#include "zavrix-report/read/reference.h"
#include "zavrix-report/read/screen.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace report {

// The name of standard input in messages and outputs.
inline constexpr char standardInput[] = "(standard input)";

// The paths of the command line and of --files-from, and the files in them.
struct Inputs {
  std::vector<std::string> paths;
  Found found;
  bool searched = false; // every folder wholly, and each held a ZAVRIX.txt
};

// The paths, those of the list at filesFrom ("-": in; empty: none) after
// them, and the files they name (expandPaths, which says on messages what
// could not be searched). Throws std::runtime_error when the list cannot
// be opened.
Inputs inputsOf(const std::vector<std::string> &paths,
                const std::string &filesFrom, std::istream &in,
                std::ostream &messages);

// What the fleet is judged against: --expect and --reference.
struct Judging {
  std::vector<std::string> expected;
  std::optional<Reference> reference;
};

// The nodes of the list at expect and the reference at reference (each
// empty: none). Throws std::runtime_error, naming the file, when one cannot
// be opened or the reference is not one.
Judging judgingOf(const std::string &expect, const std::string &reference);

// A file that gave no block, or not all it holds: its name as messages
// write it, its node (its folder's, or its last block's) and why.
using ProblemHandler = std::function<void(
    const std::string &file, const std::string &node, const std::string &why)>;

// What reading the files gave.
struct Reading {
  bool allRead = false; // every path searched, every file read to its end
                        // and with a block (a screens' file with a screen)
  bool opened = false;  // a file at all, a screens' file too
};

// Reads the files of inputs, in their order (in for "-"): each block to
// onBlock, a block that names no job with the run that zavrix-srun started
// it in (started.h), and each file problem to onProblem (if any), a file
// not regular among them; then the screens' files, each screen to onScreen
// (if any); what is wrong goes to messages.
Reading readAll(const Inputs &inputs, std::istream &in,
                const std::function<void(const Block &)> &onBlock,
                const ProblemHandler &onProblem, std::ostream &messages,
                const std::function<void(const Screen &)> &onScreen = {});

} // namespace report
