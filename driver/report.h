// The frame around the test matrix: header, trailer and the closing note,
// on the console and in the results file.
#pragma once

#include <cstdio>

// The whole run, once words and repeats are assigned: opens resultsPath for
// appending, writes the report to console and file while the matrix runs, then
// asks on console for one line from in and appends it. Returns the exit status:
// 0, or 1 when the results file could not be opened or written, or is a FIFO
// that nobody reads (the reason then goes to errors).
int runBenchmark(FILE *in, FILE *console, FILE *errors,
                 const char *resultsPath);
