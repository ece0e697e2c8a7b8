// The MPFR evaluation of the kernels (screen/reference/tool/exact.h), which
// computes the screen's table, against the programs' own exact results and
// the kernels of this build.
#include "driver/builds.h"
#include "driver/kernels.h"
#include "driver/layout.h"
#include "driver/matrix.h"
#include "driver/paths.h"
#include "screen/reference.h"
#include "screen/reference/tool/exact.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

namespace {

using Bits = reference::Bits<real>;

#if ZAVRIX_DOUBLE
const auto &checkBits = builds::doubleBits;
#else
const auto &checkBits = builds::singleBits;
#endif

// Guards against an evaluation that rounds otherwise than the kernels: at
// another precision, a fused product rounded twice, a term added with the
// wrong sign, the coefficients in another order. The programs' check bits
// are element 0 of each of their tests: the passes of the test's size from
// the fill value with the programs' coefficients.
TEST(Exact, GivesTheProgramsCheckBits) {
  const real coeffs[layout::kernelCount][22] = {
      {aval, xval},
      {aval, bval, cval, dval, eval, fval, gval, hval, jval, kval, lval,
       mval, oval, pval, qval, rval, sval, tval, uval, vval, wval, yval}};
  for (int32_t kernel = 0; kernel < layout::kernelCount; ++kernel)
    for (int32_t size = 0; size < layout::sizeCount; ++size) {
      SCOPED_TRACE(testing::Message() << layout::kernels[kernel].name << " "
                                      << layout::sizeNames[size] << " KB");
      Bits bits = 0;
      EXPECT_TRUE(exact::run(kernel, coeffs[kernel], &fillValue, 1,
                             &builds::defaultRepeats[size], 1, &bits));
      EXPECT_EQ(bits, checkBits[kernel * layout::sizeCount + size]);
    }
}

// Guards against an evaluation that rounds otherwise than the hardware at
// the ends of the format's range, where the drawn inputs never go: an
// exponent range off by one, a subnormal result kept to the full precision
// into the next operation, and a verdict that misses a subnormal or an
// infinite result.
TEST(Exact, RoundsAsTheKernelsBeyondTheNormalRange) {
  constexpr int bias = static_cast<int>(reference::Format<real>::bias);
  constexpr int m = reference::Format<real>::mantissaBits;
  constexpr int32_t n = 512;
  constexpr int32_t checkpoints[] = {1, 3};
  constexpr auto count = static_cast<int32_t>(std::size(checkpoints));
  const struct {
    const char *results;
    int32_t kernel;
    int startExponent; // of every start value, with its mantissa drawn
    real multiplier;   // every odd coefficient; the even ones are subnormal
  } cases[] = {
      // Sums exact, every product and fused result rounded as a subnormal.
      {"subnormal", 1, -bias, real(0.75)},
      // Products beyond the largest finite value and, as 1.25^3 < 2, below
      // twice it, which an exponent range one too wide would keep finite.
      {"infinite", 0, bias, real(1.25)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.results);
    uint64_t state = 1;
    const auto drawn = [&](int exponent) {
      return reference::value<real>(
          exponent, reference::low<real>(reference::next(state), m));
    };
    real k[22];
    for (int i = 0; i < 22; i += 2) {
      k[i] = drawn(-bias);
      k[i + 1] = c.multiplier;
    }
    std::vector<real> x(n);
    for (real &v : x)
      v = drawn(c.startExponent);
    std::vector<Bits> want(count * n);
    EXPECT_FALSE(
        exact::run(c.kernel, k, x.data(), n, checkpoints, count, want.data()));

    const real triadK[2] = {k[0], k[1]};
    for (int32_t pass = 1, checkpoint = 0; checkpoint < count; ++pass) {
      if (c.kernel == 0)
        chosenPath.triad(n, x.data(), triadK);
      else
        chosenPath.triadplus2(n, x.data(), k);
      if (pass != checkpoints[checkpoint])
        continue;
      for (int32_t i = 0; i < n; ++i) {
        Bits bits;
        std::memcpy(&bits, &x[i], sizeof bits);
        ASSERT_EQ(bits, want[checkpoint * n + i])
            << "after pass " << pass << ", element " << i;
      }
      ++checkpoint;
    }
  }
}

} // namespace
