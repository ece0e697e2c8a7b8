#include "driver/matrix.h"

#include "driver/kernels.h"
#include "driver/layout.h"
#include "driver/output.h"
#include "platform/cpuidc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
  int startError = 0;
  start_time();
  for (int32_t i = 0; i < n; ++i) {
    const int error = createThread(&tid[i], attrt, runTests,
                                   reinterpret_cast<void *>(intptr_t{i}));
    created[i] = error == 0;
    if (startError == 0)
      startError = error;
  }
  for (int32_t i = 0; i < n; ++i)
    if (created[i])
      pthread_join(tid[i], nullptr);
  end_time();

  // A slice that no worker processed still holds the fill value. When every
  // creation failed, all elements agree on it, so the check value alone
  // would not show the fault; and the rate would count work never done.
  if (startError != 0)
    return {0, 0, startError};
  return {rateMflops(opwd.load(std::memory_order_relaxed), words[s], repeats[s],
                     secs),
          checkValue(x_cpu, words[s]), 0};
}

// The tests of a row of n threads whose workers could not start, by column:
// startErrors holds each test's startError.
static void sayNotRun(FILE *errors, int32_t n, const int startErrors[6]) {
  for (int32_t column = 0; column < 6; ++column)
    if (startErrors[column] != 0)
      std::fprintf(errors,
                   "%dT %d Ops/Word %s KB not run: cannot start its workers: "
                   "%s\n",
                   n, layout::kernels[column / 3].opsPerWord,
                   layout::sizeNames[column % 3],
                   std::strerror(startErrors[column]));
}

void runMatrix(int32_t results[24], FILE *console, FILE *file, FILE *errors) {
  for (int32_t row = 0; row < 4; ++row) {
    const int32_t n = layout::threadCounts[row];
    int startErrors[6] = {};
    emit(console, file, "%2dT ", n);
    for (part = 0; part < 2; ++part) {
      for (int32_t s = 0; s < 3; ++s) {
        const TestResult r = runTest(n, s);
        results[row * 6 + part * 3 + s] = r.check;
        startErrors[part * 3 + s] = r.startError;
        emit(console, file, "%8d", r.rate);
        flushBoth(console, file);
      }
    }
    emit(console, file, "\n");
    // After the row, which a console shared with errors then shows whole.
    if (std::any_of(startErrors, startErrors + 6,
                    [](int e) { return e != 0; })) {
      flushBoth(console, file);
      sayNotRun(errors, n, startErrors);
    }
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
