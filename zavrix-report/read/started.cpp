/*
 * Reads which run covered which lines of a results file, and finds the run for a given line;
 * readStarted keeps the file's order, which startedRunAt needs to prefer later entries.
 */
#include "zavrix-report/read/started.h"

#include "zavrix-report/read/block.h"

#include <charconv>
#include <istream>

namespace report {

namespace {

// The whole number of value, or -1.
long lineCount(const std::string &value) {
  long n = -1;
  const auto [end, ec] =
      std::from_chars(value.data(), value.data() + value.size(), n);
  // Digits must fill the value: "12x" and an empty value give -1.
  return ec == std::errc() && end == value.data() + value.size() ? n : -1;
}

} // namespace

std::vector<Started> readStarted(std::istream &in) {
  std::vector<Started> started;
  for (std::string line; std::getline(in, line);) {
    Started s{noteValue(line, "job"), lineCount(noteValue(line, "from")),
              lineCount(noteValue(line, "to"))};
    if (!s.job.empty() && s.from >= 0 && s.to >= s.from)
      started.push_back(std::move(s));
  }
  return started;
}

std::string startedRunAt(const std::vector<Started> &started, long line) {
  for (auto it = started.rbegin(); it != started.rend(); ++it)
    if (it->from < line && line <= it->to + 1)
      return it->job;
  return {};
}

} // namespace report
