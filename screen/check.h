// The comparison of a CPU's results with their exact expected bits, and the
// record of a mismatch that a person can act on.
#pragma once

#include "screen/reference.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

// The first element of x[0..n-1] whose bits differ from expected, and how
// many do; first is -1 when none does. Allocates nothing.
struct Mismatch {
  int32_t first = -1;
  int32_t count = 0;
};
template <class T>
Mismatch compareBits(const T *x, const reference::Bits<T> *expected,
                     int32_t n) {
  Mismatch m;
  if (std::memcmp(x, expected, sizeof(T) * static_cast<size_t>(n)) == 0)
    return m;
  for (int32_t i = 0; i < n; ++i) {
    reference::Bits<T> bits;
    std::memcpy(&bits, &x[i], sizeof bits);
    if (bits != expected[i]) {
      if (m.first < 0)
        m.first = i;
      ++m.count;
    }
  }
  return m;
}

// When a failure was seen: with one CPU busy or all of them.
enum class Phase { alone, together };

// One failing round: the first mismatching element of its first failing
// checkpoint, written by the CPU's worker, read by the output after the
// worker has ended.
struct Failure {
  int32_t path = 0;      // index in screenPaths
  int32_t precision = 0; // 0 binary32, 1 binary64
  int32_t kernel = 0;    // index in layout::kernels
  int32_t seed = 0;
  int32_t pass = 0;       // the checkpoint's pass (reference::checkpoints)
  int32_t element = 0;    // in the 12800-byte data
  int32_t lane = 0;       // element modulo the path's lanes
  int32_t mismatched = 0; // elements differing at that checkpoint
  uint64_t expected = 0, actual = 0; // bit patterns
  Phase phase = Phase::alone;
  int64_t clockKhz = -1; // cpufreq's at the failure, -1 unknown
  timespec when{};       // CLOCK_REALTIME at the failure
  double sinceStart = 0; // seconds from the start of the CPU's phase
  int32_t repeats = 0;   // the round screened again this often
  int32_t repeatsFailed = 0;
  bool repeated = false; // the first failure of its combination: repeated
};

// The fields of a precision's format that bits of xorBits fall in, and where:
// "mantissa bit 12", "exponent bit 0", "sign bit", "mantissa bits 3-14",
// "exponent and mantissa bits 0-30" (positions in the whole word when they
// span fields).
std::string describeFlip(uint64_t xorBits, int32_t precision);

// The field names flipped, as a list: "sign", "exponent", "mantissa".
std::string flippedFields(uint64_t xorBits, int32_t precision);
