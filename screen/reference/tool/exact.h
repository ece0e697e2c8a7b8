// The kernels of driver/kernels.h evaluated with GNU MPFR: every operation
// of an element's passes correctly rounded to binary32 or binary64 as IEEE
// 754 rounds it (to nearest, ties to even, subnormals included), by MPFR's
// integer arithmetic, so that no floating-point unit takes part in the
// results. The values in and out are converted exactly.
#pragma once

#include "screen/reference.h"

#include <cstdint>

namespace exact {

// Runs each of the elements start[0..n-1] through the passes of kernel
// `kernel` (its index in layout::kernels: 0 triad, 1 triadplus2) with the
// coefficients k, in the kernels' argument order (triad reads k[0] and k[1]),
// and sets out[c * n + i] to the bits of element i after checkpoints[c]
// passes, for each c in 0..count-1 (checkpoints ascending, the first at
// least 1). Returns whether the result of every operation was zero or a
// normal number: false when one was subnormal, infinite or NaN.
template <class T>
bool run(int32_t kernel, const T (&k)[22], const T *start, int32_t n,
         const int32_t *checkpoints, int32_t count, reference::Bits<T> *out);

} // namespace exact
