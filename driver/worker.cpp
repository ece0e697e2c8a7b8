#include "driver/kernels.h"

#include "driver/layout.h"
#include "driver/paths.h"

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

void triad(int32_t n, real *x, real a, real b) {
  const real coeffs[2] = {a, b};
  chosenPath.triad(n, x, coeffs);
}

void triadplus2(int32_t n, real *x, real a, real b, real c, real d, real e,
                real f, real g, real h, real j, real k, real l, real m, real o,
                real p, real q, real r, real s, real t, real u, real v, real w,
                real y) {
  const real coeffs[22] = {a, b, c, d, e, f, g, h, j, k, l,
                           m, o, p, q, r, s, t, u, v, w, y};
  chosenPath.triadplus2(n, x, coeffs);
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
  chosenPath.fill(x, n, v);
}

namespace {

// At most this many warm-up threads, one for each worker of a test.
constexpr int32_t warmers = layout::maxThreads;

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
