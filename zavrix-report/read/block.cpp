/*
 * Derives what a block says from its fields: its program from the build label, its job from the
 * note, its verdict from the check values. verdictOf compares the values with each other first and
 * with a known build's exact values only after, so a block of an unknown build can still have
 * errors.
 */
#include "zavrix-report/read/block.h"

#include "driver/builds.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace report {

namespace {

const Build knownBuilds[] = {
    {builds::singleLabel, "zavrixg7", "binary32", builds::singleChecks},
    {builds::doubleLabel, "zavrixdpg7", "binary64", builds::doubleChecks},
};

} // namespace

std::string noteValue(std::string_view note, std::string_view key) {
  std::string_view rest = note;
  const std::string prefix = std::string(key) + '=';
  while (!rest.empty()) {
    const auto start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos)
      break;
    rest.remove_prefix(start);
    const std::string_view word = rest.substr(0, rest.find_first_of(" \t"));
    // A key with nothing after its = is passed over and the search goes on: "job= job=7" gives 7.
    // The prefix includes the =, so "jobs=7" does not match job.
    if (word.substr(0, prefix.size()) == prefix && word.size() > prefix.size())
      return std::string(word.substr(prefix.size()));
    rest.remove_prefix(word.size());
  }
  return {};
}

std::string jobOf(const Block &b) {
  std::string job = noteValue(b.information.value_or(""), "job");
  return job.empty() ? b.startedRun : job;
}

const Build *buildOf(const std::string &label) {
  for (const Build &b : knownBuilds)
    if (label == b.label)
      return &b;
  return nullptr;
}

std::string programName(const Block &b) {
  return b.build ? b.build->program : b.label.empty() ? "-" : b.label;
}

bool isProgram(const std::string &name) {
  return std::any_of(std::begin(knownBuilds), std::end(knownBuilds),
                     [&name](const Build &b) { return name == b.program; });
}

std::vector<std::string> programNames() {
  std::vector<std::string> names;
  for (const Build &b : knownBuilds)
    names.emplace_back(b.program);
  return names;
}

const char *verdictName(Verdict v) {
  switch (v) {
  case Verdict::ok:
    return "ok";
  case Verdict::errors:
    return "errors";
  case Verdict::differentArithmetic:
    return "different arithmetic";
  case Verdict::incomplete:
    return "incomplete";
  case Verdict::notRun:
    return "not run";
  case Verdict::unknownBuild:
    break;
  }
  return "unknown build";
}

bool notRun(const Block &b, int row, int col) {
  // An empty optional does not equal 0, so a value absent from the file is not taken for a test
  // that did not run.
  return b.rates[row][col] == 0 && b.checks[row][col] == 0;
}

Verdict verdictOf(const Block &b) {
  bool someNotRun = false;
  std::array<std::optional<int32_t>, layout::columnCount>
      value; // of the column's tests that ran
  for (int col = 0; col < layout::columnCount; ++col)
    for (int row = 0; row < layout::rowCount; ++row) {
      const auto &v = b.checks[row][col];
      if (notRun(b, row, col)) {
        someNotRun = true;
      } else if (v) {
        // value[col] holds the last value seen in the column; a 0 or a mismatch settles the
        // verdict at once, whatever else is missing.
        if (*v == 0 || (value[col] && *value[col] != *v))
          return Verdict::errors;
        value[col] = v;
      }
    }
  const Build *build = buildOf(b.label);
  bool different = false;
  // The values of a column agree by now, so one stands for all; a column without values is not
  // compared, and an unknown build skips the loop.
  for (int col = 0; build && col < layout::columnCount; ++col)
    different = different || (value[col] && *value[col] != build->checks[col]);
  // Tested before completeness, so a cut block with a test that did not run is "not run", not
  // "incomplete".
  if (someNotRun)
    return b.complete && different ? Verdict::differentArithmetic
                                   : Verdict::notRun;
  if (!b.complete)
    return Verdict::incomplete;
  if (!build)
    return Verdict::unknownBuild;
  return different ? Verdict::differentArithmetic : Verdict::ok;
}
std::string rowLabelOf(int row) {
  char label[16];
  std::snprintf(label, sizeof label, layout::rowLabel, threadCounts[row]);
  return label;
}

std::string testName(int t) {
  // Test 8 is at row 1, column 2: "2T 2op 12800KB".
  const int col = t % layout::columnCount;
  return std::to_string(threadCounts[t / layout::columnCount]) + "T " +
         std::to_string(columnOps[col]) + "op " + columnKB[col] + "KB";
}

GroupKey groupOf(const Block &b) { return {programName(b), b.processor}; }

} // namespace report
