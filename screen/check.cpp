/*
 * Puts into words which bits of a binary32 or binary64 pattern differ, given the XOR of the
 * expected and actual bits. Both entry points walk one row of the field table, picked by precision
 * (which must be 0 or 1), so fields come in the order sign, exponent, mantissa.
 */
#include "screen/check.h"

namespace {

struct Field {
  const char *name;
  int low, bits; // position of its lowest bit in the word, and its width
};

// sign, exponent, mantissa of binary32 and binary64.
constexpr Field fields[2][3] = {
    {{"sign", 31, 1}, {"exponent", 23, 8}, {"mantissa", 0, 23}},
    {{"sign", 63, 1}, {"exponent", 52, 11}, {"mantissa", 0, 52}},
};

bool inField(uint64_t xorBits, const Field &f) {
  // For the binary32 exponent this is 0xff << 23, or 0x7f800000. A width of 64 is handled apart
  // because shifting a 64-bit value by 64 is undefined.
  const uint64_t mask =
      (f.bits == 64 ? ~uint64_t{0} : ((uint64_t{1} << f.bits) - 1)) << f.low;
  return (xorBits & mask) != 0;
}

// The builtins are undefined for zero, so describeFlip returns before it gets here with no bit
// set.
int lowestBit(uint64_t v) { return __builtin_ctzll(v); }
int highestBit(uint64_t v) { return 63 - __builtin_clzll(v); }

} // namespace

std::string flippedFields(uint64_t xorBits, int32_t precision) {
  std::string names;
  for (const Field &f : fields[precision])
    if (inField(xorBits, f))
      names += (names.empty() ? "" : ",") + std::string(f.name);
  return names;
}

std::string describeFlip(uint64_t xorBits, int32_t precision) {
  if (xorBits == 0)
    return "no bit";
  std::string names;
  int count = 0;
  const Field *only = nullptr;
  for (const Field &f : fields[precision])
    if (inField(xorBits, f)) {
      names += (count == 0 ? "" : " and ") + std::string(f.name);
      ++count;
      only = &f;
    }
  const int low = lowestBit(xorBits), high = highestBit(xorBits);
  // Positions within the field when one field holds every flipped bit.
  const int base = count == 1 ? only->low : 0;
  if (count == 1 && only->bits == 1)
    return names + " bit";
  if (low == high)
    return names + " bit " + std::to_string(low - base);
  // The range runs from the lowest to the highest flipped bit; those between need not have
  // flipped. Binary32 bits 22 and 31 give "sign and mantissa bits 22-31".
  return names + " bits " + std::to_string(low - base) + "-" +
         std::to_string(high - base);
}
