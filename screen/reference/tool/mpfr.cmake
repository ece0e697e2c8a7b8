# GNU MPFR for programs that run on the build machine: MPFR_FOUND, and where
# found MPFR_INCLUDE_DIR and MPFR_LIBRARIES. The static libraries where they
# are installed (Debian's libmpfr-dev and libgmp-dev have them): MPFR reads
# its thread-local exponent range at every operation, through a call in the
# shared library, which took a fifth of the reference tool's time.
find_path(MPFR_INCLUDE_DIR mpfr.h)
find_library(MPFR_LIBRARY NAMES libmpfr.a mpfr)
find_library(GMP_LIBRARY NAMES libgmp.a gmp)
if(MPFR_INCLUDE_DIR AND MPFR_LIBRARY AND GMP_LIBRARY)
  set(MPFR_FOUND TRUE)
  set(MPFR_LIBRARIES ${MPFR_LIBRARY} ${GMP_LIBRARY})
else()
  set(MPFR_FOUND FALSE)
endif()
