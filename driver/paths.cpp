#include "driver/paths.h"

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

const KernelPath &chosenPath =
    *kernelPaths[choosePath(cpuFeatures(), kernelPaths, kernelPathCount)];
