#include "screen/reference/tool/exact.h"

#include <cstring>
#include <mpfr.h>

namespace {

// T as MPFR holds it: its precision, and its exponent range in MPFR's terms,
// where a value is a fraction in [0.5, 1) times 2^exponent: the smallest
// subnormal is 2^(emin - 1), the largest finite value just below 2^emax,
// and normal numbers have an exponent of at least `normal`.
template <class T> struct Mpfr {
  static constexpr int mantissaBits = reference::Format<T>::mantissaBits;
  static constexpr auto bias =
      static_cast<mpfr_exp_t>(reference::Format<T>::bias);
  static constexpr mpfr_prec_t precision = mantissaBits + 1;
  static constexpr mpfr_exp_t emin = 2 - bias - mantissaBits;
  static constexpr mpfr_exp_t emax = bias + 1;
  static constexpr mpfr_exp_t normal = 2 - bias;
};

// This thread's MPFR exponent range set to T's while it lives, the range
// before it restored after.
template <class T> class ExponentRange {
public:
  ExponentRange() {
    mpfr_set_emin(Mpfr<T>::emin);
    mpfr_set_emax(Mpfr<T>::emax);
  }
  ~ExponentRange() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  ExponentRange(const ExponentRange &) = delete;
  ExponentRange &operator=(const ExponentRange &) = delete;

private:
  const mpfr_exp_t emin_ = mpfr_get_emin(), emax_ = mpfr_get_emax();
};

// An MPFR number of T's precision.
template <class T> struct Number {
  Number() { mpfr_init2(v, Mpfr<T>::precision); }
  ~Number() { mpfr_clear(v); }
  Number(const Number &) = delete;
  Number &operator=(const Number &) = delete;
  mpfr_t v;
};

// r = v and the bits of r, both exact for a value of T.
void set(mpfr_ptr r, float v) { mpfr_set_flt(r, v, MPFR_RNDN); }
void set(mpfr_ptr r, double v) { mpfr_set_d(r, v, MPFR_RNDN); }
template <class T> reference::Bits<T> bits(mpfr_srcptr r) {
  T v;
  if constexpr (sizeof(T) == 4)
    v = mpfr_get_flt(r, MPFR_RNDN);
  else
    v = mpfr_get_d(r, MPFR_RNDN);
  reference::Bits<T> b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Completes the rounding of r, the result of an operation that returned
// ternary: rounded again to the fewer bits a subnormal of T holds, where it
// is one. Clears inRange unless r is zero or a normal number.
template <class T> void hold(mpfr_ptr r, int ternary, bool &inRange) {
  mpfr_subnormalize(r, ternary, MPFR_RNDN);
  inRange = inRange && (mpfr_regular_p(r) ? mpfr_get_exp(r) >= Mpfr<T>::normal
                                          : mpfr_zero_p(r));
}

} // namespace

namespace exact {

template <class T>
bool run(int32_t kernel, const T (&k)[22], const T *start, int32_t n,
         const int32_t *checkpoints, int32_t count, reference::Bits<T> *out) {
  const ExponentRange<T> range;
  // triad is the first term of triadplus2's 11 (driver/kernels.cpp).
  const int terms = kernel == 0 ? 1 : 11;
  Number<T> coeffs[22];
  for (int c = 0; c < 2 * terms; ++c)
    set(coeffs[c].v, k[c]);
  Number<T> x, s, t;
  bool inRange = true;
  for (int32_t i = 0; i < n; ++i) {
    set(x.v, start[i]);
    for (int32_t pass = 1, c = 0; c < count; ++pass) {
      // (x + k[0]) * k[1], then t -/+ (x + k[p]) * k[p + 1] alternately, each
      // product after the first fused with the running total t.
      for (int p = 0; p < 2 * terms; p += 2) {
        hold<T>(s.v, mpfr_add(s.v, x.v, coeffs[p].v, MPFR_RNDN), inRange);
        if (p == 0) {
          hold<T>(t.v, mpfr_mul(t.v, s.v, coeffs[1].v, MPFR_RNDN), inRange);
        } else {
          if (p % 4 == 2)
            mpfr_neg(s.v, s.v, MPFR_RNDN);
          hold<T>(t.v, mpfr_fma(t.v, s.v, coeffs[p + 1].v, t.v, MPFR_RNDN),
                  inRange);
        }
      }
      mpfr_swap(x.v, t.v);
      if (pass == checkpoints[c])
        out[static_cast<int64_t>(c++) * n + i] = bits<T>(x.v);
    }
  }
  return inRange;
}

template bool run<float>(int32_t, const float (&)[22], const float *, int32_t,
                         const int32_t *, int32_t, uint32_t *);
template bool run<double>(int32_t, const double (&)[22], const double *,
                          int32_t, const int32_t *, int32_t, uint64_t *);

} // namespace exact
