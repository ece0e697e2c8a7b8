// Report output: each piece goes to the console, to the results file, or to
// both (the console first), as the caller passes the streams; the report
// writes its frame to each on its own, the matrix to both. After the first
// failed write to the file nothing more goes to it, so that a block cut by a
// disk that was full for a moment stays visibly cut instead of going on after
// a lost piece.
#pragma once

#include <cstdio>

// The first errno of a failed write or flush to a results file, 0 while all
// succeeded. Set by emit, flushBoth and closeFile, read by the run at its end.
extern int fileErrno;

// printf-style fmt to console, then to file; either may be null.
[[gnu::format(printf, 3, 4)]] void emit(FILE *console, FILE *file,
                                        const char *fmt, ...);

// Flushes the file, then the console, so that whatever the console has shown
// is saved even when the run is killed in between; either may be null.
void flushBoth(FILE *console, FILE *file);

// Flushes and closes the results file; returns fileErrno.
int closeFile(FILE *file);
