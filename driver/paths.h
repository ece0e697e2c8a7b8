// The vector paths of the kernels: the kernels compiled once per processor
// class into one program, and the choice, once at start-up, of the path this
// processor runs. Everything outside driver/kernels.cpp is one build.
#pragma once

#include "driver/features.h"
#include "driver/kerneltable.h"
#include "driver/precision.h"

#include <cstdint>

// One path of this program's element type. Constant, defined by its
// compilation of driver/kernels.cpp.
using KernelPath = KernelTable<real>;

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
