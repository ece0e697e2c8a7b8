// The SVG chart of blocks: MFLOPS against the thread count; --svg of the
// blocks.
#pragma once

#include "zavrix-report/forms/writer.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace report {

// Blocks drawn at most: a chart of more is no longer readable.
inline constexpr std::size_t maxChartBlocks = 32;

// One panel per block with a line per kernel and size over 1, 2, 4 and 8
// threads, all on one log scale; or, with compare, one panel per kernel and
// size with a bar per block at each thread count, each panel on a linear
// scale from 0.
void writeChart(std::ostream &out, const std::vector<Block> &blocks,
                bool compare);

// --svg of the blocks: the first maxChartBlocks of them drawn at the end
// (writeChart) into the file at path; says on messages how many were left
// out. Throws at the end as writeFile does.
class ChartWriter : public Writer {
public:
  ChartWriter(std::string path, bool compare, std::ostream &messages)
      : path_(std::move(path)), compare_(compare), messages_(messages) {}
  void block(const Block &b) override;
  void end() override;

private:
  std::string path_;
  bool compare_;
  std::ostream &messages_;
  std::vector<Block> charted_; // written as blocks arrive, drawn at the end
  long blocks_ = 0;            // every block, those left out too
};

} // namespace report
