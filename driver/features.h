// The processor features the kernels' paths need beyond what the whole
// program is built for, as the processor and the operating system report
// them. The same for both programs and the screen.
#pragma once

#include <cstdint>

// x86-64-v3's vector instructions: AVX, AVX2 and FMA (with F16C, MOVBE, BMI1
// and BMI2, which a compiler for x86-64-v3 may use in any code; LZCNT, in
// another CPUID leaf, comes with all of them), the operating system saving
// the 256-bit state.
inline constexpr uint32_t featureX86_64_v3 = 2;

// x86-64-v4's AVX-512 (F, CD, BW, DQ and VL) with the operating system
// saving the 512-bit state, on a processor with x86-64-v3.
inline constexpr uint32_t featureX86_64_v4 = 1;

// This processor's features, with the operating system's support.
uint32_t cpuFeatures();

#if defined(__x86_64__)
// The features of an x86-64 processor from CPUID leaf 1's ECX, leaf 7
// (subleaf 0)'s EBX and XCR0 (0 where leaf 1 says the OS has not enabled
// XGETBV).
uint32_t x86Features(uint32_t leaf1Ecx, uint32_t leaf7Ebx, uint64_t xcr0);
#endif
