// What every output form of the blocks is to the run that reads them.
#pragma once

#include "zavrix-report/read/block.h"
#include "zavrix-report/read/screen.h"

#include <memory>
#include <vector>

namespace report {

// An output form of the blocks: start, then each block as it is read, the
// screens after them (a form of the blocks alone leaves them), then end. Each
// writes to the stream it was made with, one block at a time, so any number of
// blocks streams through.
class Writer {
public:
  virtual ~Writer() = default;
  virtual void start() {}
  virtual void block(const Block &b) = 0;
  virtual void screen(const Screen &) {}
  virtual void end() {}
};

using Writers = std::vector<std::unique_ptr<Writer>>;

} // namespace report
