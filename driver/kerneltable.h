// One vector path of the kernels: driver/kernels.cpp compiled for one
// processor class, as a table of its functions and the shape of their
// blocks. A template over the element type, so that the screen, which holds
// the kernels of both element types, has two distinct table types.
#pragma once

#include <cstdint>

template <class T> struct KernelTable {
  const char *name; // its vector instructions: "AVX-512", "AVX2", "NEON", ...
  uint32_t needs;   // the features it runs with (driver/features.h); 0:
                    // wherever the program runs
  int32_t lanes;    // elements per vector
  int32_t triadBlock, triadplus2Block; // vectors per block
  // The kernels of driver/kernels.h, with their coefficients as an array in
  // the order of the arguments there.
  void (*triad)(int32_t n, T *x, const T (&k)[2]);
  void (*triadplus2)(int32_t n, T *x, const T (&k)[22]);
  // x[0..n-1] = v with vector stores (fillData without its first call's
  // page advice).
  void (*fill)(T *x, int32_t n, T v);
};
