// The fault seam of the test build (zavrix-screen-faults, never installed):
// a defect of one CPU, chosen by the environment variable
// ZAVRIX_SCREEN_FAULT, applied to the results after every kernel pass on
// that CPU, as published defects behave:
//   cpu=N|all,kind=KIND[,lane=L][,bit=B][,rate=R][,path=NAME][,after=S]
//   mantissa  mantissa bit B (12) of lane L (5) flipped in every result
//   rate      the same in each update of an element of lane L with
//             probability R (1e-6)
//   exponent  exponent bit B (0) of lane L in every result
//   busy      as mantissa, only while every screened CPU is busy
//   offline   the CPU cannot be pinned one at a time, as if it went offline
//             after the all-together pass
//   slow      the CPU busy for twice a pass's time after every pass, as a
//             throttled core
// A path without lane L (fewer lanes) is not touched; with path=NAME only
// that path is; with after=S the fault shows S seconds after the start (as
// load on the host that comes partway through a screen).
#pragma once

#include "screen/check.h"

#include <cstdint>
#include <string>

namespace faults {

// Reads ZAVRIX_SCREEN_FAULT; false, with error, when it is malformed.
bool configure(std::string &error);

// The seam after a pass of the path named path (lanes wide) over x[0..n-1]
// on cpu; allBusy: every screened CPU is in a round.
void afterPass(int32_t cpu, const char *path, int32_t lanes, float *x,
               int32_t n, bool allBusy);
void afterPass(int32_t cpu, const char *path, int32_t lanes, double *x,
               int32_t n, bool allBusy);

// Whether pinning to cpu in phase fails.
bool pinRefused(int32_t cpu, Phase phase);

} // namespace faults
