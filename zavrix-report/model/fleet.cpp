// The fleet gathered: blocks by job, node and group, the records of
// zavrix-srun and the files that gave nothing.
#include "zavrix-report/model/fleet.h"

#include "zavrix-report/common/text.h"

#include <algorithm>

namespace report {

std::string nodeKey(const std::string &node) {
  return node.empty() ? "-" : node;
}

namespace {

// Where node was seen: in job (empty: none) at date, which is that job's
// date where it is its newest.
void noteSeen(Fleet &fleet, const std::string &node, const std::string &job,
              const std::string &date) {
  std::string &jobDate = fleet.jobDates[job];
  jobDate = std::max(jobDate, date);
  if (std::string &seen = fleet.seenDate[node];
      !job.empty() && (fleet.lastSeen[node].empty() || date >= seen)) {
    seen = date;
    fleet.lastSeen[node] = job;
  }
}

} // namespace

void addToFleet(Fleet &fleet, const Block &b) {
  const std::string node = nodeKey(b.node);
  const std::string job = jobOf(b);
  addRun(fleet.jobs[job][node][groupOf(b)], b);
  fleet.firstFile.emplace(node, b.file);
  noteSeen(fleet, node, job, b.date);
}

void addScreen(Fleet &fleet, const Screen &s) {
  const std::string node = nodeKey(s.node);
  Screen &kept = fleet.screens[s.run][node];
  if (kept.file.empty() || s.started >= kept.started)
    kept = s;
  fleet.firstFile.emplace(node, s.file);
  // Its start (UTC) in local time, as the blocks' dates are written.
  noteSeen(fleet, node, s.run, localDate(s.started));
}

void addJobRecord(Fleet &fleet, JobRecord record) {
  std::string &date = fleet.jobDates[record.job];
  date = std::max(date, record.date);
  const std::string job = record.job;
  fleet.records.insert_or_assign(job, std::move(record));
}

std::string latestJob(const Fleet &fleet) {
  std::string job, date;
  for (const auto &[j, d] : fleet.jobDates)
    if (!j.empty() && (job.empty() || d >= date)) {
      job = j;
      date = d;
    }
  const auto record = fleet.records.find(job);
  if (record != fleet.records.end() && !record->second.confirms.empty())
    return record->second.confirms + "," + job;
  return job;
}

bool ofJob(const std::string &run, const std::string &job) {
  for (std::size_t at = 0; at <= job.size();) {
    const std::size_t end = std::min(job.find(',', at), job.size());
    const std::size_t size = end - at;
    if (run.compare(0, size, job, at, size) == 0 &&
        (run.size() == size || run[size] == '.'))
      return true;
    at = end + 1;
  }
  return false;
}

void addFileProblem(Fleet &fleet, const std::string &node,
                    const std::string &file, const std::string &why) {
  fleet.problems.emplace(nodeKey(node), why);
  fleet.firstFile.emplace(nodeKey(node), file);
}

} // namespace report
