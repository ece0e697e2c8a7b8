// What zavrix-report does, given its options: the program's main parses the
// command line into Options and calls run.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace report {

struct Options {
  std::vector<std::string> files; // results files; "-" is standard input
  std::string format = "table";   // the name of one of formats()
  std::string svg;                // the chart's file; empty: no chart
  bool compare = false;           // the chart by test, the runs as bars
};

// Reads the files (in for "-") and writes their blocks to out in the chosen
// form, and the chart; problems go to err. Returns the exit status: 0; 1
// when a file could not be opened, read to its end or held no block, or the
// chart could not be written; 2, having read nothing, when the chart would
// write over an input or over an existing file that is not an SVG. Throws
// std::system_error when out cannot be written.
int run(const Options &options, std::istream &in, std::ostream &out,
        std::ostream &err);

} // namespace report
