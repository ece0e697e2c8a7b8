// The 24-test matrix: 1, 2, 4 and 8 threads by two kernels by three sizes,
// each test timed and verified.
#pragma once

#include "driver/layout.h"
#include "driver/precision.h"

#include <cstdio>
#include <pthread.h>

// Elements and kernel passes per test, by size index. Assigned at the start
// of main (assignTables), read by the driver; tests may set smaller counts.
extern int32_t words[layout::sizeCount];
extern int32_t repeats[layout::sizeCount];

// The handles of a test's workers, entries 0 to n-1: written by runTest as it
// creates them, read by runTest to join them.
extern pthread_t tid[layout::maxThreads];
// The attributes runTest passes to createThread for every worker; null, the
// system's defaults, which the programs keep (nothing sets it).
extern pthread_attr_t *attrt;

// How workers are started, read by runTest: pthread_create, or a stand-in
// that the tests set to make creation fail and bench/ to time each worker.
// A worker that was not created is not joined, its slice keeps the fill
// value, the test's check value and rate are 0, and the run says on its
// errors stream which test did not run and why.
using CreateThread = int (*)(pthread_t *, const pthread_attr_t *,
                             void *(*)(void *), void *);
extern CreateThread createThread;

// Every element starts each test from this value: 0.999999 rounded to binary32.
inline constexpr real fillValue = 0.999999f;

void assignTables();

// MFLOPS as ops * words * repeats / 1e6 / secs, evaluated left to right in
// the element type and truncated toward zero. An elapsed time that is not
// positive and finite in the element type gives 0; a rate beyond the 32-bit
// range is clamped to INT32_MAX.
int32_t rateMflops(int32_t ops, int32_t wordCount, int32_t repeatCount,
                   double seconds);

// x[0] * 100000 truncated toward zero, or 0 when any of x[1..n-1] differs
// from x[0] (a NaN differs from everything) or when x[0] * 100000 is not a
// finite value in the 32-bit range.
int32_t checkValue(const real *x, int32_t n);

struct TestResult {
  int32_t rate;   // MFLOPS
  int32_t check;  // check value
  int startError; // 0, or createThread's result for the first worker that
                  // could not start (rate and check value are then 0)
};

// One test with n workers (at most layout::maxThreads) running kernel `part`
// on size index s.
TestResult runTest(int32_t n, int32_t s);

// Runs the matrix, writing each row label, rate and row end to console and
// then to file (when not null), flushing both after every rate (the file
// first). Check values go to results, indexed row * layout::columnCount +
// kernel * layout::sizeCount + size.
// After a row with tests that could not start their workers, one line for
// each of them to errors: "8T 2 Ops/Word 12.8 KB not run: cannot start its
// workers: <reason>".
void runMatrix(int32_t results[layout::testCount], FILE *console, FILE *file,
               FILE *errors);

// The check-value table, to console and then to file (when not null).
void writeCheckTable(const int32_t results[layout::testCount], FILE *console,
                     FILE *file);
