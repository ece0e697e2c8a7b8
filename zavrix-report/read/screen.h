// The documents of zavrix-screen: zavrix-screen.jsonl beside a node's
// results file holds one per line, appended once per screen.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace report {

// The name of the screens' file in a node's folder.
inline constexpr char screenFileName[] = "zavrix-screen.jsonl";

// The version of the screen's document that is read; another is skipped.
inline constexpr int screenVersion = 1;

// A line longer than this is no document that is read: a screen of 1024
// CPUs each with its failures kept is far smaller.
inline constexpr std::size_t maxScreenLine = 16 << 20;

// What a CPU's rate is of: a path, precision and kernel measured alone.
struct ScreenCell {
  std::string path, precision, kernel;
  bool operator==(const ScreenCell &o) const {
    return path == o.path && precision == o.precision && kernel == o.kernel;
  }
};

// The first failure a CPU's document keeps: where and which bits.
struct ScreenFailure {
  std::string path, precision, kernel, flip;
  long lane = 0;
  long repeats = 0, repeatsFailed = 0; // repeats 0: not repeated
};

enum class CpuStatus { ok, failed, slow, notScreened };
const char *cpuStatusName(CpuStatus s);

struct ScreenCpu {
  long cpu = 0, core = -1, package = -1; // -1: unknown
  CpuStatus status = CpuStatus::notScreened;
  std::string reason;    // why it was not screened; empty: it was, or unsaid
  double speedRatio = 0; // against the node's other CPUs; 0: none
  // Per cell of its screen's cells, its rate, MFLOPS; 0: none. Held so,
  // a number per cell, for the fleets of many nodes of many CPUs.
  std::vector<double> rates;
  std::vector<ScreenFailure> failures; // the first as the document has it
};

// One screen of one node, as its document says. Every text is valid UTF-8
// (the node as printableName writes it when shown), the others printable.
struct Screen {
  std::string file; // as printableName writes it
  long line = 0;    // of the document in it
  std::string node; // the document's, else the folder's
  std::string run;  // JOB.STEP or JOB; empty: none
  std::string processor, started, level;
  bool hypervisor = false, interrupted = false;
  bool allFailAlike = false;     // every CPU failed alike: the software suspect
  std::vector<ScreenCell> cells; // of its CPUs' rates, each once
  std::vector<ScreenCpu> cpus;
  std::vector<long> leftOut; // online, outside its affinity mask: not screened
};

// Reads the documents of a screens' file from in, a line each, handing
// each to onScreen; a line that is not a document, is of another version
// or is longer than maxScreenLine is named on messages ("file:line: what")
// and skipped. folder: the node of a document that names none. Returns
// how many screens it handed on.
long readScreens(std::istream &in, const std::string &file,
                 const std::string &folder,
                 const std::function<void(const Screen &)> &onScreen,
                 std::ostream &messages);

// The CPU as the screen names it: "cpu 17 (core 8, package 0)".
std::string cpuName(const ScreenCpu &c);

} // namespace report
