#include "driver/kernels.h"
#include "driver/vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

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

void runKernel(int kernel, int32_t n, real *x) {
  if (kernel == 0)
    triad(n, x, aval, xval);
  else
    triadplus2(n, x, aval, bval, cval, dval, eval, fval, gval, hval, jval, kval,
               lval, mval, oval, pval, qval, rval, sval, tval, uval, vval, wval,
               yval);
}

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
TEST(Kernels, EveryElementMatchesTheOneElementEvaluation) {
  const int passes = 3;
  real expected[1024];
  for (int kernel = 0; kernel < 2; ++kernel) {
    // One block of the kernel's interleaved vectors.
    const int32_t body =
        (kernel == 0 ? triadInterleave : triadplus2Interleave) * lanes;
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
TEST(Fill, SetsExactlyTheElementsAskedFor) {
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
    fillData(x, c.length, real(0.25));
    for (int32_t i = 0; i < c.length; ++i)
      ASSERT_EQ(x[i], real(0.25)) << "element " << i;
    EXPECT_EQ(x[-1], real(-7));
    EXPECT_EQ(x[c.length], real(-7));
  }
}

// Guards against a kernel that touches memory for an empty or negative count.
TEST(Kernels, NonPositiveCountsDoNothing) {
  x_cpu[0] = real(0.25);
  for (int kernel = 0; kernel < 2; ++kernel)
    for (int32_t n : {0, -1, -lanes})
      runKernel(kernel, n, x_cpu);
  EXPECT_EQ(x_cpu[0], real(0.25));
}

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
