// The screen's table of exact results (screen/reference.h) against the
// kernels of this build, and its inputs' range.
#include "driver/layout.h"
#include "driver/paths.h"
#include "screen/reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Bits = reference::Bits<real>;
constexpr int32_t words = reference::words<real>;

// Runs `passes` passes of kernel (its index in layout::kernels) over seed's
// start values with seed's coefficients on path, calling afterPass(pass, x)
// after each, until it returns false.
template <class AfterPass>
void runSeed(const KernelPath &path, int32_t kernel, int32_t seed,
             int32_t passes, AfterPass afterPass) {
  real k[22];
  reference::coefficients(seed, k);
  const real triadK[2] = {k[0], k[1]};
  std::vector<real> x(words);
  reference::startValues(seed, x.data());
  for (int32_t pass = 1; pass <= passes; ++pass) {
    if (kernel == 0)
      path.triad(words, x.data(), triadK);
    else
      path.triadplus2(words, x.data(), k);
    if (!afterPass(pass, x.data()))
      return;
  }
}

// The index of the first of x[0..words-1] whose bits are not want's, or
// words.
int32_t firstDifference(const real *x, const Bits *want) {
  for (int32_t i = 0; i < words; ++i) {
    Bits bits;
    std::memcpy(&bits, &x[i], sizeof bits);
    if (bits != want[i])
      return i;
  }
  return words;
}

// Guards against a table that does not hold what the kernels compute: the
// tool's evaluation, its threads writing another job's entries, its file
// written in another order than the table is read, a file cut short,
// coefficients or start values that the tool and the screen draw
// differently. Where this fails on every path, the table or the build is
// wrong; on one path alone, that path's kernels.
TEST(Table, HoldsWhatEveryPathComputes) {
  const uint32_t features = cpuFeatures();
  for (int32_t p = 0; p < kernelPathCount; ++p) {
    const KernelPath &path = *kernelPaths[p];
    if ((path.needs & ~features) != 0)
      continue; // this processor cannot run it; the last path always runs
    for (int32_t kernel = 0; kernel < layout::kernelCount; ++kernel)
      for (int32_t seed = 0; seed < reference::seeds; ++seed) {
        int32_t checkpoint = 0;
        runSeed(path, kernel, seed, reference::passes,
                [&](int32_t pass, const real *x) {
                  if (pass != reference::checkpoints[checkpoint])
                    return true;
                  const Bits *want =
                      reference::expected<real>(kernel, seed, checkpoint++);
                  EXPECT_NE(want, nullptr);
                  const int32_t i = want ? firstDifference(x, want) : 0;
                  EXPECT_EQ(i, words)
                      << path.name << " " << layout::kernels[kernel].name
                      << " seed " << seed << " after pass " << pass
                      << ": element " << i << " differs";
                  return true;
                });
        EXPECT_EQ(checkpoint, reference::checkpointCount);
      }
  }
}

// Guards against a drawing of start values or coefficients that leads an
// element out of the normal range, where a defect would hide (a subnormal
// flushed to zero, an infinity that absorbs every later error) and the
// kernels would run at another speed: every element after every pass of
// every seed is zero or a normal number.
TEST(Drawing, KeepsEveryElementNormal) {
  for (int32_t kernel = 0; kernel < layout::kernelCount; ++kernel)
    for (int32_t seed = 0; seed < reference::seeds; ++seed)
      runSeed(chosenPath, kernel, seed, reference::passes,
              [&](int32_t pass, const real *x) {
                int32_t i = 0;
                while (i < words && (x[i] == 0 || std::isnormal(x[i])))
                  ++i;
                EXPECT_EQ(i, words) << layout::kernels[kernel].name << " seed "
                                    << seed << " after pass " << pass
                                    << ": element " << i << " is " << x[i];
                return i == words;
              });
}

} // namespace
