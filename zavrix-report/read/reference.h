// The reference file (--save-reference writes it, --reference reads it):
// per group, the per-test medians of an acceptance run, to judge later
// runs against.
#pragma once

#include "zavrix-report/read/block.h"

#include <array>
#include <iosfwd>
#include <map>
#include <string>

namespace report {

// {"format": "zavrix-report-reference", "version": 1, "job": ...,
//  "tests": [24 names], "groups": [{"program", "processor", "nodes",
//  "medians": [24]}]}
inline constexpr char referenceFormat[] = "zavrix-report-reference";
inline constexpr int referenceVersion = 1;

// The medians of each test per group, MFLOPS; 0: no rate for the test.
struct Reference {
  std::map<GroupKey, std::array<double, testCount>> medians;
  std::map<GroupKey, long> nodes; // of the acceptance run, per group
  std::string job;                // of the acceptance run; empty: none
};

// Throws std::runtime_error on a file that is not a reference of a version
// it knows.
Reference readReference(std::istream &in);

} // namespace report
