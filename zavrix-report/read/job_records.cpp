/*
 * Turns the job records at the top of the named folders into JobRecord values. readJobRecords
 * picks files by name, sorts them and hands each to readJobRecord, which takes the first line that
 * is neither empty nor a comment as the head and later ones as node outcomes. A file that cannot
 * be opened and one whose head names no job both give no record, so they share one message.
 */
#include "zavrix-report/read/job_records.h"

#include "zavrix-report/common/text.h"
#include "zavrix-report/read/block.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <system_error>

namespace report {

std::optional<JobRecord> readJobRecord(std::istream &in) {
  JobRecord r;
  bool head = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#')
      continue;
    if (!head) {
      r.job = noteValue(line, "job");
      r.date = noteValue(line, "date");
      r.confirms = noteValue(line, "confirms");
      if (r.job.empty())
        return std::nullopt;
      head = true;
      continue;
    }
    // For "n1\tfailed\tlate", tab is 2 and tab2 is 9, so the status is the 6 characters from 3.
    const auto tab = line.find('\t'), tab2 = line.find('\t', tab + 1);
    if (tab == 0 || tab == std::string::npos)
      continue;
    NodeOutcome outcome{
        line.substr(tab + 1, tab2 - tab - 1),
        tab2 == std::string::npos ? "" : printable(line.substr(tab2 + 1))};
    const std::string node = line.substr(0, tab);
    // A node named twice keeps its first outcome and is listed once.
    if (r.outcomes.emplace(node, std::move(outcome)).second)
      r.nodes.push_back(node);
  }
  if (!head)
    return std::nullopt;
  return r;
}

std::vector<JobRecord> readJobRecords(const std::vector<std::string> &paths,
                                      std::ostream &messages) {
  namespace fs = std::filesystem;
  std::vector<JobRecord> read;
  for (const std::string &path : paths) {
    std::error_code ec;
    if (!fs::is_directory(path, ec))
      continue;
    std::vector<fs::path> records;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // The prefix has 16 characters and the suffix 4, so a longer name has something between
      // them.
      if (name.rfind("zavrix-srun-job-", 0) == 0 && name.size() > 20 &&
          name.compare(name.size() - 4, 4, ".txt") == 0 &&
          it->is_regular_file(ec))
        records.push_back(it->path());
    }
    // Directory order is unspecified; by text, job 10 sorts before job 9.
    std::sort(records.begin(), records.end());
    for (const fs::path &file : records) {
      std::ifstream in(file);
      std::optional<JobRecord> record;
      if (in)
        record = readJobRecord(in);
      if (record)
        read.push_back(std::move(*record));
      else
        messages << printableName(file.string())
                 << ": not a job record of zavrix-srun, left out\n";
    }
  }
  return read;
}

} // namespace report
