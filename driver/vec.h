// A vector of elements as wide as the target's vector registers, the
// arithmetic the kernels need, and how many vectors the kernels process side
// by side on this target. GCC and Clang vector extensions: +, - and * work
// lane by lane. For driver/kernels.cpp alone, which is compiled once per
// vector path: everything here has internal linkage (the unnamed namespace),
// so the paths' copies stay apart.
#pragma once

#include "driver/precision.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__FMA__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace {

// The register width, and the path's name (driver/kerneltable.h). Where
// ZAVRIX_SCALAR is defined (the screen's scalar path), a "vector" is one
// element, and a fused operation one scalar fma instruction where the target
// has one.
#if defined(ZAVRIX_SCALAR)
inline constexpr int vectorBytes = sizeof(real);
inline constexpr char pathName[] = "scalar";
#elif defined(__AVX512F__)
inline constexpr int vectorBytes = 64;
inline constexpr char pathName[] = "AVX-512";
#elif defined(__AVX2__)
inline constexpr int vectorBytes = 32;
inline constexpr char pathName[] = "AVX2";
#elif defined(__AVX__)
inline constexpr int vectorBytes = 32;
inline constexpr char pathName[] = "AVX";
#elif defined(__aarch64__)
inline constexpr int vectorBytes = 16;
inline constexpr char pathName[] = "NEON";
#else
inline constexpr int vectorBytes = 16;
inline constexpr char pathName[] = "SSE2";
#endif

inline constexpr int lanes = vectorBytes / static_cast<int>(sizeof(real));

#if defined(ZAVRIX_SCALAR)
using vreal = real;
#else
typedef real vreal __attribute__((vector_size(vectorBytes)));
#endif

// Elements in a V: 1 for real, lanes for vreal.
template <class V>
inline constexpr int width = static_cast<int>(sizeof(V) / sizeof(real));

// Blocks of the kernels: vectors per block, and how many of a block's inputs
// are kept in registers (the others are read again from memory, the first
// level cache, at every use). A term of a block is an addition and a product
// or fused operation on each of its vectors, with two coefficients that are
// read once per term and shared by all of them.
//
// triadplus2's chain of 11 dependent operations per element is about 46
// cycles long on a core with a 4-cycle fma. Where two fma pipes and two
// addition pipes do a vector in 5.5 cycles (Zen 3 to 5), more than 8 vectors
// must be in flight; where two pipes do both (Neoverse, Skylake-SP), 4-5.
// - AVX-512 (32 registers): blocks of 10, every input and running total in
//   registers. 10 chains give the two fma pipes 1.25 times the work their
//   latency needs, 8 none to spare; GCC 12 keeps blocks of 8 and 10 without
//   a register copy (12: 2 copies, 14: 7). Chosen by that count and
//   bench/mca.sh; on a Zen 5 it runs at 0.81-0.90 of the pipes' ceiling
//   (bench/README.md, other shapes not measured there).
// - AArch64 (32 registers): blocks of 8, all in registers (triadplus2Block).
// - 16 registers (AVX2, SSE2): room for 10 running totals, 2 inputs, the two
//   coefficients of a term and the sum being formed; the other 8 inputs are
//   read at each term, which costs loads (2 per cycle on AVX2 cores) instead
//   of spilled totals.
// - The screen's scalar path: the blocks of its registers' count above,
//   one element per "vector" (on AArch64 in C++, not triadplus2Block).
// Blocks of 10 and 8 vectors divide every slice of the programs' tests but
// the 25 vectors of AVX-512's 8 threads at 12.8 KB.
// triad is bound by stores; 4 vectors per block keep its loop short.
#if defined(__AVX512F__) && !defined(ZAVRIX_SCALAR)
inline constexpr int triadplus2Interleave = 10, triadplus2Kept = 10;
#elif defined(__aarch64__)
inline constexpr int triadplus2Interleave = 8, triadplus2Kept = 8;
#else
inline constexpr int triadplus2Interleave = 10, triadplus2Kept = 2;
#endif
inline constexpr int triadInterleave = 4;

template <class V> [[gnu::always_inline]] inline V load(const real *p) {
  V v;
  std::memcpy(&v, __builtin_assume_aligned(p, alignof(V)), sizeof v);
  return v;
}

template <class V> [[gnu::always_inline]] inline void store(real *p, V v) {
  std::memcpy(__builtin_assume_aligned(p, alignof(V)), &v, sizeof v);
}

inline bool vectorAligned(const real *p) {
  return reinterpret_cast<std::uintptr_t>(p) % vectorBytes == 0;
}

// s in every lane, as one vector constructed whole: GCC and Clang build it
// with one broadcast instruction (vbroadcastss, vbroadcastsd, dup, ld1r).
// Written lane by lane, GCC 12 built a zmm vector of it from 16 masked
// vbroadcastss, each with its own mask in a kmovw (8 in binary64), and a
// ymm one from 7 vinsertps and a vinsertf128.
template <int... lane>
[[gnu::always_inline]] inline vreal
everyLane(real s, std::integer_sequence<int, lane...>) {
  return vreal{(static_cast<void>(lane), s)...};
}
[[gnu::always_inline]] inline vreal broadcast(real s) {
  return everyLane(s, std::make_integer_sequence<int, lanes>());
}

// a * b + c with one rounding.
[[gnu::always_inline]] inline real fused(real a, real b, real c) {
  return std::fma(a, b, c);
}

#if !defined(ZAVRIX_SCALAR)
// The same lane by lane, in one fused vector instruction where the target has
// one. It is named outright: GCC 12, left to vectorise a loop of std::fma
// over the lanes, judges it unprofitable when tuning for some FMA processors
// (znver1, bdver4, the AVX-512 server cores) and emits one scalar fma per
// lane, several times slower. Elsewhere the loop calls the correctly rounded
// library fma for each lane.
#if defined(__AVX512F__)
[[gnu::always_inline]] inline __m512 fusedLanes(__m512 a, __m512 b, __m512 c) {
  return _mm512_fmadd_ps(a, b, c);
}
[[gnu::always_inline]] inline __m512d fusedLanes(__m512d a, __m512d b,
                                                 __m512d c) {
  return _mm512_fmadd_pd(a, b, c);
}
#elif defined(__FMA__)
[[gnu::always_inline]] inline __m256 fusedLanes(__m256 a, __m256 b, __m256 c) {
  return _mm256_fmadd_ps(a, b, c);
}
[[gnu::always_inline]] inline __m256d fusedLanes(__m256d a, __m256d b,
                                                 __m256d c) {
  return _mm256_fmadd_pd(a, b, c);
}
#elif defined(__aarch64__)
[[gnu::always_inline]] inline float32x4_t
fusedLanes(float32x4_t a, float32x4_t b, float32x4_t c) {
  return vfmaq_f32(c, a, b);
}
[[gnu::always_inline]] inline float64x2_t
fusedLanes(float64x2_t a, float64x2_t b, float64x2_t c) {
  return vfmaq_f64(c, a, b);
}
#else
[[gnu::always_inline]] inline vreal fusedLanes(vreal a, vreal b, vreal c) {
  vreal r;
#pragma GCC unroll 16
  for (int i = 0; i < lanes; ++i)
    r[i] = std::fma(a[i], b[i], c[i]);
  return r;
}
#endif

[[gnu::always_inline]] inline vreal fused(vreal a, vreal b, vreal c) {
  return fusedLanes(a, b, c);
}
#endif

#if defined(__aarch64__) && !defined(ZAVRIX_SCALAR)
// triadplus2 on a block of 8 vectors on AArch64, as one statement: for each
// of the 11 terms, its two coefficients k[2p], k[2p+1] are loaded into v30
// and v31, the sums x[j] + k[2p] go to v22-v29, and t[j] becomes their
// product with k[2p+1] (the first term, fmul) or t[j] plus or minus that
// product, fused (fmla, fmls): the very operations of the C++ form, in its
// order. Left to schedule and allocate the 32 registers itself, GCC 12
// moved running totals from register to register in every block shape
// tried (19 "mov vN.16b" in the block of 8, not arithmetic, on cores that
// do not eliminate them); here the block is its 22 floating-point
// operations per vector and nothing else.
#define ZAVRIX_ADD(s, x, L) "fadd v" #s "." L ", %" #x "." L ", v30." L "\n\t"
#define ZAVRIX_OP(OP, t, s, L) OP " %" #t "." L ", v" #s "." L ", v31." L "\n\t"
#define ZAVRIX_TERM(OP, offset, L)                                             \
  "ldp q30, q31, [%16, #" #offset "]\n\t" ZAVRIX_ADD(22, 8, L)                 \
      ZAVRIX_ADD(23, 9, L) ZAVRIX_ADD(24, 10, L) ZAVRIX_ADD(25, 11, L)         \
          ZAVRIX_ADD(26, 12, L) ZAVRIX_ADD(27, 13, L) ZAVRIX_ADD(28, 14, L)    \
              ZAVRIX_ADD(29, 15, L) ZAVRIX_OP(OP, 0, 22, L)                    \
                  ZAVRIX_OP(OP, 1, 23, L) ZAVRIX_OP(OP, 2, 24, L)              \
                      ZAVRIX_OP(OP, 3, 25, L) ZAVRIX_OP(OP, 4, 26, L)          \
                          ZAVRIX_OP(OP, 5, 27, L) ZAVRIX_OP(OP, 6, 28, L)      \
                              ZAVRIX_OP(OP, 7, 29, L)
#define ZAVRIX_BLOCK(L)                                                        \
  asm(ZAVRIX_TERM("fmul", 0, L) ZAVRIX_TERM("fmls", 32, L)                     \
          ZAVRIX_TERM("fmla", 64, L) ZAVRIX_TERM("fmls", 96, L)                \
              ZAVRIX_TERM("fmla", 128, L) ZAVRIX_TERM("fmls", 160, L)          \
                  ZAVRIX_TERM("fmla", 192, L) ZAVRIX_TERM("fmls", 224, L)      \
                      ZAVRIX_TERM("fmla", 256, L) ZAVRIX_TERM("fmls", 288, L)  \
                          ZAVRIX_TERM("fmla", 320, L)                          \
      : "=&w"(t[0]), "=&w"(t[1]), "=&w"(t[2]), "=&w"(t[3]), "=&w"(t[4]),       \
        "=&w"(t[5]), "=&w"(t[6]), "=&w"(t[7])                                  \
      : "w"(x[0]), "w"(x[1]), "w"(x[2]), "w"(x[3]), "w"(x[4]), "w"(x[5]),      \
        "w"(x[6]), "w"(x[7]), "r"(&k), "m"(k)                                  \
      : "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31")

inline constexpr bool blockInAsm = true;
[[gnu::always_inline]] inline void
triadplus2Block(vreal (&t)[8], const vreal (&x)[8], const vreal *coeffs) {
  const auto &k = *reinterpret_cast<const vreal(*)[22]>(coeffs);
  if constexpr (lanes == 4)
    ZAVRIX_BLOCK("4s");
  else
    ZAVRIX_BLOCK("2d");
}
#undef ZAVRIX_BLOCK
#undef ZAVRIX_TERM
#undef ZAVRIX_OP
#undef ZAVRIX_ADD
#else
inline constexpr bool blockInAsm = false;
#endif

// p, but the compiler no longer knows what it points to: a load through the
// result is issued where it stands, not merged with an earlier load of the
// same element nor hoisted out of the loop. This is how a block reads its
// coefficients once per term and its spare inputs at every use, instead of
// the compiler holding more values than there are registers and spilling
// the running totals.
template <class T> [[gnu::always_inline]] inline T *fresh(T *p) {
  asm volatile("" : "+r"(p));
  return p;
}

} // namespace
