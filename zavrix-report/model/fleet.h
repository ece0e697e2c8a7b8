// The fleet: the blocks of many nodes, by job, node and group (program and
// processor), with the records of zavrix-srun's jobs and the results files
// that gave nothing. fleet_summary.h judges it.
#pragma once

#include "zavrix-report/model/runs.h"
#include "zavrix-report/read/job_records.h"
#include "zavrix-report/read/screen.h"

#include <map>
#include <string>

namespace report {

// The key of a node in the fleet: its name, "-" for none.
std::string nodeKey(const std::string &node);

// Whether run is of job: the job itself, or one of its runs, which
// zavrix-srun names JOB.STEP after the Slurm job and step it ran in
// ("4711.2" is of "4711" and of "4711.2", "47112" of neither); or of one
// of a list of them separated by commas ("4711.0,4712.0").
bool ofJob(const std::string &run, const std::string &job);

// The blocks of a fleet by job ("" for blocks without a job= word in their
// note), node and group.
using JobNodes = std::map<std::string, std::map<GroupKey, Runs>>;

struct Fleet {
  // Written by addToFleet, addFileProblem and addJobRecord as the files are
  // read; read by latestJob and summarize.
  std::map<std::string, JobNodes> jobs;
  std::map<std::string, std::string> jobDates;  // job: its newest date
  std::map<std::string, std::string> lastSeen;  // node: job of its newest
  std::map<std::string, std::string> seenDate;  // node: date of that block
  std::map<std::string, std::string> firstFile; // node: a file it came from
  std::map<std::string, std::string> problems;  // node: its first file problem
  std::map<std::string, JobRecord> records;     // job: zavrix-srun's record
  // Written by addScreen as the screens are read; read by latestJob and
  // summarize: per run ("" for a screen that names none) and node, its
  // latest screen, by its start.
  std::map<std::string, std::map<std::string, Screen>> screens;
};
void addToFleet(Fleet &fleet, const Block &b);
void addScreen(Fleet &fleet, const Screen &s);
void addJobRecord(Fleet &fleet, JobRecord record);

// A results file of node that gave no block (the node is missing unless it
// has blocks elsewhere) or was not read to its end (the node is at least
// incomplete), and why; file as printableName writes it.
void addFileProblem(Fleet &fleet, const std::string &node,
                    const std::string &file, const std::string &why);

// The job of the newest block or record (ISO dates compare as text), with
// the run it confirms first ("4711.0,4712.0"); empty when no block names a
// job.
std::string latestJob(const Fleet &fleet);

} // namespace report
