/*
 * Turns a stream of JSON lines into Screen values, one line at a time. readScreens takes a line
 * from nextLine, parses it, lets screenOf check it and fill a fresh Screen, and calls onScreen
 * before it reads on. The small lookups give a default where a key is missing or of another type,
 * so a document is refused just for its program, version, CPU list or a CPU without a number. The
 * CPUs of a screen share one list of cells, and a rate's index in a CPU is its cell's index there.
 */
#include "zavrix-report/read/screen.h"

#include "zavrix-report/common/text.h"
#include "zavrix-report/read/results.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <istream>
#include <optional>
#include <ostream>

namespace report {

namespace {

using nlohmann::json;

// The text at key of j, printable; empty where it is no text.
std::string text(const json &j, const char *key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string()
             ? printable(it->get_ref<const std::string &>())
             : std::string();
}

// The number at key of j, or otherwise where it is no number.
double number(const json &j, const char *key, double otherwise) {
  const auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<double>() : otherwise;
}

long integer(const json &j, const char *key, long otherwise) {
  const auto it = j.find(key);
  // A number written with a fraction, such as 3.0, is no integer here and gives otherwise.
  return it != j.end() && it->is_number_integer() ? it->get<long>() : otherwise;
}

bool flag(const json &j, const char *key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

CpuStatus statusNamed(const std::string &name) {
  // Compares with the names that cpuStatusName gives, so a name changed there also changes what is
  // read here.
  for (const CpuStatus s : {CpuStatus::ok, CpuStatus::failed, CpuStatus::slow})
    if (name == cpuStatusName(s))
      return s;
  return CpuStatus::notScreened; // whatever else it says, not screened
}

// The rate of r into c, at its cell's place in cells (added where new).
void addRate(ScreenCpu &c, std::vector<ScreenCell> &cells, const json &r) {
  // A rate that is missing, zero or negative adds no cell, which keeps 0 in rates free to mean
  // none.
  if (!r.is_object() || !(number(r, "mflops", 0) > 0))
    return;
  const ScreenCell cell{text(r, "path"), text(r, "precision"),
                        text(r, "kernel")};
  const auto at = static_cast<std::size_t>(
      std::find(cells.begin(), cells.end(), cell) - cells.begin());
  if (at == cells.size())
    cells.push_back(cell);
  // Grows only, filling gaps with 0: a CPU whose first rate is at cell 2 gets {0, 0, rate}. A CPU
  // read before a later one added cells keeps a shorter rates, so check its size before indexing
  // by cell. A cell given twice keeps its last rate.
  c.rates.resize(std::max(c.rates.size(), at + 1));
  c.rates[at] = number(r, "mflops", 0);
}

// A CPU's object, or nullopt where it names no CPU; its rates' cells into
// cells.
std::optional<ScreenCpu> cpuOf(const json &j, std::vector<ScreenCell> &cells) {
  // The default of -1 makes a missing CPU number fail like a negative one.
  if (!j.is_object() || integer(j, "cpu", -1) < 0)
    return std::nullopt;
  ScreenCpu c;
  c.cpu = integer(j, "cpu", -1);
  c.core = integer(j, "core", -1);
  c.package = integer(j, "package", -1);
  c.status = statusNamed(text(j, "status"));
  c.reason = text(j, "reason");
  c.speedRatio = number(j, "speed_ratio", 0);
  if (const auto rates = j.find("rates"); rates != j.end() && rates->is_array())
    for (const json &r : *rates)
      addRate(c, cells, r);
  if (const auto f = j.find("failures"); f != j.end() && f->is_array())
    for (const json &x : *f)
      if (x.is_object())
        c.failures.push_back({text(x, "path"), text(x, "precision"),
                              text(x, "kernel"), text(x, "flip"),
                              integer(x, "lane", 0), integer(x, "repeats", 0),
                              integer(x, "repeats_failed", 0)});
  return c;
}

// The screen of document j, or why it is not one that is read.
std::string screenOf(const json &j, Screen &s) {
  if (!j.is_object() || text(j, "program") != "zavrix-screen")
    return "not a zavrix-screen document";
  if (integer(j, "version", -1) != screenVersion)
    return "a zavrix-screen document of another version, not read";
  const auto cpus = j.find("cpus");
  if (cpus == j.end() || !cpus->is_array())
    return "a zavrix-screen document without its CPUs";
  // s.node already holds the folder's name, so a missing or empty node leaves that in place.
  if (const auto node = j.find("node");
      node != j.end() && node->is_string() &&
      !node->get_ref<const std::string &>().empty())
    s.node = node->get<std::string>();
  s.run = text(j, "run");
  s.processor = text(j, "processor");
  s.started = text(j, "started");
  s.level = text(j, "level");
  s.hypervisor = flag(j, "hypervisor");
  s.interrupted = flag(j, "interrupted");
  s.allFailAlike = flag(j, "all_fail_alike");
  if (const auto out = j.find("left_out"); out != j.end() && out->is_array())
    for (const json &cpu : *out)
      if (cpu.is_number_integer())
        s.leftOut.push_back(cpu.get<long>());
  // One CPU without a number refuses the whole document, with s already partly filled; the caller
  // must drop s when a reason is returned.
  for (const json &c : *cpus) {
    std::optional<ScreenCpu> cpu = cpuOf(c, s.cells);
    if (!cpu)
      return "a zavrix-screen document with a CPU that names none";
    s.cpus.push_back(std::move(*cpu));
  }
  return {};
}

// The next line of in, without its line feed, into line; false at the end.
// A line longer than maxScreenLine is read no further: too sets.
bool nextLine(std::istream &in, std::string &line, bool &tooLong) {
  line.clear();
  std::streambuf &buffer = *in.rdbuf();
  // sbumpc returns an int, so a byte of 0xFF is not taken for the end.
  for (int c = buffer.sbumpc(); c != std::char_traits<char>::eof();
       c = buffer.sbumpc()) {
    if (c == '\n')
      return true;
    // Tested after the line feed, so a line of exactly maxScreenLine bytes still passes and one
    // more byte is too long.
    if (line.size() == maxScreenLine) {
      tooLong = true;
      return true;
    }
    line.push_back(static_cast<char>(c));
  }
  // A last line without its line feed still counts; the call after it finds nothing and ends the
  // loop.
  return !line.empty();
}

} // namespace

const char *cpuStatusName(CpuStatus s) {
  switch (s) {
  case CpuStatus::ok:
    return "ok";
  case CpuStatus::failed:
    return "failed";
  case CpuStatus::slow:
    return "slow";
  case CpuStatus::notScreened:
    break;
  }
  return "not screened";
}

std::string cpuName(const ScreenCpu &c) {
  const auto id = [](long n) {
    // A core of -1 gives "cpu 17 (core unknown, package 0)".
    return n < 0 ? std::string("unknown") : std::to_string(n);
  };
  return "cpu " + std::to_string(c.cpu) + " (core " + id(c.core) +
         ", package " + id(c.package) + ")";
}

long readScreens(std::istream &in, const std::string &file,
                 const std::string &folder,
                 const std::function<void(const Screen &)> &onScreen,
                 std::ostream &messages) {
  long problems = 0, number = 0, screens = 0;
  const auto problem = [&](const std::string &what) {
    // Counts past the limit too, for the closing line: 25 problems print 20 and then "5 more".
    if (++problems <= maxProblems)
      messages << file << ':' << number << ": " << what << '\n';
  };
  std::string line;
  for (bool tooLong = false; nextLine(in, line, tooLong);) {
    ++number;
    if (tooLong) {
      problem("a line longer than " + std::to_string(maxScreenLine >> 20) +
              " MB, no document read; the rest of the file not read");
      // The rest of the long line is still unread and would be taken for the next document.
      break;
    }
    Screen s;
    s.file = file;
    s.line = number;
    s.node = folder;
    // With false as its last argument, parse returns a discarded value for bad JSON instead of
    // throwing; an empty line ends up there too.
    const json j = json::parse(line, nullptr, false);
    if (j.is_discarded()) {
      problem("not a JSON document");
      continue;
    }
    if (const std::string why = screenOf(j, s); !why.empty()) {
      problem(why);
      continue;
    }
    // s lives for this pass of the loop only, so onScreen must copy what it keeps.
    onScreen(s);
    ++screens;
  }
  if (problems > maxProblems)
    messages << file << ": " << problems - maxProblems
             << " more problems not shown\n";
  return screens;
}

} // namespace report
