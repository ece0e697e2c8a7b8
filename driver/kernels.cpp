#include "driver/kernels.h"

#include "driver/layout.h"
#include "driver/vec.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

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
  vreal kv[2 * Terms];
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

} // namespace

void triad(int32_t n, real *x, real a, real b) {
  const real coeffs[2] = {a, b};
  sweep<1, triadInterleave, triadInterleave>(n, x, coeffs);
}

void triadplus2(int32_t n, real *x, real a, real b, real c, real d, real e,
                real f, real g, real h, real j, real k, real l, real m, real o,
                real p, real q, real r, real s, real t, real u, real v, real w,
                real y) {
  const real coeffs[22] = {a, b, c, d, e, f, g, h, j, k, l,
                           m, o, p, q, r, s, t, u, v, w, y};
  sweep<11, triadplus2Interleave, triadplus2Kept>(n, x, coeffs);
}

namespace {

// Asks for transparent huge pages behind the page-aligned inside of x_cpu.
// x_cpu is a static array, which the kernel backs with small pages unless
// asked (THP in "madvise" mode, the common default): a pass over the 12.8 MB
// test then walks thousands of pages and misses the TLB. Where the kernel has
// no huge pages the call fails and changes nothing, which is harmless.
bool adviseHugePages() {
#if defined(MADV_HUGEPAGE)
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(x_cpu);
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + sizeof x_cpu) / page * page;
  if (last > first)
    return madvise(reinterpret_cast<void *>(first), last - first,
                   MADV_HUGEPAGE) == 0;
#endif
  return false;
}

} // namespace

void fillData(real *x, int32_t n, real v) {
  [[maybe_unused]] static const bool hugePages = adviseHugePages();
  const vreal vv = broadcast(v);
  int32_t i = 0;
  for (; i < n && !vectorAligned(x + i); ++i)
    x[i] = v;
  for (; n - i >= lanes; i += lanes)
    store(x + i, vv);
  for (; i < n; ++i)
    x[i] = v;
}

namespace {

// At most this many warm-up threads, one for each worker of a test.
constexpr int32_t warmers = 8;

// Elements in a row of warm-up scratch: well within the first-level cache.
constexpr int32_t scratchWords = 512;
using ScratchRow = real[scratchWords];

// Row i is written and read by warm-up thread i only, the last row by the
// thread that prepares the test.
alignas(64) ScratchRow scratch[warmers + 1];

// The kernels' own vector arithmetic for about 2 ms on one row of scratch.
void warmUp(ScratchRow &block) {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
  do {
    fillData(block, scratchWords, real(1));
    triadplus2(scratchWords, block, aval, bval, cval, dval, eval, fval, gval,
               hval, jval, kval, lval, mval, oval, pval, qval, rval, sval, tval,
               uval, vval, wval, yval);
  } while (std::chrono::steady_clock::now() < end);
}

// arg is the thread's row of scratch.
void *warmUpThread(void *arg) {
  warmUp(*static_cast<ScratchRow *>(arg));
  return nullptr;
}

} // namespace

void prepareTest(real *x, int32_t n, real v, int32_t threads) {
  fillData(x, n, v);
  // A thread that cannot be created leaves its core cold, nothing else.
  pthread_t t[warmers];
  bool created[warmers] = {};
  const int32_t count = std::min(threads, warmers);
  for (int32_t i = 0; i < count; ++i)
    created[i] = pthread_create(&t[i], nullptr, warmUpThread, &scratch[i]) == 0;
  warmUp(scratch[warmers]);
  for (int32_t i = 0; i < count; ++i)
    if (created[i])
      pthread_join(t[i], nullptr);
}

void *runTests(void *arg) {
  const auto index = static_cast<int32_t>(reinterpret_cast<intptr_t>(arg));
  const int32_t n = xcalcs.threadWords;
  real *slice = xcalcs.xArray + static_cast<std::ptrdiff_t>(index) * n;
  int32_t ops = 0;
  for (int32_t pass = 0; pass < runrepeats; ++pass) {
    if (part == 0) {
      triad(n, slice, aval, xval);
      ops = layout::kernels[0].opsPerWord;
    } else if (part == 1) {
      triadplus2(n, slice, aval, bval, cval, dval, eval, fval, gval, hval, jval,
                 kval, lval, mval, oval, pval, qval, rval, sval, tval, uval,
                 vval, wval, yval);
      ops = layout::kernels[1].opsPerWord;
    }
  }
  if (ops != 0)
    opwd.store(ops, std::memory_order_relaxed);
  return nullptr;
}
