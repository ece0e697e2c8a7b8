#include "driver/kernels.h"

#include "driver/vec.h"

alignas(64) real x_cpu[maxWords];
WorkDescriptor xcalcs;
int32_t runrepeats;
int32_t part;
std::atomic<int32_t> opwd{0};

const real aval = 0.000020f, xval = 0.999950f, bval = 0.999980f,
           cval = 0.000011f, dval = 1.000011f, eval = 0.000012f,
           fval = 0.999992f, gval = 0.000013f, hval = 1.000013f,
           jval = 0.000014f, kval = 0.999994f, lval = 0.000015f,
           mval = 1.000015f, oval = 0.000016f, pval = 0.999996f,
           qval = 0.000017f, rval = 1.000017f, sval = 0.000018f,
           tval = 1.000018f, uval = 0.000019f, vval = 1.000019f,
           wval = 0.000021f, yval = 1.000021f;

namespace {

// Vectors processed side by side in the vector body: independent chains that
// hide the latency of the dependent additions and fused operations.
constexpr int interleave = 4;

// One element (T = real) or one vector of them (T = vreal); the same
// operations in the same order either way, so every element of a slice ends
// bit-identical whichever path took it.
template <class T>
[[gnu::always_inline]] inline T triadStep(T x, real a, real b) {
  return (x + a) * b;
}

template <class T>
[[gnu::always_inline]] inline T triadplus2Step(T x, const real (&k)[22]) {
  T t = (x + k[0]) * k[1];
#pragma GCC unroll 5
  for (int p = 2; p < 22; p += 4) {
    t = fused(-(x + k[p]), k[p + 1], t);
    t = fused(x + k[p + 2], k[p + 3], t);
  }
  return t;
}

// Applies step to x[0..n-1]: scalar up to the first vector boundary, then
// interleave vectors at a time, then single vectors, then the scalar rest.
template <class Step> void sweep(int32_t n, real *x, Step step) {
  int32_t i = 0;
  for (; i < n && !vectorAligned(x + i); ++i)
    x[i] = step(x[i]);
  for (; n - i >= interleave * lanes; i += interleave * lanes) {
    vreal v[interleave];
#pragma GCC unroll interleave
    for (int k = 0; k < interleave; ++k)
      v[k] = load(x + i + k * lanes);
#pragma GCC unroll interleave
    for (int k = 0; k < interleave; ++k)
      v[k] = step(v[k]);
#pragma GCC unroll interleave
    for (int k = 0; k < interleave; ++k)
      store(x + i + k * lanes, v[k]);
  }
  for (; n - i >= lanes; i += lanes)
    store(x + i, step(load(x + i)));
  for (; i < n; ++i)
    x[i] = step(x[i]);
}

} // namespace

void triad(int32_t n, real *x, real a, real b) {
  sweep(n, x, [a, b](auto e) { return triadStep(e, a, b); });
}

void triadplus2(int32_t n, real *x, real a, real b, real c, real d, real e,
                real f, real g, real h, real j, real k, real l, real m, real o,
                real p, real q, real r, real s, real t, real u, real v, real w,
                real y) {
  const real coeffs[22] = {a, b, c, d, e, f, g, h, j, k, l,
                           m, o, p, q, r, s, t, u, v, w, y};
  sweep(n, x, [&coeffs](auto el) { return triadplus2Step(el, coeffs); });
}

void *runTests(void *arg) {
  const auto index = static_cast<int32_t>(reinterpret_cast<intptr_t>(arg));
  const int32_t n = xcalcs.threadWords;
  real *slice = xcalcs.xArray + static_cast<std::ptrdiff_t>(index) * n;
  int32_t ops = 0;
  for (int32_t pass = 0; pass < runrepeats; ++pass) {
    if (part == 0) {
      triad(n, slice, aval, xval);
      ops = 2;
    } else if (part == 1) {
      triadplus2(n, slice, aval, bval, cval, dval, eval, fval, gval, hval, jval,
                 kval, lval, mval, oval, pval, qval, rval, sval, tval, uval,
                 vval, wval, yval);
      ops = 32;
    }
  }
  if (ops != 0)
    opwd.store(ops, std::memory_order_relaxed);
  return nullptr;
}
