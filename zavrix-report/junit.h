// The fleet summary as JUnit XML, for the dashboards of CI systems: a test
// suite per group (program and processor), a test case per node in it, and
// the nodes without results as failed test cases of a suite of their own.
#pragma once

#include "zavrix-report/fleet.h"

#include <iosfwd>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace report {

void writeFleetJunit(std::ostream &out, const FleetSummary &s);

// --fleet --junit: the fleet summary written as JUnit XML at the end.
class JunitWriter : public Writer {
public:
  // As FleetWriter's.
  JunitWriter(std::ostream &out, double slowRatio,
              std::vector<std::string> expected, std::string job,
              std::optional<Reference> reference)
      : out_(out), fleet_(unused_, false, slowRatio, std::move(expected),
                          std::move(job), std::move(reference)) {}
  void block(const Block &b) override { fleet_.block(b); }
  void end() override;
  FleetWriter &fleet() { return fleet_; } // its file problems and summary

private:
  std::ostream &out_;
  // The summary's text, not wanted here: a stream without a buffer, which
  // writes nothing. Constructed before fleet_, which writes to it at end.
  std::ostream unused_{nullptr};
  FleetWriter fleet_;
};

} // namespace report
