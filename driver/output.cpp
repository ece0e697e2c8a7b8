#include "driver/output.h"

#include <cerrno>
#include <cstdarg>

int fileErrno = 0;

void checkFile(int result) {
  if (result < 0 && fileErrno == 0)
    fileErrno = errno != 0 ? errno : EIO;
}

void emit(FILE *console, FILE *file, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  if (console)
    std::vfprintf(console, fmt, args);
  if (file)
    checkFile(std::vfprintf(file, fmt, copy));
  va_end(copy);
  va_end(args);
}

void flushBoth(FILE *console, FILE *file) {
  if (file)
    checkFile(std::fflush(file));
  if (console)
    std::fflush(console);
}
