#include "driver/report.h"

#include "driver/matrix.h"
#include "driver/output.h"
#include "platform/cpuidc.h"
#include "platform/files.h"

#include <cerrno>
#include <cstring>

namespace {

// fmt with the cpuinfo text and then the version text, each as "%.*s".
void emitSystemTexts(FILE *console, FILE *file, const char *fmt) {
  emit(console, file, fmt, static_cast<int>(configLength[0]), configdata,
       static_cast<int>(configLength[1]), configdata + 1024);
}

// Flushes and closes the results file; returns the first failure's errno.
int closeResults(FILE *file) {
  checkFile(std::fflush(file));
  checkFile(std::fclose(file));
  return fileErrno;
}

// The title and the column headings, to console and then file; either may
// be null.
void writeHeadings(FILE *console, FILE *file) {
  emit(console, file,
       "\n ZAVRIX %s %s\n"
       "    FPU Add & Multiply using 1, 2, 4 and 8 Threads\n\n"
       "        2 Ops/Word              32 Ops/Word\n"
       " KB     12.8     128   12800    12.8     128   12800\n"
       " MFLOPS\n",
       buildLabel, timeday);
}

// Reads one line of at most 1023 characters from in and appends it to file
// as the additional information; nothing at end of input or on an error.
void appendNote(FILE *in, FILE *file) {
  char note[1024];
  if (std::fgets(note, sizeof note, in))
    emit(nullptr, file, "Additional information - %s\n", note);
}

} // namespace

int runBenchmark(FILE *in, FILE *console, FILE *errors,
                 const char *resultsPath) {
  assignTables();
  FILE *file = std::fopen(resultsPath, "a+");
  if (!file) {
    std::fprintf(errors, "Cannot open %s: %s\n", resultsPath,
                 std::strerror(errno));
    std::fputs("Cannot open results file \n\n Press Enter\n", console);
    std::fflush(console);
    std::fgetc(in);
    return 1;
  }
  // Held until the file is closed: a second run in this folder waits here,
  // before it measures anything, instead of mixing its lines into this block.
  lockExclusive(file, resultsPath, errors);
  fileErrno = 0;
  std::fputs("\n", console);
  getDetails();
  local_time();
  emitSystemTexts(console, nullptr,
                  " ##########################################\n"
                  "\nFrom File /proc/cpuinfo\n%.*s\n"
                  "\nFrom File /proc/version\n%.*s\n");
  writeHeadings(console, nullptr);
  emit(nullptr, file,
       " #####################################################\n");
  writeHeadings(nullptr, file);

  static int32_t results[24];
  runMatrix(results, console, file);
  writeCheckTable(results, console, file);

  local_time();
  emit(console, nullptr, "\n         End of test %s\n", timeday);
  emit(nullptr, file, "\n         End of test %s", timeday);
  emitSystemTexts(nullptr, file,
                  "\nSYSTEM INFORMATION\n\nFrom File /proc/cpuinfo\n%.*s \n"
                  "\nFrom File /proc/version\n%.*s \n\n");
  flushBoth(nullptr, file);

  std::fputs(
      "Type additional information to include in ZAVRIX.txt - Press Enter\n",
      console);
  std::fflush(console);
  appendNote(in, file);
  std::fflush(console);
  if (const int error = closeResults(file)) {
    std::fprintf(errors, "Results not saved: %s: %s\n", resultsPath,
                 std::strerror(error));
    return 1;
  }
  return 0;
}
