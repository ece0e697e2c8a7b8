// --summary: the table of each machine's runs.
#pragma once

#include "zavrix-report/forms/writer.h"
#include "zavrix-report/model/runs.h"

#include <iosfwd>
#include <map>
#include <string>
#include <utility>

namespace report {

// Per machine or node, program and processor, the median rate of each test
// over its runs with the lowest and the highest.
class SummaryWriter : public Writer {
public:
  explicit SummaryWriter(std::ostream &out) : out_(out) {}
  void block(const Block &b) override;
  void end() override;

private:
  std::ostream &out_;
  // Written as blocks arrive, read at the end: node, program, processor.
  std::map<std::pair<std::string, GroupKey>, Runs> machines_;
};

} // namespace report
