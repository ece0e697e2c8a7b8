#include "driver/output.h"

#include <cerrno>
#include <cstdarg>

int fileErrno = 0;

namespace {

// Records a failed operation on the results file (a negative result).
void checkFile(int result) {
  if (result < 0 && fileErrno == 0)
    fileErrno = errno != 0 ? errno : EIO;
}

} // namespace

void emit(FILE *console, FILE *file, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  if (console)
    std::vfprintf(console, fmt, args);
  if (file && fileErrno == 0)
    checkFile(std::vfprintf(file, fmt, copy));
  va_end(copy);
  va_end(args);
}

void flushBoth(FILE *console, FILE *file) {
  if (file && fileErrno == 0)
    checkFile(std::fflush(file));
  if (console)
    std::fflush(console);
}

// The C library drops what a failed write left in the stream's buffer
// (glibc and musl do, and the tests check it), so fclose writes nothing more
// after a failure either.
int closeFile(FILE *file) {
  flushBoth(nullptr, file);
  checkFile(std::fclose(file));
  return fileErrno;
}
