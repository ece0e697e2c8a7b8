// What every output form of the blocks is to the run that reads them, and
// the reading of the inputs through a list of them.
#pragma once

#include "zavrix-report/read/inputs.h"

#include <iosfwd>
#include <memory>
#include <vector>

namespace report {

// An output form of the blocks: start, then each block as it is read, then
// end. Each writes to the stream it was made with, one block at a time, so
// any number of blocks streams through.
class Writer {
public:
  virtual ~Writer() = default;
  virtual void start() {}
  virtual void block(const Block &b) = 0;
  virtual void end() {}
};

using Writers = std::vector<std::unique_ptr<Writer>>;

// Reads the files of inputs (readAll) through the writers: each block to
// every writer between their start and their end. Stops as checkWritten
// does when out, where the writers write, cannot be written.
Reading readThrough(const Writers &writers, const Inputs &inputs,
                    std::istream &in, const ProblemHandler &onProblem,
                    std::ostream &out, std::ostream &messages);

} // namespace report
