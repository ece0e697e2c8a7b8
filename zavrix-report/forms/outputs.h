// The outputs that a run drives beside the forms of the blocks: what it
// judged at the end (the fleet summary, a node's history) in each of its
// forms, on standard output or in a file, and the chart of the blocks.
#pragma once

#include "zavrix-report/forms/writer.h"

#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace report {

// Stops the run when out has failed: the rest would be lost as well. Throws
// std::system_error.
void checkWritten(std::ostream &out);

// Writes the file at path through write, whole or not at all: to a new file
// beside it, renamed over it once on disk (a device or a FIFO is written in
// place), with mode when given, else the mode of the file at path or, for a
// new one, what the umask leaves. Throws std::runtime_error, "PATH: cannot
// write WHAT: why", when it cannot or write throws it, what was at path left
// as it was.
void writeFile(const std::string &path, const char *what,
               const std::function<void(std::ostream &)> &write,
               std::optional<mode_t> mode = std::nullopt);

// A form of what a run judged at its end (Judged: FleetSummary or History)
// and where it goes.
template <class Judged> struct Output {
  std::function<void(std::ostream &out, const Judged &judged)> write;
  std::string file;             // empty: standard output
  const char *what = nullptr;   // of a file: "the chart", for its message
  std::optional<mode_t> mode{}; // of a file; none: as writeFile gives it
};

// Writes judged in each output's form, in their order, to out or to the
// output's file. Throws as checkWritten does when out cannot be written;
// when a file cannot be, the rest are written all the same, then
// std::runtime_error says of each that could not be, a line each.
template <class Judged>
void writeOutputs(const std::vector<Output<Judged>> &outputs,
                  const Judged &judged, std::ostream &out) {
  std::string unwritten;
  for (const Output<Judged> &o : outputs) {
    if (o.file.empty()) {
      o.write(out, judged);
      out.flush();
      checkWritten(out);
      continue;
    }
    try {
      writeFile(
          o.file, o.what, [&](std::ostream &f) { o.write(f, judged); }, o.mode);
    } catch (const std::runtime_error &e) {
      unwritten += (unwritten.empty() ? "" : "\n") + std::string(e.what());
    }
  }
  if (!unwritten.empty())
    throw std::runtime_error(unwritten);
}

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
