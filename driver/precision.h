// The element type of this build and what follows from it. This is the only
// place where the two programs differ. The constants have internal linkage:
// the screen compiles the kernels with both element types into one program.
#pragma once

#include "driver/builds.h"

#include <cstdint>

#if ZAVRIX_DOUBLE
using real = double;
static constexpr const int32_t (&defaultWords)[layout::sizeCount] =
    builds::doubleWords;
static constexpr const int32_t (&exactChecks)[layout::columnCount] =
    builds::doubleChecks;
static constexpr const char *buildLabel = builds::doubleLabel;
#else
using real = float;
static constexpr const int32_t (&defaultWords)[layout::sizeCount] =
    builds::singleWords;
static constexpr const int32_t (&exactChecks)[layout::columnCount] =
    builds::singleChecks;
static constexpr const char *buildLabel = builds::singleLabel;
#endif
