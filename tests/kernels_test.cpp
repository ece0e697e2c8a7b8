#include "driver/kernels.h"
#include "driver/matrix.h"
#include "driver/paths.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

namespace {

uint32_t singleBitsOf(real v) {
  const float f = static_cast<float>(v);
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// One element of triadplus2, written out term by term: the first product
// rounded on its own, each later one fused with the running total.
real referenceTriadplus2(real x) {
  real t = (x + aval) * bval;
  t = std::fma(-(x + cval), dval, t);
  t = std::fma(x + eval, fval, t);
  t = std::fma(-(x + gval), hval, t);
  t = std::fma(x + jval, kval, t);
  t = std::fma(-(x + lval), mval, t);
  t = std::fma(x + oval, pval, t);
  t = std::fma(-(x + qval), rval, t);
  t = std::fma(x + sval, tval, t);
  t = std::fma(-(x + uval), vval, t);
  t = std::fma(x + wval, yval, t);
  return t;
}

real referenceTriad(real x) { return (x + aval) * xval; }

// The coefficients in the order of the paths' arrays (driver/paths.h).
const real triadCoeffs[2] = {aval, xval};
const real triadplus2Coeffs[22] = {
    aval, bval, cval, dval, eval, fval, gval, hval, jval, kval, lval,
    mval, oval, pval, qval, rval, sval, tval, uval, vval, wval, yval};

// The tests of one vector path, skipped where this processor cannot run it.
class Path : public testing::TestWithParam<int32_t> {
protected:
  const KernelPath &path() const { return *kernelPaths[GetParam()]; }
  void SetUp() override {
    const uint32_t features = cpuFeatures();
    if ((path().needs & ~features) != 0)
      GTEST_SKIP() << "the " << path().name << " path needs the features "
                   << path().needs << " of driver/paths.h (1: AVX-512 F, CD, "
                   << "BW, DQ and VL, with the operating system saving the "
                   << "512-bit state); this processor and its system have "
                   << features << ", so it cannot run here; the Codegen "
                   << "tests hold its code";
  }
  void runKernel(int kernel, int32_t n, real *x) const {
    if (kernel == 0)
      path().triad(n, x, triadCoeffs);
    else
      path().triadplus2(n, x, triadplus2Coeffs);
  }
};

// Guards against a coefficient that is the decimal's nearest double instead
// of its nearest float, or a mistyped literal.
TEST(Coefficients, AreTheTablesBinary32Values) {
  const struct {
    real value;
    uint32_t bits;
  } table[] = {
      {aval, 0x37a7c5ac}, {xval, 0x3f7ffcb9}, {bval, 0x3f7ffeb0},
      {cval, 0x37388ca4}, {dval, 0x3f80005c}, {eval, 0x3749539c},
      {fval, 0x3f7fff7a}, {gval, 0x375a1a93}, {hval, 0x3f80006d},
      {jval, 0x376ae18b}, {kval, 0x3f7fff9b}, {lval, 0x377ba882},
      {mval, 0x3f80007e}, {oval, 0x378637bd}, {pval, 0x3f7fffbd},
      {qval, 0x378e9b39}, {rval, 0x3f80008f}, {sval, 0x3796feb5},
      {tval, 0x3f800097}, {uval, 0x379f6230}, {vval, 0x3f80009f},
      {wval, 0x37b02928}, {yval, 0x3f8000b0},
  };
  for (const auto &c : table) {
    EXPECT_EQ(singleBitsOf(c.value), c.bits);
    EXPECT_EQ(c.value, static_cast<real>(static_cast<float>(c.value)));
  }
}

// Guards against a vector body, head or remainder that evaluates an element
// differently (another fusion, another order), skips or repeats elements, or
// writes outside the slice.
TEST_P(Path, EveryElementMatchesTheOneElementEvaluation) {
  const int32_t lanes = path().lanes;
  const int passes = 3;
  real expected[1024];
  for (int kernel = 0; kernel < 2; ++kernel) {
    // One block of the kernel's interleaved vectors.
    const int32_t body =
        (kernel == 0 ? path().triadBlock : path().triadplus2Block) * lanes;
    const struct {
      int32_t length;
      int32_t offset; // elements from a vector boundary
    } cases[] = {
        {1, 0},
        {1, 1},
        {lanes - 1, 1},
        {lanes + 1, 0},
        {body, 0},
        {body, 1},
        {body - 1, 0},
        {3 * body + lanes + 3, 0},
        {5 * body + 7, lanes - 1},
        {997, 3},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << "kernel " << kernel << " length "
                                      << c.length << " offset " << c.offset);
      ASSERT_LE(c.length, 1024);
      real *x = x_cpu + lanes + c.offset; // x[-1] and x[length] are guards
      x[-1] = x[c.length] = real(-7);
      for (int32_t i = 0; i < c.length; ++i) {
        x[i] = real(0.5) + real(i) / real(4096); // distinct per element
        expected[i] = x[i];
        for (int p = 0; p < passes; ++p)
          expected[i] = kernel == 0 ? referenceTriad(expected[i])
                                    : referenceTriadplus2(expected[i]);
      }
      for (int p = 0; p < passes; ++p)
        runKernel(kernel, c.length, x);
      for (int32_t i = 0; i < c.length; ++i)
        ASSERT_EQ(std::memcmp(&x[i], &expected[i], sizeof(real)), 0)
            << "element " << i;
      EXPECT_EQ(x[-1], real(-7));
      EXPECT_EQ(x[c.length], real(-7));
    }
  }
}

// Guards against a vector fill that misses the unaligned head or the
// remainder, or writes past either end.
TEST_P(Path, FillSetsExactlyTheElementsAskedFor) {
  const int32_t lanes = path().lanes;
  const struct {
    int32_t length;
    int32_t offset; // elements from a vector boundary
  } cases[] = {{0, 0}, {1, 1}, {lanes - 1, 1}, {lanes, 0}, {3 * lanes + 2, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "length " << c.length << " offset " << c.offset);
    real *x = x_cpu + lanes + c.offset; // x[-1] and x[length] are guards
    for (int32_t i = -1; i <= c.length; ++i)
      x[i] = real(-7);
    path().fill(x, c.length, real(0.25));
    for (int32_t i = 0; i < c.length; ++i)
      ASSERT_EQ(x[i], real(0.25)) << "element " << i;
    EXPECT_EQ(x[-1], real(-7));
    EXPECT_EQ(x[c.length], real(-7));
  }
}

// Guards against a kernel that touches memory for an empty or negative count.
TEST_P(Path, NonPositiveCountsDoNothing) {
  x_cpu[0] = real(0.25);
  for (int kernel = 0; kernel < 2; ++kernel)
    for (int32_t n : {0, -1, -path().lanes})
      runKernel(kernel, n, x_cpu);
  path().fill(x_cpu, -1, real(0.5));
  EXPECT_EQ(x_cpu[0], real(0.25));
}

// Guards against a path whose elements drift from the others' over the real
// pass counts: element 0's bits and the check value of every column must be
// the exact ones, on every path. The chosen one is the Golden test's, run
// through the programs' own test.
TEST_P(Path, ExactCheckValuesAfterTheRealPassCounts) {
  if (&path() == &chosenPath)
    GTEST_SKIP() << "the chosen path: Golden.ElementZeroBitsAfterTheRealPass"
                    "Counts checks it";
  for (int kernel = 0; kernel < 2; ++kernel)
    for (int size = 0; size < 3; ++size) {
      const int column = kernel * 3 + size;
      SCOPED_TRACE(testing::Message() << "column " << column);
      path().fill(x_cpu, defaultWords[size], fillValue);
      for (int32_t pass = 0; pass < builds::defaultRepeats[size]; ++pass)
        runKernel(kernel, defaultWords[size], x_cpu);
      uint64_t bits = 0;
      std::memcpy(&bits, &x_cpu[0], sizeof(real));
      EXPECT_EQ(bits, sizeof(real) == sizeof(float)
                          ? builds::singleBits[column]
                          : builds::doubleBits[column]);
      EXPECT_EQ(checkValue(x_cpu, defaultWords[size]), exactChecks[column]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, Path, testing::Range(0, kernelPathCount),
    [](const testing::TestParamInfo<int32_t> &info) {
      std::string name; // the path's name without its punctuation
      for (const char *c = kernelPaths[info.param]->name; *c != 0; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)) != 0)
          name += *c;
      return name;
    });

// Guards against a table in which a wider path comes after a narrower one
// (the chooser takes the first that runs, so it would never be chosen) or
// the last path needs a feature (a processor without it would have none).
TEST(Paths, WidestFirstAndTheLastRunsWherever) {
  for (int32_t i = 1; i < kernelPathCount; ++i)
    EXPECT_GE(kernelPaths[i - 1]->lanes, kernelPaths[i]->lanes);
  EXPECT_EQ(kernelPaths[kernelPathCount - 1]->needs, 0u);
  EXPECT_EQ(choosePath(0, kernelPaths, kernelPathCount), kernelPathCount - 1);
}

#if defined(__x86_64__)
// Guards against choosing the 512-bit or the 256-bit fused path where it
// would fault or lack an instruction its code uses (AVX-512 or x86-64-v3 in
// part, or the operating system not saving the 512-bit or 256-bit state),
// and against passing over one where it runs. Register values: this Zen 3
// machine, qemu's x86-64-v3 processor of the package tests, and processors
// made from them.
TEST(Chooser, TakesTheWidestPathTheProcessorAndSystemRun) {
  const KernelPath wide = {"wide", featureX86_64_v4, 16,      0,
                           0,      nullptr,          nullptr, nullptr};
  const KernelPath fused = {"fused", featureX86_64_v3, 8,       0,
                            0,       nullptr,          nullptr, nullptr};
  const KernelPath narrow = {"narrow", 0, 4, 0, 0, nullptr, nullptr, nullptr};
  const KernelPath *const paths[] = {&wide, &fused, &narrow};
  constexpr uint32_t avx512 = 0xd0030000; // F, DQ, CD, BW, VL
  const struct {
    const char *what;
    uint32_t leaf1Ecx, leaf7Ebx;
    uint64_t xcr0;
    const char *chosen;
  } cases[] = {
      {"Zen 3, AVX2", 0xfffa3203, 0x219c07ab, 0x207, "fused"},
      {"qemu's x86-64-v3", 0xbcd83201, 0x00000128, 0x7, "fused"},
      {"AVX-512, 512-bit state saved", 0xfffa3203, 0x219c07ab | avx512, 0x2e7,
       "wide"},
      {"AVX-512 without PKRU", 0xfffa3203, 0x219c07ab | avx512, 0xe7, "wide"},
      {"AVX-512, the OS saves only the AVX state", 0xfffa3203,
       0x219c07ab | avx512, 0x207, "fused"},
      {"AVX-512, the OS saves no upper 16 registers", 0xfffa3203,
       0x219c07ab | avx512, 0x267, "fused"},
      {"AVX-512, no opmask state", 0xfffa3203, 0x219c07ab | avx512, 0x2c7,
       "fused"},
      {"AVX-512, XGETBV not enabled", 0xfffa3203 & ~(1u << 27),
       0x219c07ab | avx512, 0, "narrow"},
      {"F, CD, ER, PF only (Knights Landing)", 0xfffa3203,
       0x219c07ab | 0x1c010000, 0xe7, "fused"},
      {"no AVX-512F", 0xfffa3203, 0x219c07ab | (avx512 & ~(1u << 16)), 0xe7,
       "fused"},
      {"no AVX-512DQ", 0xfffa3203, 0x219c07ab | (avx512 & ~(1u << 17)), 0xe7,
       "fused"},
      {"no AVX-512CD", 0xfffa3203, 0x219c07ab | (avx512 & ~(1u << 28)), 0xe7,
       "fused"},
      {"no AVX-512BW", 0xfffa3203, 0x219c07ab | (avx512 & ~(1u << 30)), 0xe7,
       "fused"},
      {"no AVX-512VL", 0xfffa3203, 0x219c07ab | (avx512 & ~(1u << 31)), 0xe7,
       "fused"},
      {"AVX-512 without FMA", 0xfffa3203 & ~(1u << 12), 0x219c07ab | avx512,
       0x2e7, "narrow"},
      {"no AVX2", 0xfffa3203, 0x219c07ab & ~(1u << 5), 0x207, "narrow"},
      {"no BMI2", 0xfffa3203, 0x219c07ab & ~(1u << 8), 0x207, "narrow"},
      {"no F16C", 0xfffa3203 & ~(1u << 29), 0x219c07ab, 0x207, "narrow"},
      {"the OS saves no AVX state", 0xfffa3203, 0x219c07ab, 0x3, "narrow"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t features = x86Features(c.leaf1Ecx, c.leaf7Ebx, c.xcr0);
    EXPECT_STREQ(paths[choosePath(features, paths, 3)]->name, c.chosen);
  }
}

// Guards against reading the wrong CPUID leaf, subleaf or register: this
// processor's features as the compiler's run-time library reads them.
TEST(Chooser, ReadsTheFeaturesTheRuntimeLibrarySees) {
  __builtin_cpu_init();
  const bool v4 =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd") &&
      __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  const bool v3 = __builtin_cpu_supports("avx2") &&
                  __builtin_cpu_supports("fma") &&
                  __builtin_cpu_supports("bmi2");
  EXPECT_EQ((cpuFeatures() & featureX86_64_v3) != 0, v3);
  EXPECT_EQ((cpuFeatures() & featureX86_64_v4) != 0, v4 && v3);
}
#endif

class Worker : public testing::Test {
protected:
  void SetUp() override {
    for (int i = 0; i < 64; ++i)
      x_cpu[i] = real(0.5);
    xcalcs = {x_cpu, 16};
    runrepeats = 2;
    part = 0;
    opwd = 5; // not a kernel's count: shows whether a worker stored one
  }
  void run(intptr_t index) { runTests(reinterpret_cast<void *>(index)); }
};

// Guards against a worker that processes the wrong slice or misses elements.
TEST_F(Worker, ProcessesOnlyItsOwnSlice) {
  part = 1;
  run(2);
  const real once = referenceTriadplus2(real(0.5));
  const real twice = referenceTriadplus2(once);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(x_cpu[i], i >= 32 && i < 48 ? twice : real(0.5)) << i;
  EXPECT_EQ(opwd.load(), 32);
  part = 0;
  run(0);
  EXPECT_EQ(x_cpu[0], referenceTriad(referenceTriad(real(0.5))));
  EXPECT_EQ(opwd.load(), 2);
}

// Guards against a worker that runs a kernel, or claims to, when there is
// nothing to run: no passes, or a selector naming no kernel.
TEST_F(Worker, NoPassesOrUnknownKernelChangeNothing) {
  const struct {
    int32_t repeats;
    int32_t part;
  } cases[] = {{0, 0}, {0, 1}, {-3, 1}, {2, 2}, {2, -1}};
  for (const auto &c : cases) {
    runrepeats = c.repeats;
    part = c.part;
    run(0);
    for (int i = 0; i < 16; ++i)
      ASSERT_EQ(x_cpu[i], real(0.5));
    EXPECT_EQ(opwd.load(), 5);
  }
}

// Guards against an empty slice leaving the operation count unset.
TEST_F(Worker, EmptySliceStillSetsTheCount) {
  xcalcs.threadWords = 0;
  part = 1;
  run(0);
  EXPECT_EQ(opwd.load(), 32);
}

} // namespace
