// The layout of a report: the fixed lines that both programs write and that
// tools reading results files expect, the shape of its tables, and what each
// column measures. Read by the driver, bench/, zavrix-report and, through
// the constants.txt that driver/constants.cpp prints into the build tree,
// the test scripts (tests/e2e.py, tests/deb.sh).
#pragma once

#include <cstdint>
#include <iterator>

namespace layout {

// The kernels, in column order, and their floating-point operations per
// element.
struct Kernel {
  const char *name;
  int32_t opsPerWord;
};
inline constexpr Kernel kernels[2] = {{"triad", 2}, {"triadplus2", 32}};

// The data sizes, in column order within a kernel, as the headings name them.
inline constexpr const char *sizeNames[3] = {"12.8", "128", "12800"};

// The thread counts, one row each.
inline constexpr int32_t threadCounts[4] = {1, 2, 4, 8};

// How many of each: a table has a row per thread count and a column per
// kernel and size, kernels outermost; a test is a cell of it.
inline constexpr int32_t kernelCount = std::size(kernels);
inline constexpr int32_t sizeCount = std::size(sizeNames);
inline constexpr int32_t columnCount = kernelCount * sizeCount;
inline constexpr int32_t rowCount = std::size(threadCounts);
inline constexpr int32_t testCount = rowCount * columnCount;

// The most workers a test starts.
inline constexpr int32_t maxThreads = [] {
  int32_t most = 0;
  for (const int32_t n : threadCounts)
    most = n > most ? n : most;
  return most;
}();

// A row of a table: the row label, printf's form of its thread count, then
// each value right-aligned in valueWidth characters (printf's "%*d").
inline constexpr char rowLabel[] = "%2dT ";
inline constexpr int valueWidth = 8;

// The unit of a kernel's operations per element, after the count in the
// headings and messages ("2 Ops/Word").
inline constexpr char opsUnit[] = "Ops/Word";

// Fixed lines, without their line feeds. The title is titleStart, the build
// label, a space and the date stamp; the end-of-test line is endStart and the
// date stamp; the note line is noteStart and the typed line.
inline constexpr char consoleBanner[] =
    " ##########################################";
inline constexpr char fileBanner[] =
    " #####################################################";
inline constexpr char cpuinfoHeading[] = "From File /proc/cpuinfo";
inline constexpr char versionHeading[] = "From File /proc/version";
inline constexpr char titleStart[] = " ZAVRIX ";
inline constexpr char threadsHeading[] =
    "    FPU Add & Multiply using 1, 2, 4 and 8 Threads";
inline constexpr char opsHeading[] =
    "        2 Ops/Word              32 Ops/Word";
inline constexpr char sizeHeading[] =
    " KB     12.8     128   12800    12.8     128   12800";
inline constexpr char unitHeading[] = " MFLOPS";
inline constexpr char checkHeading[] = " Results x 100000, 0 indicates ERRORS";
inline constexpr char endStart[] = "         End of test ";
inline constexpr char systemHeading[] = "SYSTEM INFORMATION";
inline constexpr char prompt[] =
    "Type additional information to include in ZAVRIX.txt - Press Enter";
inline constexpr char noteStart[] = "Additional information - ";

} // namespace layout
