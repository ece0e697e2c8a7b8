// The kernels for one vector path (driver/kerneltable.h): compiled once for
// each processor class a program holds kernels for, with ZAVRIX_PATH naming
// the path's table and ZAVRIX_PATH_NEEDS the features it needs
// (CMakeLists.txt, screen/CMakeLists.txt). Everything here but that table
// has internal linkage, vec.h and precision.h included, so that no function
// compiled for one processor or element type can stand in for another's.
#include "driver/features.h"
#include "driver/kerneltable.h"
#include "driver/vec.h"

namespace {

// A kernel is a sum of terms (x + k[0]) * k[1], then t -/+ (x + k[2p]) *
// k[2p+1] alternately, each product after the first fused with the running
// total t: triad is the first term alone, triadplus2 all 11.
//
// Evaluates the kernel on K consecutive values of type V (an element or a
// vector of them) from x, term by term across all K, so that K independent
// chains are in flight. The first K - Kept inputs are read again from memory
// at every term and the last Kept stay in registers (on AVX2 this order ran
// about 5% faster than the reverse).
// Every path of sweep runs these same operations on each element, so every
// element of a slice ends bit-identical whichever path took it; on AArch64
// the block of 8 vectors of triadplus2 runs them written out in vec.h.
template <int Terms, int K, int Kept, class V>
[[gnu::always_inline]] inline void block(real *x, const V *coeffs) {
  constexpr int reread = K - Kept;
  V kept[Kept], t[K];
#pragma GCC unroll 16
  for (int j = 0; j < Kept; ++j)
    kept[j] = load<V>(x + (reread + j) * width<V>);
  constexpr bool written = blockInAsm && Terms == 11 && K == 8 && Kept == 8;
  if constexpr (written && sizeof(V) > sizeof(real)) {
#if defined(__aarch64__)
    triadplus2Block(t, kept, coeffs);
#endif
  } else {
#pragma GCC unroll 16
    for (int p = 0; p < 2 * Terms; p += 2) {
      // Only a kernel of several terms hides x and the coefficients from the
      // compiler: with one term (triad) the two coefficients stay in registers
      // for the whole loop, and every input is read once anyway.
      const real *in = Terms > 1 ? fresh(x) : x;
      const V *k = Terms > 1 ? fresh(coeffs) : coeffs;
      const V a = k[p], b = k[p + 1];
#pragma GCC unroll 16
      for (int j = 0; j < K; ++j) {
        const V s =
            (j < reread ? load<V>(in + j * width<V>) : kept[j - reread]) + a;
        t[j] = p == 0 ? s * b : fused(p % 4 == 2 ? -s : s, b, t[j]);
      }
    }
  }
#pragma GCC unroll 16
  for (int j = 0; j < K; ++j)
    store(x + j * width<V>, t[j]);
}

// Applies the kernel to x[0..n-1]: scalar up to the first vector boundary,
// then blocks of K vectors, then single vectors, then the scalar rest.
template <int Terms, int K, int Kept>
[[gnu::always_inline]] inline void sweep(int32_t n, real *x,
                                         const real (&k)[2 * Terms]) {
  // The set-up of a pass, written out: each coefficient one broadcast (and,
  // where the block reads its coefficients from memory, one store).
  vreal kv[2 * Terms];
#pragma GCC unroll 22
  for (int c = 0; c < 2 * Terms; ++c)
    kv[c] = broadcast(k[c]);
  int32_t i = 0;
  for (; i < n && !vectorAligned(x + i); ++i)
    block<Terms, 1, 1>(x + i, k);
  for (; n - i >= K * lanes; i += K * lanes)
    block<Terms, K, Kept>(x + i, kv);
  for (; n - i >= lanes; i += lanes)
    block<Terms, 1, 1>(x + i, kv);
  for (; i < n; ++i)
    block<Terms, 1, 1>(x + i, k);
}

void triad(int32_t n, real *x, const real (&k)[2]) {
  sweep<1, triadInterleave, triadInterleave>(n, x, k);
}

void triadplus2(int32_t n, real *x, const real (&k)[22]) {
  sweep<11, triadplus2Interleave, triadplus2Kept>(n, x, k);
}

void fill(real *x, int32_t n, real v) {
  const vreal vv = broadcast(v);
  int32_t i = 0;
  for (; i < n && !vectorAligned(x + i); ++i)
    x[i] = v;
  for (; n - i >= lanes; i += lanes)
    store(x + i, vv);
  for (; i < n; ++i)
    x[i] = v;
}

} // namespace

extern const KernelTable<real> ZAVRIX_PATH = {
    pathName, ZAVRIX_PATH_NEEDS, lanes, triadInterleave, triadplus2Interleave,
    triad,    triadplus2,        fill};
