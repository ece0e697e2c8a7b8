// The screen's vector paths: driver/kernels.cpp compiled for each processor
// class of this architecture in both precisions (screen/CMakeLists.txt
// writes the table), and which of them this processor runs.
#pragma once

#include "driver/kerneltable.h"

#include <cstdint>

// One path in both precisions; its name and needs are the binary32 table's.
struct ScreenPath {
  const KernelTable<float> &binary32;
  const KernelTable<double> &binary64;
};

// Widest first. Constant.
extern const ScreenPath screenPaths[];
extern const int32_t screenPathCount;

// The table of path in the precision T.
template <class T> const KernelTable<T> &tableOf(const ScreenPath &path) {
  if constexpr (sizeof(T) == sizeof(float))
    return path.binary32;
  else
    return path.binary64;
}

// The two precisions, by index, as the output names them.
inline constexpr const char *precisionNames[2] = {"binary32", "binary64"};
