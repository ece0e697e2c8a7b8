// Report output: every piece goes to the console and then, with the same
// text, to the results file.
#pragma once

#include <cstdio>

// printf-style fmt to console, then to file when file is not null.
[[gnu::format(printf, 3, 4)]] void emit(FILE *console, FILE *file,
                                        const char *fmt, ...);

// Flushes the console, then the file when it is not null.
void flushBoth(FILE *console, FILE *file);
