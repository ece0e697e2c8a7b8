// zavrix-screen: screens every logical CPU for silent data corruption
// (zavrix-screen(1)).
#include "screen/console.h"
#include "screen/cpus.h"
#include "screen/engine.h"
#include "screen/json.h"
#include "screen/options.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The codes rank by the stage reached: 2 for a command line refused, 1 for a screen that could not
// run or whose document could not be written, 3 only after a screen that ran to its end.
constexpr int exitPassed = 0, exitCannotRun = 1, exitUsage = 2, exitFound = 3;

int cannotRun(const std::string &why) {
  std::fprintf(stderr, "zavrix-screen: %s\n", why.c_str());
  return exitCannotRun;
}

// The node (Slurm's name for it, else the host's) and the Slurm job and
// step the screen runs in.
void whereItRuns(Screen &s) {
  const char *node = std::getenv("SLURMD_NODENAME");
  // Zero-filled, and gethostname is given one byte less, so the name stays terminated even when it
  // is cut to fit. A failed call leaves an empty node name.
  char host[256] = "";
  if (node == nullptr || *node == 0) {
    if (gethostname(host, sizeof host - 1) != 0)
      host[0] = 0;
    node = host;
  }
  s.node = node;
  const char *job = std::getenv("SLURM_JOB_ID");
  const char *step = std::getenv("SLURM_STEP_ID");
  // The step counts only beside a job: job 123 with step 0 gives "123.0", without a step "123",
  // and a step alone leaves the run unset.
  if (job != nullptr && *job != 0)
    s.run = std::string(job) + (step != nullptr && *step != 0
                                    ? std::string(".") + step
                                    : std::string());
}

} // namespace

int main(int argc, char **argv) {
  // A write to a closed pipe now fails with EPIPE instead of ending the process, so a reader of
  // stdout that quits early doesn't cost the JSON documents.
  std::signal(SIGPIPE, SIG_IGN);
  Options options;
  std::string error;
  switch (parseOptions(argc, argv, options, error)) {
  case Parsed::help:
    std::fputs(usage, stdout);
    return exitPassed;
  case Parsed::usage:
    std::fprintf(stderr, "zavrix-screen: %s\n%s", error.c_str(), usage);
    return exitUsage;
  case Parsed::run:
    break;
  }
  Screen s;
  Machine machine;
  if (!readMachine(s.sysRoot, machine, error))
    return cannotRun(error);
  machine.mask = affinityMask();
  std::vector<int32_t> wanted, screened;
  if (options.cpusGiven && !parseCpuList(options.cpus, wanted, error)) {
    std::fprintf(stderr, "zavrix-screen: --cpus: %s\n", error.c_str());
    return exitUsage;
  }
  // A failed choice is a usage error only when the user named the CPUs; with the affinity mask
  // alone it means the screen can't run.
  if (!chooseCpus(machine, options.cpusGiven, wanted, screened, s.leftOut,
                  error)) {
    if (!options.cpusGiven)
      return cannotRun(error);
    std::fprintf(stderr, "zavrix-screen: --cpus: %s\n", error.c_str());
    return exitUsage;
  }
  // Both outputs are opened before the screen, so an unwritable path fails at once and not after
  // minutes of screening. The link check comes before fopen, which would follow the link and empty
  // its target.
  std::FILE *json = nullptr;
  if (!options.json.empty() && plantedLink(options.json, error))
    return cannotRun("cannot write " + options.json + ": " + error);
  if (!options.json.empty() &&
      (json = std::fopen(options.json.c_str(), "w")) == nullptr)
    return cannotRun("cannot write " + options.json + ": " +
                     std::strerror(errno));
  int jsonLines = -1;
  if (!options.jsonLines.empty() &&
      (jsonLines = openJsonLines(options.jsonLines, error)) < 0)
    return cannotRun("cannot write " + options.jsonLines + ": " + error);
  s.paths = runnablePaths();
  if (s.paths.empty())
    return cannotRun("this processor runs none of the screen's paths");
  s.level = options.level < 0 ? "seconds" : levels[options.level].name;
  // Set before planFor, which divides the time alone by it.
  s.count = static_cast<int32_t>(screened.size());
  s.plan = planFor(options, s.count);
  s.repeats = options.repeatFailures;
  s.hypervisor = underHypervisor("/proc/cpuinfo");
  s.processor = processorName("/proc/cpuinfo");
  whereItRuns(s);
  s.cpus.reset(new CpuScreen[screened.size()]);
  for (int32_t i = 0; i < s.count; ++i) {
    s.cpus[i].cpu = screened[i];
    s.cpus[i].topology = readTopology(s.sysRoot, screened[i]);
  }
  setupInputs();
  stopOnSignals();
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  const bool ran = runScreen(
      s,
      [&](const Progress &p) {
        if (terminal)
          printProgress(stdout, s, p);
      },
      error);
  // Wiped before any error or result line is printed, so that none of them shares a line with
  // leftover progress.
  if (terminal)
    clearProgress(stdout);
  if (!ran)
    return cannotRun(error);
  // One CPU that is not ok is enough for status 3, and the loop still goes on to print every CPU's
  // line.
  int status = exitPassed;
  for (int32_t i = 0; i < s.count; ++i) {
    std::printf("%s\n", cpuLine(s.cpus[i]).c_str());
    if (statusOf(s.cpus[i]) != Status::ok)
      status = exitFound;
  }
  printSummary(stdout, s);
  // fclose is checked too, because buffered output may fail only when it is flushed there. A
  // failed write returns 1 whatever the CPUs' result.
  if (json != nullptr &&
      (!writeJson(json, s, status) || std::fclose(json) != 0))
    return cannotRun("cannot write " + options.json);
  if (jsonLines >= 0 && !appendJsonLine(jsonLines, jsonLine(s, status)))
    return cannotRun("cannot write " + options.jsonLines);
  return status;
}
