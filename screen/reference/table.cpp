// reference::expected: the table of exact results, the reference tool's two
// files linked in whole as read-only data of the program.
#include "screen/reference/table.h"
#include "screen/reference.h"

#include <cstdint>

// The files are little-endian (table.h) and read in place.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the reference table is little-endian: a big-endian target "
              "would read it byte-swapped");

// ZAVRIX_REFERENCE_SINGLE and ZAVRIX_REFERENCE_DOUBLE are the paths of the
// files, given by the build.
asm(".pushsection .rodata\n"
    ".balign 64\n"
    ".globl zavrix_reference_single\n"
    ".hidden zavrix_reference_single\n"
    ".type zavrix_reference_single, %object\n"
    "zavrix_reference_single:\n"
    ".incbin \"" ZAVRIX_REFERENCE_SINGLE "\"\n"
    ".size zavrix_reference_single, . - zavrix_reference_single\n"
    ".balign 64\n"
    ".globl zavrix_reference_double\n"
    ".hidden zavrix_reference_double\n"
    ".type zavrix_reference_double, %object\n"
    "zavrix_reference_double:\n"
    ".incbin \"" ZAVRIX_REFERENCE_DOUBLE "\"\n"
    ".size zavrix_reference_double, . - zavrix_reference_double\n"
    ".popsection\n");

extern "C" {
[[gnu::visibility("hidden")]] extern const uint32_t zavrix_reference_single[];
[[gnu::visibility("hidden")]] extern const uint64_t zavrix_reference_double[];
}

namespace {

// The entry of kernel, seed and checkpoint in table, or null when one of
// them is out of range.
template <class T>
const reference::Bits<T> *entry(const reference::Bits<T> *table, int32_t kernel,
                                int32_t seed, int32_t checkpoint) {
  if (kernel < 0 || kernel >= layout::kernelCount || seed < 0 ||
      seed >= reference::seeds || checkpoint < 0 ||
      checkpoint >= reference::checkpointCount)
    return nullptr;
  return table + reference::tableOffset<T>(kernel, seed, checkpoint);
}

} // namespace

namespace reference {

template <>
const uint32_t *expected<float>(int32_t kernel, int32_t seed,
                                int32_t checkpoint) {
  return entry<float>(zavrix_reference_single, kernel, seed, checkpoint);
}

template <>
const uint64_t *expected<double>(int32_t kernel, int32_t seed,
                                 int32_t checkpoint) {
  return entry<double>(zavrix_reference_double, kernel, seed, checkpoint);
}

} // namespace reference
