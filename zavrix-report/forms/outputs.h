// Where the outputs go: standard output, or files written whole and never
// over an input; what a run judged at its end (the fleet summary, a node's
// history) in each of its forms.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/types.h>

namespace report {

struct Inputs;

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

// Why option may not write its file at path, or empty: the file is one of
// the inputs (named, or found in a folder), whatever the path that names
// it; for a chart, also an existing file with something else than a chart
// in it. (A new file, devices and the like are written.)
std::string writeRefusal(const std::string &path, const char *option,
                         bool chart, const Inputs &inputs);

} // namespace report
