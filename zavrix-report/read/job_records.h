// The records that zavrix-srun leaves of its jobs in the results folder:
// how the task of each node ended.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace report {

// How zavrix-srun saw a node of its job end: the status its record names
// (ok, failed, hung, missing, incomplete; a later version may name others)
// and the reason ("timed out after 300 s in run 1 of 1"), as printable
// writes it.
struct NodeOutcome {
  std::string status, reason;
};

// The record of a job, zavrix-srun-job-<job>.txt: a comment line, then
// "job=ID date=YYYY-MM-DDTHH:MM:SS ..." (more words may follow), then a
// line per node of the job: its name, a tab, its status, a tab and the
// reason. A run of zavrix-srun --drain that ran the slow nodes of another
// run again names it: "confirms=4711.0".
struct JobRecord {
  std::string job, date;
  std::string confirms;           // the run this one confirms; empty: none
  std::vector<std::string> nodes; // in the record's order
  std::map<std::string, NodeOutcome> outcomes;
};

// The record in in, or nullopt when it is not one.
std::optional<JobRecord> readJobRecord(std::istream &in);

// The records (zavrix-srun-job-*.txt) at the top of each folder of paths,
// in the order of the paths and then of their names; a record that cannot
// be read is said on messages and left out.
std::vector<JobRecord> readJobRecords(const std::vector<std::string> &paths,
                                      std::ostream &messages);

} // namespace report
