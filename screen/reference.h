// The screen's inputs and their exact results. For each seed: a coefficient
// set and a start value for every element, drawn from the seed by integer
// arithmetic alone, so that the screen and the build-time reference tool
// draw the same values without the floating-point unit under test; and the
// bits every element must hold after `passes` passes of each kernel,
// computed at build time with GNU MPFR and linked into the screen.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace reference {

// How many input sets the references hold, and the passes of a kernel over
// one set after which its elements are compared: after the first (a defect
// seen there shows as the very bits it changed) and after the last.
inline constexpr int32_t seeds = 16;
inline constexpr int32_t passes = 100;
inline constexpr int32_t checkpoints[] = {1, passes};
inline constexpr int32_t checkpointCount = 2;

// Elements of one precision's data: 12800 bytes, the size of the programs'
// smallest test, in the first-level cache of every core.
template <class T>
inline constexpr int32_t words = static_cast<int32_t>(12800 / sizeof(T));

// The bit pattern of a T.
template <class T>
using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;

// IEEE 754 fields of a T.
template <class T> struct Format {
  static constexpr int mantissaBits = sizeof(T) == 4 ? 23 : 52;
  static constexpr Bits<T> bias = sizeof(T) == 4 ? 127 : 1023;
};

// splitmix64: the next value of the stream that state stands for.
inline uint64_t next(uint64_t &state) {
  uint64_t z = state += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

template <class T> T fromBits(Bits<T> bits) {
  T v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// 2^exponent * (1 + mantissa / 2^mantissaBits), negated when `negative`.
template <class T>
T value(int exponent, Bits<T> mantissa, bool negative = false) {
  const Bits<T> field = static_cast<Bits<T>>(Format<T>::bias + exponent);
  const Bits<T> sign =
      static_cast<Bits<T>>(Bits<T>{negative} << (8 * sizeof(T) - 1));
  return fromBits<T>(sign | field << Format<T>::mantissaBits | mantissa);
}

// Random mantissa bits: the low `bits` of a draw.
template <class T> Bits<T> low(uint64_t draw, int bits) {
  return static_cast<Bits<T>>(draw & ((uint64_t{1} << bits) - 1));
}

// The coefficients of seed, in the kernels' argument order: the even ones
// added, in [2^-17, 2^-15); the odd ones multiplied, within 2^-14 of 1 on
// either side, as the programs' own are. triad takes k[0] and k[1]. The
// multipliers' sum stays within 11 * 2^-14 of 1, so that 100 passes move an
// element by less than 8 %.
template <class T> void coefficients(int32_t seed, T (&k)[22]) {
  constexpr int m = Format<T>::mantissaBits;
  uint64_t state = 0x5a7e1c0ef1c1e07ULL ^ static_cast<uint64_t>(seed);
  for (int i = 0; i < 22; ++i) {
    const uint64_t draw = next(state);
    if (i % 2 == 0)
      k[i] = value<T>(-17 + static_cast<int>(draw >> 63), low<T>(draw, m));
    else if ((draw >> 63) != 0) // 1 + up to 2^-14
      k[i] = value<T>(0, low<T>(draw, m - 14));
    else // 1 - up to 2^-14
      k[i] = value<T>(-1, static_cast<Bits<T>>(((Bits<T>{1} << m) - 1) -
                                               low<T>(draw, m - 13)));
  }
}

// The start values of seed, one per element of x[0..words<T>-1]: either
// sign, a binary exponent in [-32, 32) and every mantissa bit drawn, so that
// the first pass's additions meet every alignment of an element against a
// coefficient, from the element lost in the sum to the coefficient lost in
// it, and the results of both kernels reach many exponents. A pass scales an
// element by less than 0.07 % and adds less than 2^-12 to it, so that no
// result of 100 passes comes near the subnormal or the overflow range.
template <class T> void startValues(int32_t seed, T *x) {
  constexpr int m = Format<T>::mantissaBits;
  uint64_t state = 0x9d1e57a7e5ULL ^ (static_cast<uint64_t>(seed) << 32);
  for (int32_t i = 0; i < words<T>; ++i) {
    const uint64_t draw = next(state);
    const int exponent = static_cast<int>((draw >> 57) & 63) - 32;
    x[i] = value<T>(exponent, low<T>(draw, m), ((draw >> 56) & 1) != 0);
  }
}

// The bits of each element x[0..words<T>-1] after checkpoints[checkpoint]
// passes of the kernel `kernel` (its index in layout::kernels) over
// startValues(seed) with coefficients(seed): the reference tool's table,
// linked into the screen. Null when kernel, seed or checkpoint is out of
// range.
template <class T>
const Bits<T> *expected(int32_t kernel, int32_t seed, int32_t checkpoint);
template <>
const uint32_t *expected<float>(int32_t kernel, int32_t seed,
                                int32_t checkpoint);
template <>
const uint64_t *expected<double>(int32_t kernel, int32_t seed,
                                 int32_t checkpoint);

} // namespace reference
