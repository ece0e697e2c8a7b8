/*
 * Runs every combination of thread count, kernel and size as one timed test and turns each into a
 * rate and a check value. runMatrix picks the kernel through the global part, and runTest puts the
 * slice length and pass count in other globals before it starts the workers that read them. The
 * rates are printed as the tests finish, while the check values wait in results for
 * writeCheckTable. assignTables has to run first, since words and repeats are zero until then.
 */
#include "driver/matrix.h"

#include "driver/kernels.h"
#include "driver/layout.h"
#include "driver/output.h"
#include "platform/cpuidc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int32_t words[layout::sizeCount];
int32_t repeats[layout::sizeCount];
pthread_t tid[layout::maxThreads];
pthread_attr_t *attrt = nullptr;
CreateThread createThread = pthread_create;

void assignTables() {
  std::copy(defaultWords, defaultWords + layout::sizeCount, words);
  std::copy(builds::defaultRepeats, builds::defaultRepeats + layout::sizeCount,
            repeats);
}

// Whether v truncates to a 32-bit signed integer: v in [-2^31, 2^31).
static bool fitsInt32(real v) {
  // Both bounds are powers of two, so they are exact in either element type, while 2147483647
  // would round up to 2^31 in binary32. NaN fails both comparisons.
  return v >= real(-2147483648.0) && v < real(2147483648.0);
}

int32_t rateMflops(int32_t ops, int32_t wordCount, int32_t repeatCount,
                   double seconds) {
  // Narrowed before the test below, because a tiny positive double can become 0 as a float.
  const real elapsed = static_cast<real>(seconds);
  if (!(elapsed > 0) || !std::isfinite(elapsed))
    return 0;
  // Converting each factor first avoids integer overflow: 2 ops * 1000 words * 5000000 repeats is
  // 1e10, which over 0.5 s gives 20000.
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
  // words[s] should be a multiple of n, as a remainder goes to no worker and keeps the fill value.
  xcalcs.threadWords = words[s] / n;
  runrepeats = repeats[s];
  prepareTest(x_cpu, words[s], fillValue, n);

  bool created[layout::maxThreads] = {};
  int startError = 0;
  start_time();
  for (int32_t i = 0; i < n; ++i) {
    // The index travels inside the pointer value itself, so no worker depends on the lifetime of
    // i.
    const int error = createThread(&tid[i], attrt, runTests,
                                   reinterpret_cast<void *>(intptr_t{i}));
    created[i] = error == 0;
    if (startError == 0)
      startError = error;
  }
  // Workers that did start are joined even after a failure, since they still use x_cpu and the
  // globals that the next test rewrites.
  for (int32_t i = 0; i < n; ++i)
    if (created[i])
      pthread_join(tid[i], nullptr);
  end_time();

  // A slice that no worker processed still holds the fill value. When every
  // creation failed, all elements agree on it, so the check value alone
  // would not show the fault; and the rate would count work never done.
  if (startError != 0)
    return {0, 0, startError};
  // The joins already order the workers' stores before this load, so relaxed is enough.
  return {rateMflops(opwd.load(std::memory_order_relaxed), words[s], repeats[s],
                     secs),
          checkValue(x_cpu, words[s]), 0};
}

// The tests of a row of n threads whose workers could not start, by column:
// startErrors holds each test's startError.
static void sayNotRun(FILE *errors, int32_t n,
                      const int startErrors[layout::columnCount]) {
  for (int32_t column = 0; column < layout::columnCount; ++column)
    if (startErrors[column] != 0)
      std::fprintf(
          errors, "%dT %d %s %s KB not run: cannot start its workers: %s\n", n,
          layout::kernels[column / layout::sizeCount].opsPerWord,
          layout::opsUnit, layout::sizeNames[column % layout::sizeCount],
          std::strerror(startErrors[column]));
}

void runMatrix(int32_t results[layout::testCount], FILE *console, FILE *file,
               FILE *errors) {
  for (int32_t row = 0; row < layout::rowCount; ++row) {
    const int32_t n = layout::threadCounts[row];
    int startErrors[layout::columnCount] = {};
    emit(console, file, layout::rowLabel, n);
    for (part = 0; part < layout::kernelCount; ++part) {
      for (int32_t s = 0; s < layout::sizeCount; ++s) {
        const TestResult r = runTest(n, s);
        // With 3 sizes, kernel 1 at size 2 is column 5; in row 3 that is results[3 * 6 + 5], the
        // last of 24.
        const int32_t column = part * layout::sizeCount + s;
        results[row * layout::columnCount + column] = r.check;
        startErrors[column] = r.startError;
        emit(console, file, "%*d", layout::valueWidth, r.rate);
        flushBoth(console, file);
      }
    }
    emit(console, file, "\n");
    // After the row, which a console shared with errors then shows whole.
    if (std::any_of(startErrors, startErrors + layout::columnCount,
                    [](int e) { return e != 0; })) {
      flushBoth(console, file);
      sayNotRun(errors, n, startErrors);
    }
  }
}

void writeCheckTable(const int32_t results[layout::testCount], FILE *console,
                     FILE *file) {
  emit(console, file, "%s\n", layout::checkHeading);
  for (int32_t row = 0; row < layout::rowCount; ++row) {
    emit(console, file, layout::rowLabel, layout::threadCounts[row]);
    for (int32_t column = 0; column < layout::columnCount; ++column)
      emit(console, file, "%*d", layout::valueWidth,
           results[row * layout::columnCount + column]);
    emit(console, file, "\n");
  }
}
