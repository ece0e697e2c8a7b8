#include "driver/matrix.h"

#include "driver/kernels.h"
#include "driver/layout.h"
#include "driver/output.h"
#include "platform/cpuidc.h"

#include <algorithm>
#include <cmath>

int32_t words[3];
int32_t repeats[3];
pthread_t tid[100];
pthread_attr_t *attrt = nullptr;
CreateThread createThread = pthread_create;

void assignTables() {
  std::copy(defaultWords, defaultWords + 3, words);
  std::copy(builds::defaultRepeats, builds::defaultRepeats + 3, repeats);
}

// Whether v truncates to a 32-bit signed integer: v in [-2^31, 2^31).
static bool fitsInt32(real v) {
  return v >= real(-2147483648.0) && v < real(2147483648.0);
}

int32_t rateMflops(int32_t ops, int32_t wordCount, int32_t repeatCount,
                   double seconds) {
  const real elapsed = static_cast<real>(seconds);
  if (!(elapsed > 0) || !std::isfinite(elapsed))
    return 0;
  const real rate =
      real(ops) * real(wordCount) * real(repeatCount) / real(1000000) / elapsed;
  if (fitsInt32(rate))
    return static_cast<int32_t>(rate);
  return rate > 0 ? INT32_MAX : 0;
}

int32_t checkValue(const real *x, int32_t n) {
  const real scaled = x[0] * real(100000);
  if (!fitsInt32(scaled))
    return 0;
  for (int32_t i = 1; i < n; ++i)
    if (!(x[i] == x[0]))
      return 0;
  return static_cast<int32_t>(scaled);
}

TestResult runTest(int32_t n, int32_t s) {
  xcalcs.xArray = x_cpu;
  xcalcs.threadWords = words[s] / n;
  runrepeats = repeats[s];
  prepareTest(x_cpu, words[s], fillValue, n);

  bool created[100] = {};
  start_time();
  for (int32_t i = 0; i < n; ++i)
    created[i] = createThread(&tid[i], attrt, runTests,
                              reinterpret_cast<void *>(intptr_t{i})) == 0;
  for (int32_t i = 0; i < n; ++i)
    if (created[i])
      pthread_join(tid[i], nullptr);
  end_time();

  // A slice that no worker processed still holds the fill value. When every
  // creation failed, all elements agree on it, so the check value alone
  // would not show the fault; and the rate would count work never done.
  if (!std::all_of(created, created + n, [](bool c) { return c; }))
    return {0, 0};
  return {rateMflops(opwd.load(std::memory_order_relaxed), words[s], repeats[s],
                     secs),
          checkValue(x_cpu, words[s])};
}

void runMatrix(int32_t results[24], FILE *console, FILE *file) {
  for (int32_t row = 0; row < 4; ++row) {
    const int32_t n = layout::threadCounts[row];
    emit(console, file, "%2dT ", n);
    for (part = 0; part < 2; ++part) {
      for (int32_t s = 0; s < 3; ++s) {
        const TestResult r = runTest(n, s);
        results[row * 6 + part * 3 + s] = r.check;
        emit(console, file, "%8d", r.rate);
        flushBoth(console, file);
      }
    }
    emit(console, file, "\n");
  }
}

void writeCheckTable(const int32_t results[24], FILE *console, FILE *file) {
  emit(console, file, "%s\n", layout::checkHeading);
  for (int32_t row = 0; row < 4; ++row) {
    emit(console, file, "%2dT ", layout::threadCounts[row]);
    for (int32_t column = 0; column < 6; ++column)
      emit(console, file, "%8d", results[row * 6 + column]);
    emit(console, file, "\n");
  }
}
