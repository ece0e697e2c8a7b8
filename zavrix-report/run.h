// What zavrix-report does, given its options: the program's main parses the
// command line into Options and calls run.
#pragma once

#include "zavrix-report/forms/metrics.h"
#include "zavrix-report/model/fleet_summary.h"
#include "zavrix-report/status.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace report {

struct Options {
  std::vector<std::string> files; // results files; "-" is standard input
  std::string format = "table";   // the name of one of formats()
  std::string svg;                // the chart's file; empty: no chart
  bool compare = false;           // the chart by test, the runs as bars
  std::string filesFrom;          // a list of more files; "-": standard input
  bool fleet = false;             // the fleet summary instead of the blocks
  double slow = defaultSlowRatio; // below this ratio a node is slow
  std::string expect;             // the nodes that should have results
  std::string job;                // the job judged; empty: the latest
  std::string reference;          // the reference judged against; empty: none
  std::string saveReference;      // where the groups' medians go; empty: none
  std::string messages;           // where each node's message goes; empty: none
  std::string metrics;            // where the metrics go; empty: none
  CheckTimes times;               // of the check, for the metrics
  bool junit = false;             // the fleet summary as JUnit XML
  bool summary = false;           // the table of each machine's several runs
  bool history = false;           // a node's jobs against its first ones
};

// Reads the files (in for "-"; a folder: every ZAVRIX.txt in it) and writes
// their blocks to out in the chosen form, or their fleet summary or their
// statistics, and the chart; problems go to err. Returns the exit status:
// failure, having read nothing, when a list (--files-from, --expect,
// --reference) cannot be read; usage, having read nothing, when the chart,
// the messages, the reference or the metrics (--svg, --messages,
// --save-reference, --metrics) would write over an input, or the chart over
// an existing file that is not an SVG.
// Otherwise, but for the fleet: failure when a folder could not be searched
// wholly or held no ZAVRIX.txt, or a file could not be opened, read to its
// end or held no block; else ok. The fleet: failure when no file could be
// opened; notOk when a node is not ok (a file that gave no block makes its
// node missing, one not read to its end its node incomplete) or a folder
// could not be searched wholly or held no ZAVRIX.txt; else ok. A write error
// throws: std::system_error when out cannot be written, std::runtime_error
// when the chart, the messages, the reference or the metrics cannot be
// (after the rest is written).
ExitStatus run(const Options &options, std::istream &in, std::ostream &out,
               std::ostream &err);

} // namespace report
