// What zavrix-srun's task leaves beside a node's results file: the run in
// which it started each program, so that a block cut before its note (a
// program that hung or crashed) is still judged with its run.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace report {

// The file beside ZAVRIX.txt: a line per program started,
// "job=RUN from=L to=M" (more words may follow), the lines that ZAVRIX.txt
// held before the program started and after it ended.
inline constexpr char startedFileName[] = "zavrix-srun-runs.txt";

struct Started {
  std::string job;
  long from = 0, to = 0;
};

// The lines of in that name a run and two line counts, from <= to; the
// others are passed over.
std::vector<Started> readStarted(std::istream &in);

// The run of the block that starts at line (from 1): the last one whose
// program started after line from and ended with the file at line to (a
// last line without its line feed is line to + 1); empty when none did.
std::string startedRunAt(const std::vector<Started> &started, long line);

} // namespace report
