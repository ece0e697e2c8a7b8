#include "driver/report.h"

#include "driver/layout.h"
#include "driver/matrix.h"
#include "driver/output.h"
#include "platform/cpuidc.h"
#include "platform/files.h"

#include <cerrno>
#include <cstring>

namespace {

// fmt with the cpuinfo heading and text, then the version heading and text,
// as "%s" and "%.*s" each.
void emitSystemTexts(FILE *console, FILE *file, const char *fmt) {
  emit(console, file, fmt, layout::cpuinfoHeading,
       static_cast<int>(configLength[0]), configdata, layout::versionHeading,
       static_cast<int>(configLength[1]), configdata + 1024);
}

// The title and the column headings, to console and then file; either may
// be null.
void writeHeadings(FILE *console, FILE *file) {
  emit(console, file, "\n%s%s %s\n%s\n\n%s\n%s\n%s\n", layout::titleStart,
       buildLabel, timeday, layout::threadsHeading, layout::opsHeading,
       layout::sizeHeading, layout::unitHeading);
}

// Reads one line of at most 1023 characters from in and appends it to file
// as the additional information; nothing at end of input or on an error.
void appendNote(FILE *in, FILE *file) {
  char note[1024];
  if (std::fgets(note, sizeof note, in))
    emit(nullptr, file, "%s%s\n", layout::noteStart, note);
}

// The report from the banner to the note, to console and to file (null for
// none); the reasons of tests that did not run go to errors.
void writeReport(FILE *in, FILE *console, FILE *file, FILE *errors) {
  std::fputs("\n", console);
  getDetails();
  local_time();
  emit(console, nullptr, "%s\n", layout::consoleBanner);
  emitSystemTexts(console, nullptr, "\n%s\n%.*s\n\n%s\n%.*s\n");
  writeHeadings(console, nullptr);
  emit(nullptr, file, "%s\n", layout::fileBanner);
  writeHeadings(nullptr, file);

  static int32_t results[layout::testCount];
  runMatrix(results, console, file, errors);
  writeCheckTable(results, console, file);

  local_time();
  emit(console, nullptr, "\n%s%s\n", layout::endStart, timeday);
  emit(nullptr, file, "\n%s%s\n%s\n", layout::endStart, timeday,
       layout::systemHeading);
  emitSystemTexts(nullptr, file, "\n%s\n%.*s \n\n%s\n%.*s \n\n");
  flushBoth(nullptr, file);

  emit(console, nullptr, "%s\n", layout::prompt);
  std::fflush(console);
  appendNote(in, file);
  std::fflush(console);
}

} // namespace

int runBenchmark(FILE *in, FILE *console, FILE *errors,
                 const char *resultsPath) {
  bool nobodyReads = false;
  FILE *file = openResults(resultsPath, nobodyReads);
  if (!file && !nobodyReads) {
    std::fprintf(errors, "Cannot open %s: %s\n", resultsPath,
                 std::strerror(errno));
    std::fputs("Cannot open results file \n\n Press Enter\n", console);
    std::fflush(console);
    std::fgetc(in);
    return 1;
  }
  // Held until the file is closed: a second run in this folder waits here,
  // before it measures anything, instead of mixing its lines into this block.
  if (file)
    lockExclusive(file, resultsPath, errors);
  fileErrno = 0;
  // A FIFO that nobody reads would lose the block: the run shows it on the
  // console only, as it does when the disk is full.
  writeReport(in, console, file, errors);
  if (nobodyReads) {
    std::fprintf(errors, "Results not saved: %s is a FIFO that nobody reads\n",
                 resultsPath);
    return 1;
  }
  if (const int error = closeFile(file)) {
    std::fprintf(errors, "Results not saved: %s: %s\n", resultsPath,
                 std::strerror(error));
    return 1;
  }
  return 0;
}
