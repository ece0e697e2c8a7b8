#include "driver/paths.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

// The paths' tables, each defined by its own compilation of
// driver/kernels.cpp (CMakeLists.txt): the build's own processor, and where
// the build is for x86-64-v3 also x86-64-v4.
extern const KernelPath buildPath;
#if ZAVRIX_X86_64_V4_PATH
extern const KernelPath x86_64_v4Path;
#endif

const KernelPath *const kernelPaths[] = {
#if ZAVRIX_X86_64_V4_PATH
    &x86_64_v4Path,
#endif
    &buildPath};
const int32_t kernelPathCount = sizeof kernelPaths / sizeof kernelPaths[0];

int32_t choosePath(uint32_t features, const KernelPath *const *paths,
                   int32_t count) {
  int32_t i = 0;
  while (i < count - 1 && (paths[i]->needs & ~features) != 0)
    ++i;
  return i;
}

#if defined(__x86_64__)
namespace {
// CPUID leaf 1, ECX: the operating system has enabled XSAVE, and XGETBV
// reads XCR0.
constexpr uint32_t osxsave = 1u << 27;
} // namespace

uint32_t x86Features(uint32_t leaf1Ecx, uint32_t leaf7Ebx, uint64_t xcr0) {
  // Leaf 7, EBX: AVX512F (bit 16), AVX512DQ (17), AVX512CD (28), AVX512BW
  // (30), AVX512VL (31).
  constexpr uint32_t avx512 =
      1u << 16 | 1u << 17 | 1u << 28 | 1u << 30 | 1u << 31;
  // XCR0: the OS saves the SSE (bit 1) and AVX (2) state, the opmask
  // registers (5) and both parts of the 512-bit state (6, 7). Without them a
  // 512-bit instruction faults, whatever CPUID says.
  constexpr uint64_t state = 1u << 1 | 1u << 2 | 1u << 5 | 1u << 6 | 1u << 7;
  const bool v4 = (leaf1Ecx & osxsave) != 0 && (leaf7Ebx & avx512) == avx512 &&
                  (xcr0 & state) == state;
  return v4 ? featureX86_64_v4 : 0;
}
#endif

uint32_t cpuFeatures() {
#if defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0)
    return 0;
  const uint32_t leaf1Ecx = c;
  const uint32_t leaf7Ebx = __get_cpuid_count(7, 0, &a, &b, &c, &d) ? b : 0;
  uint64_t xcr0 = 0;
  if ((leaf1Ecx & osxsave) != 0) {
    uint32_t low = 0, high = 0;
    asm("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    xcr0 = uint64_t(high) << 32 | low;
  }
  return x86Features(leaf1Ecx, leaf7Ebx, xcr0);
#else
  return 0; // AArch64: the one path, NEON, needs nothing beyond armv8-a
#endif
}

const KernelPath &chosenPath =
    *kernelPaths[choosePath(cpuFeatures(), kernelPaths, kernelPathCount)];
