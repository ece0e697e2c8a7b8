// The two kernels that are measured and the worker thread that runs them.
// The kernels run the vector path chosen for this processor at start-up
// (driver/paths.h).
#pragma once

#include "driver/precision.h"

#include <atomic>
#include <cstdint>

// The data every test works on; vector-aligned so that slices starting at a
// multiple of the vector width take the vector path from their first element.
// Filled by prepareTest, each worker's slice then updated by that worker
// alone, read by runTest for the check value once the workers are joined.
inline constexpr int32_t maxWords = 4000000;
alignas(64) extern real x_cpu[maxWords];

struct WorkDescriptor {
  real *xArray;        // element 0 of the data
  int32_t threadWords; // elements per worker
};

// What the current test's workers run: the data their slices are cut from
// and the length of each, how many passes, and which kernel (its index in
// layout::kernels, which runMatrix steps through). Written by the driver
// before it creates a test's workers, only read by them.
extern WorkDescriptor xcalcs;
extern int32_t runrepeats; // kernel passes of the current test
extern int32_t part;       // 0 selects triad, 1 triadplus2, others nothing

// Operations per element of the kernel the workers last ran, 0 until one ran.
// Stored by every worker of a test (all the same value), read by the driver
// after it has joined them.
extern std::atomic<int32_t> opwd;

// The coefficients, the nearest binary32 values of their decimals (widened
// unchanged in the binary64 program). Set at start-up, never changed.
extern const real aval, xval, bval, cval, dval, eval, fval, gval, hval, jval,
    kval, lval, mval, oval, pval, qval, rval, sval, tval, uval, vval, wval,
    yval;

// x[i] = (x[i] + a) * b for i in 0..n-1: 2 operations per element.
void triad(int32_t n, real *x, real a, real b);

// x[i] = (x+a)b - (x+c)d + (x+e)f - ... + (x+w)y, left to right: the first
// product rounded on its own, every later one fused with the running total.
// 32 operations per element.
void triadplus2(int32_t n, real *x, real a, real b, real c, real d, real e,
                real f, real g, real h, real j, real k, real l, real m, real o,
                real p, real q, real r, real s, real t, real u, real v, real w,
                real y);

// Sets x[0..n-1] to v before a test, with vector stores as wide as the
// kernels' own. The first call also asks the operating system to back x_cpu
// with huge pages, before the driver's first fill touches it.
void fillData(real *x, int32_t n, real v);

// The untimed preparation of a test: fillData(x, n, v), then 2 ms of the
// kernels' own vector arithmetic on scratch blocks of their own, in the
// calling thread and in `threads` (at most layout::maxThreads) threads beside
// it, joined before it returns. After 10-30 ms without vector work a core ran
// the first 1-3 ms at 50-80 %; the test's workers, created next, start on the
// cores that were idle most recently, which are the ones just warmed.
void prepareTest(real *x, int32_t n, real v, int32_t threads);

// The start routine of every worker of a test, run by createThread; arg is
// the worker index. Processes elements index * threadWords to
// (index + 1) * threadWords - 1 of xcalcs.xArray with kernel part, runrepeats
// times, then stores the kernel's operations per element in opwd.
void *runTests(void *arg);
