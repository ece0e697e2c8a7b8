// A vector of elements as wide as the target's vector registers, with the
// arithmetic the kernels need. GCC and Clang vector extensions: +, - and *
// work lane by lane, and a scalar operand is broadcast to every lane.
#pragma once

#include "driver/precision.h"

#include <cmath>
#include <cstring>

#if defined(__AVX512F__)
inline constexpr int vectorBytes = 64;
#elif defined(__AVX__)
inline constexpr int vectorBytes = 32;
#else
inline constexpr int vectorBytes = 16; // SSE2, NEON
#endif

inline constexpr int lanes = vectorBytes / static_cast<int>(sizeof(real));

typedef real vreal __attribute__((vector_size(vectorBytes)));

[[gnu::always_inline]] inline vreal load(const real *p) {
  vreal v;
  std::memcpy(&v, __builtin_assume_aligned(p, vectorBytes), sizeof v);
  return v;
}

[[gnu::always_inline]] inline void store(real *p, vreal v) {
  std::memcpy(__builtin_assume_aligned(p, vectorBytes), &v, sizeof v);
}

inline bool vectorAligned(const real *p) {
  return reinterpret_cast<uintptr_t>(p) % vectorBytes == 0;
}

// a * b + c with one rounding. Lane by lane the compiler emits one fused
// vector instruction where the target has it (vfmadd, fmla) and calls the
// correctly rounded library fma where it has not.
[[gnu::always_inline]] inline real fused(real a, real b, real c) {
  return std::fma(a, b, c);
}

[[gnu::always_inline]] inline vreal fused(vreal a, real b, vreal c) {
  vreal r;
#pragma GCC unroll lanes
  for (int i = 0; i < lanes; ++i)
    r[i] = std::fma(a[i], b, c[i]);
  return r;
}
