// Report output: every piece goes to the console and then, with the same
// text, to the results file.
#pragma once

#include <cstdio>

// The first errno of a failed write or flush to a results file, 0 while all
// succeeded. Set by emit and flushBoth, read by the run at its end.
extern int fileErrno;

// printf-style fmt to console, then to file; either may be null.
[[gnu::format(printf, 3, 4)]] void emit(FILE *console, FILE *file,
                                        const char *fmt, ...);

// Flushes the file, then the console, so that whatever the console has shown
// is saved even when the run is killed in between; either may be null.
void flushBoth(FILE *console, FILE *file);

// Records a failed operation on the results file (a negative result).
void checkFile(int result);
