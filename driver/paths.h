// The vector paths of the kernels: the kernels compiled once per processor
// class into one program, and the choice, once at start-up, of the path this
// processor runs. Everything outside driver/kernels.cpp is one build.
#pragma once

#include "driver/precision.h"

#include <cstdint>

// Features of a processor beyond those the whole program is built for, as
// cpuFeatures() reports them; a path needs some of them or none.
//
// x86-64-v4's AVX-512 (F, CD, BW, DQ and VL) with the operating system
// saving the 512-bit state; the rest of x86-64-v4 is x86-64-v3, which a
// program built for x86-64-v3 needs anyway.
inline constexpr uint32_t featureX86_64_v4 = 1;

// One path: the kernels of driver/kernels.cpp compiled for one processor
// class, and the shape of their blocks. Constant, defined by that file.
struct KernelPath {
  const char *name; // its vector instructions: "AVX-512", "AVX2", "NEON", ...
  uint32_t needs;   // the features it runs with; 0: wherever the program runs
  int32_t lanes;    // elements per vector
  int32_t triadBlock, triadplus2Block; // vectors per block
  // The kernels of driver/kernels.h, with their coefficients as an array in
  // the order of the arguments there.
  void (*triad)(int32_t n, real *x, const real (&k)[2]);
  void (*triadplus2)(int32_t n, real *x, const real (&k)[22]);
  // x[0..n-1] = v with vector stores (fillData without its first call's
  // page advice).
  void (*fill)(real *x, int32_t n, real v);
};

// The paths built into this program, widest first; the last needs nothing.
// On AArch64 there is one, NEON: a path for SVE would be one more, with the
// feature that getauxval(AT_HWCAP) reports.
extern const KernelPath *const kernelPaths[];
extern const int32_t kernelPathCount;

// The path the kernels of driver/kernels.h run: the choice for this
// processor, made before main. Set by static initialisation, read by every
// kernel call.
extern const KernelPath &chosenPath;

// The index of the first of paths[0..count-1] whose needs are all in
// features, or count - 1 when none is.
int32_t choosePath(uint32_t features, const KernelPath *const *paths,
                   int32_t count);

// This processor's features, with the operating system's support.
uint32_t cpuFeatures();

#if defined(__x86_64__)
// The features of an x86-64 processor from CPUID leaf 1's ECX, leaf 7
// (subleaf 0)'s EBX and XCR0 (0 where leaf 1 says the OS has not enabled
// XGETBV).
uint32_t x86Features(uint32_t leaf1Ecx, uint32_t leaf7Ebx, uint64_t xcr0);
#endif
