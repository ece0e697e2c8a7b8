// Reading results files: the blocks that the two benchmark programs append,
// one per run.
#pragma once

#include "zavrix-report/read/block.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

namespace report {

// Problems reported per file, of its blocks or its screens; the rest are
// only counted.
inline constexpr long maxProblems = 20;

// What readResults found in its input.
struct ReadOutcome {
  long blocks = 0;    // 0: not a results file, or it could not be read
  bool empty = false; // the input held no byte
  std::string stop;   // why the rest was not read; empty: read to its end
};

// Reads the blocks of one results file from in as a stream, holding one line
// (at most maxLine bytes; the rest of a longer line is skipped) and the block
// being read. Calls onBlock for each block when it ends. Problems go to
// messages, one line each: "file:line: what", a read error among them, the
// file as printableName writes it. Gives up early on binary data and on a
// line with no line feed in its first megabyte. Every text of a block is
// valid UTF-8 (the file name as printableName writes it) and, but for the
// file name and the node, printable ASCII (every other byte is '?'). When
// the outcome's blocks are 0, messages says why. A block's node is the
// node=NAME word of its note, else folder (see folderOf).
inline constexpr std::size_t maxLine = 4096;
ReadOutcome readResults(std::istream &in, const std::string &file,
                        const std::function<void(const Block &)> &onBlock,
                        std::ostream &messages, const std::string &folder = "");

// The name of the folder that holds the file at path ("n1" for
// "results/n1/ZAVRIX.txt", the current folder's for "ZAVRIX.txt"), its bytes
// as they are; empty when there is none.
std::string folderOf(const std::string &path);

} // namespace report
