// The exit statuses of zavrix-report and of the tools built beside it.
#pragma once

namespace report {

enum class ExitStatus {
  ok = 0,
  failure = 1, // an input could not be read, or an output written
  usage = 2,   // the command line asks for what is not done
  notOk = 3,   // --fleet: a node is not ok
};

// The status as a program's main returns it.
constexpr int exitCode(ExitStatus s) { return static_cast<int>(s); }

} // namespace report
