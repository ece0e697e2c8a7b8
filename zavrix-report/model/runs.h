// The runs of one program on one processor, test by test: their rates,
// verdicts and the tests that failed or did not run, which the fleet, the
// --summary table and a node's history judge.
#pragma once

#include "zavrix-report/model/statistics.h"
#include "zavrix-report/read/block.h"

#include <vector>

namespace report {

// The runs of one program on one processor: of one node (the fleet) or of
// one machine (--summary).
struct Runs {
  std::vector<Rates> rates;      // one entry per block with a usable rate
  long blocks = 0;               // every block, those without rates too
  long incomplete = 0;           // blocks cut short, their values sound
  Verdict verdict = Verdict::ok; // the worst verdict of a failed block
  std::vector<int> failedTests;  // tests with a wrong check value, in order
  std::vector<int> notRunTests;  // tests that did not run, in order
};

// Adds a block to runs: its usable rates, its verdict, its failed tests and
// those that did not run.
void addRun(Runs &runs, const Block &b);

// Adds the runs of from to to.
void addRuns(Runs &to, const Runs &from);

// Whether v is the verdict of a block that failed: errors, different
// arithmetic or not run.
bool failedVerdict(Verdict v);

} // namespace report
