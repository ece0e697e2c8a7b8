// The two builds of the benchmark side by side: what each program calls itself
// and the results an exact run must give. Read by the driver (through
// precision.h), by tools that read results files, which see both builds, and
// by the test scripts through constants.txt (driver/constants.cpp).
#pragma once

#include "driver/layout.h"

#include <cstdint>

namespace builds {

// The build label in each report block's title.
inline constexpr const char singleLabel[] = "armv8 64Bit gcc 7";
inline constexpr const char doubleLabel[] = "armv8 64Bit gcc7 DP";

// Elements per test at 12.8, 128 and 12800 KB, and kernel passes per test.
inline constexpr int32_t singleWords[layout::sizeCount] = {3200, 32000,
                                                           3200000};
inline constexpr int32_t doubleWords[layout::sizeCount] = {1600, 16000,
                                                           1600000};
inline constexpr int32_t defaultRepeats[layout::sizeCount] = {10000, 1000, 10};

// Check values of an exact run, in report column order (2 Ops/Word at the
// three sizes, then 32 Ops/Word). Every row of the table must show them.
inline constexpr int32_t singleChecks[layout::columnCount] = {
    76406, 97075, 99969, 66015, 95363, 99951};
inline constexpr int32_t doubleChecks[layout::columnCount] = {
    76384, 97072, 99969, 66065, 95370, 99951};

// Bit patterns of element 0 behind those check values.
inline constexpr uint32_t singleBits[layout::columnCount] = {
    0x3f4399a0, 0x3f788347, 0x3f7fec48, 0x3f290036, 0x3f74219b, 0x3f7fe069};
inline constexpr uint64_t doubleBits[layout::columnCount] = {
    0x3fe871738ea56e2cULL, 0x3fef1032211374afULL, 0x3feffd88ad55512eULL,
    0x3fe5241143f72fc1ULL, 0x3fee84ba559a2d93ULL, 0x3feffc0ef31f690dULL};

} // namespace builds
