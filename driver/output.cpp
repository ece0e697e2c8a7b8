#include "driver/output.h"

#include <cstdarg>

void emit(FILE *console, FILE *file, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  if (file) {
    va_list copy;
    va_copy(copy, args);
    std::vfprintf(console, fmt, args);
    std::vfprintf(file, fmt, copy);
    va_end(copy);
  } else {
    std::vfprintf(console, fmt, args);
  }
  va_end(args);
}

void flushBoth(FILE *console, FILE *file) {
  std::fflush(console);
  if (file)
    std::fflush(file);
}
