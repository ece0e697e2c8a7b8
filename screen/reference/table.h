// The layout of the table of exact results, which the reference tool
// (tool/tool.cpp) writes at build time and table.cpp links into the screen:
// one file per precision, each the Bits<T> of its entries in this order,
// every value little-endian, whatever the byte order of the machine that
// wrote it.
#pragma once

#include "driver/layout.h"
#include "screen/reference.h"

#include <cstdint>

namespace reference {

// Elements of one precision's file: for each kernel, seed and checkpoint, in
// that order, the words<T> elements of reference::expected<T>.
template <class T>
inline constexpr int64_t tableWords =
    int64_t{layout::kernelCount} * seeds *checkpointCount *words<T>;

// The first element of expected<T>(kernel, seed, checkpoint) in its file.
template <class T>
constexpr int64_t tableOffset(int32_t kernel, int32_t seed,
                              int32_t checkpoint) {
  return ((int64_t{kernel} * seeds + seed) * checkpointCount + checkpoint) *
         words<T>;
}

} // namespace reference
