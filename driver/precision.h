// The element type of this build and what follows from it. This is the only
// place where the two programs differ.
#pragma once

#include "driver/builds.h"

#include <cstdint>

#if ZAVRIX_DOUBLE
using real = double;
inline constexpr const int32_t (&defaultWords)[layout::sizeCount] =
    builds::doubleWords;
inline constexpr const int32_t (&exactChecks)[layout::columnCount] =
    builds::doubleChecks;
inline constexpr const char *buildLabel = builds::doubleLabel;
#else
using real = float;
inline constexpr const int32_t (&defaultWords)[layout::sizeCount] =
    builds::singleWords;
inline constexpr const int32_t (&exactChecks)[layout::columnCount] =
    builds::singleChecks;
inline constexpr const char *buildLabel = builds::singleLabel;
#endif
