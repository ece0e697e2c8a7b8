// The fleet summary as metrics for node_exporter's textfile collector.
#include "zavrix-report/forms/metrics.h"

#include "zavrix-report/common/text.h"
#include "zavrix-report/model/fleet_summary.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace report {

namespace {

// The verdicts that zavrix_verdict names, in its order: every verdict of a
// block; then missingVerdict, of a program without one.
constexpr Verdict verdicts[] = {
    Verdict::ok,     Verdict::errors,     Verdict::differentArithmetic,
    Verdict::notRun, Verdict::incomplete, Verdict::unknownBuild};
constexpr char missingVerdict[] = "missing";

// v as the text format writes a number: '.' decimals, no separators,
// whatever the locale; the shortest text that reads back as v.
std::string number(double v) {
  char text[400]; // the longest finite double, written out
  return std::string(
      text,
      std::to_chars(text, text + sizeof text, v, std::chars_format::fixed).ptr);
}

// A label's value between its quotes: backslash, quote and line feed
// escaped.
std::string labelValue(const std::string &s) {
  std::string escaped;
  for (const char c : s)
    escaped += c == '\\'   ? "\\\\"
               : c == '"'  ? "\\\""
               : c == '\n' ? "\\n"
                           : std::string(1, c);
  return escaped;
}

// A program of the check, and its runs; null: no block.
struct Program {
  std::string name;
  const NodeGroup *runs = nullptr;
};

// The programs of the metrics: each build's, then each other one with
// runs, then each that only times names.
std::vector<Program> programsOf(const FleetSummary &s,
                                const CheckTimes &times) {
  std::vector<Program> programs;
  const auto add = [&programs](const std::string &name) -> Program & {
    const auto it =
        std::find_if(programs.begin(), programs.end(),
                     [&name](const Program &p) { return p.name == name; });
    return it != programs.end() ? *it : programs.emplace_back(Program{name});
  };
  for (const std::string &name : programNames())
    add(name);
  for (const NodeSummary &n : s.nodes)
    for (const NodeGroup &g : n.groups) {
      Program &p = add(g.group.first);
      if (p.runs)
        throw std::runtime_error(
            "runs of " + printable(p.name) +
            " of more than one node or processor; the metrics are of one "
            "node's check");
      p.runs = &g;
    }
  for (const auto &[name, seconds] : times.seconds)
    add(name);
  return programs;
}

// The name of the verdict of runs, as a block's: the worst of a failed
// block, else incomplete, else unknown build for another build's, else ok.
std::string verdictOf(const NodeGroup &runs) {
  return !runs.verdict.empty()          ? runs.verdict
         : runs.incomplete > 0          ? verdictName(Verdict::incomplete)
         : !isProgram(runs.group.first) ? verdictName(Verdict::unknownBuild)
                                        : verdictName(Verdict::ok);
}

// The labels of the rate of test t: its kernel, thread count and bytes.
std::string testLabels(int t) {
  const int row = t / layout::columnCount, col = t % layout::columnCount;
  const char *kb = layout::sizeNames[col % layout::sizeCount];
  double size = 0;
  std::from_chars(kb, kb + std::char_traits<char>::length(kb), size);
  return ",kernel=\"" +
         std::to_string(layout::kernels[col / layout::sizeCount].opsPerWord) +
         "op\",threads=\"" + std::to_string(layout::threadCounts[row]) +
         "\",bytes=\"" + std::to_string(std::llround(size * 1000)) + "\"";
}

// The samples of a gauge: the labels and the value of each; of a gauge
// given by programs (Gauge), the labels after program's.
using Samples = std::vector<std::pair<std::string, std::string>>;

// A gauge, its samples given by each program, or none.
struct Gauge {
  const char *name, *help;
  std::function<Samples(const Program &)> samples;
};

// zavrix_verdict's: 1 for the status of the program's verdict, 0 for the
// others.
Samples verdictSamples(const Program &p) {
  const std::string verdict = p.runs ? verdictOf(*p.runs) : missingVerdict;
  Samples samples;
  for (const Verdict v : verdicts)
    samples.emplace_back(",status=\"" + std::string(verdictName(v)) + "\"",
                         verdict == verdictName(v) ? "1" : "0");
  samples.emplace_back(",status=\"" + std::string(missingVerdict) + "\"",
                       verdict == missingVerdict ? "1" : "0");
  return samples;
}

// zavrix_rate_flops': the program's median rate of each test that has one,
// FLOPS.
Samples rateSamples(const Program &p) {
  Samples samples;
  for (int t = 0; p.runs && t < testCount; ++t)
    if (p.runs->medians[t] > 0)
      samples.emplace_back(testLabels(t), number(p.runs->medians[t] * 1e6));
  return samples;
}

// The one screen of the check, or null: a screen of more than one node is
// no check of one node.
const NodeScreen *screenOf(const FleetSummary &s) {
  const NodeScreen *screen = nullptr;
  for (const NodeSummary &n : s.nodes)
    if (n.screen) {
      if (screen)
        throw std::runtime_error("screens of more than one node; the metrics "
                                 "are of one node's check");
      screen = &*n.screen;
    }
  return screen;
}

// A gauge's lines: its help, its type and each sample, its labels whole.
void writeGauge(std::ostream &out, const char *name, const char *help,
                const Samples &samples) {
  out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << " gauge\n";
  for (const auto &[labels, value] : samples)
    out << name << '{' << labels << "} " << value << '\n';
}

// The screen's gauges: per CPU whether it was screened and whether it
// failed, and its rate on each path, precision and kernel.
void writeScreenMetrics(std::ostream &out, const NodeScreen &s) {
  Samples screened, failed, rates;
  const auto labels = [](long cpu, long core, long package) {
    return "cpu=\"" + std::to_string(cpu) + "\",core=\"" +
           std::to_string(core) + "\",package=\"" + std::to_string(package) +
           '"';
  };
  for (const ScreenCpu &c : s.screen.cpus) {
    const std::string cpu = labels(c.cpu, c.core, c.package);
    screened.emplace_back(cpu, c.status == CpuStatus::notScreened ? "0" : "1");
    failed.emplace_back(cpu, c.status == CpuStatus::failed ? "1" : "0");
    for (std::size_t r = 0; r < c.rates.size(); ++r)
      if (const ScreenCell &cell = s.screen.cells[r]; c.rates[r] > 0)
        rates.emplace_back(cpu + ",path=\"" + labelValue(cell.path) +
                               "\",precision=\"" + labelValue(cell.precision) +
                               "\",kernel=\"" + labelValue(cell.kernel) + '"',
                           number(c.rates[r] * 1e6));
  }
  for (const long cpu : s.screen.leftOut) // their core and package unknown
    screened.emplace_back(labels(cpu, -1, -1), "0");
  writeGauge(out, "zavrix_screen_cpu_screened",
             "Whether the last screen screened each CPU: 1 screened, 0 not.",
             screened);
  writeGauge(out, "zavrix_screen_cpu_failed",
             "Whether each CPU computed a wrong result in the last screen: 1 "
             "failed, 0 not.",
             failed);
  writeGauge(out, "zavrix_screen_rate_flops",
             "The rate of each CPU alone in the last screen on each path, "
             "precision and kernel, floating-point operations per second.",
             rates);
}

} // namespace

void writeFleetMetrics(std::ostream &out, const FleetSummary &s,
                       const CheckTimes &times) {
  const std::vector<Program> programs = programsOf(s, times);
  const NodeScreen *screen = screenOf(s);
  const Gauge gauges[] = {
      {"zavrix_verdict",
       "The verdict of the last check of each program: 1 for its status, 0 "
       "for the others.",
       verdictSamples},
      {"zavrix_rate_flops",
       "The rate of each test of the last check, floating-point operations "
       "per second.",
       rateSamples},
      {"zavrix_reference_ratio",
       "The median over the tests of the last check of each program of its "
       "rate divided by the median of the reference.",
       [](const Program &p) {
         return p.runs && p.runs->referenced && p.runs->ratio > 0
                    ? Samples{{"", number(p.runs->ratio)}}
                    : Samples{};
       }},
      {"zavrix_run_timestamp_seconds",
       "When the last check of each program started, seconds since the "
       "epoch.",
       [&times](const Program &) {
         return times.started ? Samples{{"", std::to_string(*times.started)}}
                              : Samples{};
       }},
      {"zavrix_run_duration_seconds",
       "How long the last run of each program took.",
       [&times](const Program &p) {
         const auto it = times.seconds.find(p.name);
         return it != times.seconds.end() ? Samples{{"", number(it->second)}}
                                          : Samples{};
       }},
  };
  for (const Gauge &g : gauges) {
    Samples samples;
    for (const Program &p : programs)
      for (const auto &[labels, value] : g.samples(p))
        samples.emplace_back("program=\"" + labelValue(p.name) + '"' + labels,
                             value);
    writeGauge(out, g.name, g.help, samples);
  }
  if (screen)
    writeScreenMetrics(out, *screen);
}

} // namespace report
