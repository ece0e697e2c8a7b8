#include "driver/matrix.h"
#include "driver/report.h"
#include "platform/files.h"

#include <csignal>

int main() {
  if (!openStandardDescriptors())
    return 1;
  // A console that goes away (a closed pipe, a terminal that hangs up) must
  // not end the run before its block is saved: writes to it then fail, the
  // prompt reads end of input, and the run goes on. At a file-size limit a
  // write fails with EFBIG, which the run reports, instead of killing it.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  assignTables();
  return runBenchmark(stdin, stdout, stderr, "ZAVRIX.txt");
}
