#include "driver/matrix.h"
#include "driver/report.h"
#include "platform/files.h"

#include <csignal>

int main() {
  if (!openStandardDescriptors())
    return 1;
  // A console that goes away (a closed pipe) must not end the run before
  // its block is saved: writes to it then fail and the run goes on.
  std::signal(SIGPIPE, SIG_IGN);
  assignTables();
  return runBenchmark(stdin, stdout, stderr, "ZAVRIX.txt");
}
