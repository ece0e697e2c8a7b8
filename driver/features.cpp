#include "driver/features.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#if defined(__x86_64__)
namespace {
// CPUID leaf 1, ECX: the operating system has enabled XSAVE, and XGETBV
// reads XCR0.
constexpr uint32_t osxsave = 1u << 27;
} // namespace

uint32_t x86Features(uint32_t leaf1Ecx, uint32_t leaf7Ebx, uint64_t xcr0) {
  if ((leaf1Ecx & osxsave) == 0)
    return 0;
  // Leaf 1, ECX: FMA (bit 12), MOVBE (22), AVX (28), F16C (29); leaf 7, EBX:
  // BMI1 (3), AVX2 (5), BMI2 (8). XCR0: the OS saves the SSE (bit 1) and
  // AVX (2) state.
  constexpr uint32_t v3Ecx = 1u << 12 | 1u << 22 | 1u << 28 | 1u << 29;
  constexpr uint32_t v3Ebx = 1u << 3 | 1u << 5 | 1u << 8;
  constexpr uint64_t v3State = 1u << 1 | 1u << 2;
  if ((leaf1Ecx & v3Ecx) != v3Ecx || (leaf7Ebx & v3Ebx) != v3Ebx ||
      (xcr0 & v3State) != v3State)
    return 0;
  // Leaf 7, EBX: AVX512F (bit 16), AVX512DQ (17), AVX512CD (28), AVX512BW
  // (30), AVX512VL (31). XCR0: the opmask registers (5) and both parts of
  // the 512-bit state (6, 7). Without them a 512-bit instruction faults,
  // whatever CPUID says.
  constexpr uint32_t avx512 =
      1u << 16 | 1u << 17 | 1u << 28 | 1u << 30 | 1u << 31;
  constexpr uint64_t v4State = 1u << 5 | 1u << 6 | 1u << 7;
  const bool v4 = (leaf7Ebx & avx512) == avx512 && (xcr0 & v4State) == v4State;
  return featureX86_64_v3 | (v4 ? featureX86_64_v4 : 0);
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
  return 0; // AArch64: NEON needs nothing beyond armv8-a
#endif
}
