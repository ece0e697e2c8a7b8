#include "driver/kernels.h"
#include "driver/layout.h"
#include "driver/matrix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr bool singlePrecision = sizeof(real) == sizeof(float);
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Guards against rounding instead of truncating, evaluating the single
// precision rate in double, and undefined conversions of elapsed times the
// wall clock can produce (zero, negative, huge or not a number).
TEST(Rate, TruncatesInTheElementTypeAndGuardsTheElapsedTime) {
  const struct {
    int32_t ops, words, repeats;
    double secs;
    int32_t single, dbl;
  } cases[] = {
      {2, 3200, 10000, 1.0, 64, 64},
      {2, 3200, 10000, 0.6, 106, 106}, // 106.67: truncated, not rounded
      {32, 1600, 10000, 0.001, 511999, 512000},   // 0.001f is above 0.001
      {2, 32000, 10000, 0.0179634, 35628, 35627}, // float rounds up first
      {0, 3200, 10000, 1.0, 0, 0},                // no kernel ran
      {2, 3200, 10000, 0.0, 0, 0},
      {2, 3200, 10000, -0.5, 0, 0}, // the clock stepped back
      {2, 3200, 10000, -0.0, 0, 0},
      {2, 3200, 10000, nan, 0, 0},
      {2, 3200, 10000, inf, 0, 0},
      {2, 3200, 10000, -inf, 0, 0},
      {32, 3200000, 10, 1e-9, INT32_MAX, INT32_MAX}, // beyond 32 bits
      {32, 3200000, 10, 1e-300, 0, INT32_MAX},       // positive only in double
      {2, 3200, 10000, 1e300, 0, 0},                 // 0 or too long for float
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "secs " << c.secs);
    EXPECT_EQ(rateMflops(c.ops, c.words, c.repeats, c.secs),
              singlePrecision ? c.single : c.dbl);
  }
}

// Guards against a check value that rounds, misses a differing element
// (the last one included), or converts a value with no 32-bit result.
TEST(Check, IsElementZeroTimes100000WhenAllElementsAgree) {
  const real big = real(30000); // times 100000 is beyond 32 bits
  const real qnan = std::numeric_limits<real>::quiet_NaN();
  const real infinity = std::numeric_limits<real>::infinity();
  const struct {
    real first, middle, last;
    int32_t expected;
  } cases[] = {
      {fillValue, fillValue, fillValue, 99999}, // 99999.9: truncated
      {real(0.5), real(0.5), real(0.5), 50000},
      {real(-0.5), real(-0.5), real(-0.5), -50000},
      {real(0.5), real(0.5), std::nextafter(real(0.5), real(1)), 0},
      {real(0.5), real(0.25), real(0.5), 0},
      {real(0.5), qnan, real(0.5), 0},
      {qnan, qnan, qnan, 0},
      {infinity, infinity, infinity, 0},
      {big, big, big, 0},
      {-big, -big, -big, 0},
  };
  real x[5];
  for (const auto &c : cases) {
    x[0] = c.first;
    x[1] = x[2] = x[3] = c.middle;
    x[4] = c.last;
    EXPECT_EQ(checkValue(x, 5), c.expected) << c.first << " " << c.last;
  }
  x[0] = real(0.5);
  EXPECT_EQ(checkValue(x, 1), 50000); // only element 0 counts
}

// Guards against a fusion or ordering mistake: these are the bits that an
// exact evaluation gives after the real pass counts, computed separately.
TEST(Golden, ElementZeroBitsAfterTheRealPassCounts) {
  assignTables();
  for (part = 0; part < 2; ++part) {
    for (int32_t s = 0; s < 3; ++s) {
      const int column = part * 3 + s;
      SCOPED_TRACE(testing::Message() << "column " << column);
      const TestResult r = runTest(1, s);
      uint64_t bits = 0;
      std::memcpy(&bits, &x_cpu[0], sizeof(real));
      EXPECT_EQ(bits, singlePrecision ? builds::singleBits[column]
                                      : builds::doubleBits[column]);
      EXPECT_EQ(r.check, exactChecks[column]);
    }
  }
}

class Matrix : public testing::Test {
protected:
  void SetUp() override {
    assignTables();
    repeats[0] = 20; // every size, few passes: quick, also when instrumented
    repeats[1] = 3;
    repeats[2] = 1;
  }
  void TearDown() override { createThread = pthread_create; }

  // The console, which also takes the errors, as a terminal does.
  std::string runToText(int32_t results[layout::testCount]) {
    char *text = nullptr;
    size_t size = 0;
    FILE *console = open_memstream(&text, &size);
    runMatrix(results, console, nullptr, console);
    writeCheckTable(results, console, nullptr);
    std::fclose(console);
    std::string out(text, size);
    std::free(text);
    return out;
  }
};

// Guards against threads that share out the slices wrongly (an element
// missed or done twice shows as a 0 or a differing row), races on the shared
// state, and a report layout that drifts.
TEST_F(Matrix, AllRowsAgreeAndTheLayoutHolds) {
  int32_t results[layout::testCount] = {};
  std::istringstream lines(runToText(results));
  // The six numbers of a row " nT " of 8-character fields, right-aligned.
  const auto numbers = [](const std::string &line, const char *label) {
    std::vector<long> values;
    EXPECT_EQ(line.substr(0, 4), label);
    EXPECT_EQ(line.size(), 4u + 6 * 8) << line;
    for (size_t at = 4; at + 8 <= line.size(); at += 8) {
      const std::string field = line.substr(at, 8);
      const size_t digits = field.find_first_not_of(' ');
      EXPECT_TRUE(digits != std::string::npos &&
                  field.find_first_not_of("0123456789", digits) ==
                      std::string::npos)
          << line;
      values.push_back(std::atol(field.c_str()));
    }
    return values;
  };
  const char *labels[] = {" 1T ", " 2T ", " 4T ", " 8T "};
  std::string line;
  for (const char *label : labels) {
    ASSERT_TRUE(std::getline(lines, line));
    numbers(line, label);
  }
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, layout::checkHeading);
  for (int row = 0; row < 4; ++row) {
    ASSERT_TRUE(std::getline(lines, line));
    const std::vector<long> shown = numbers(line, labels[row]);
    EXPECT_EQ(shown,
              std::vector<long>(results + row * 6, results + row * 6 + 6));
  }
  EXPECT_FALSE(std::getline(lines, line));
  for (int column = 0; column < 6; ++column) {
    EXPECT_GT(results[column], 0) << column;
    for (int row = 1; row < 4; ++row)
      EXPECT_EQ(results[row * 6 + column], results[column]) << row;
  }
  EXPECT_EQ(part, 2);
}

int failFromWorkerOne(pthread_t *thread, const pthread_attr_t *attr,
                      void *(*start)(void *), void *arg) {
  if (reinterpret_cast<intptr_t>(arg) >= 1)
    return EAGAIN;
  return pthread_create(thread, attr, start, arg);
}

int failAlways(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *) {
  return EAGAIN;
}

// Guards against joining a worker that was never created (a crash or hang),
// a test passing when part of the data was never processed, and a rate that
// counts the work of workers that never ran.
TEST_F(Matrix, AWorkerThatCannotStartGivesCheckValueAndRateZero) {
  part = 1;
  const TestResult whole = runTest(1, 0);
  EXPECT_GT(whole.check, 0);
  EXPECT_GT(whole.rate, 0);
  EXPECT_EQ(whole.startError, 0);
  createThread = failFromWorkerOne;
  EXPECT_GT(runTest(1, 0).check, 0);
  const TestResult half = runTest(2, 0);
  EXPECT_EQ(half.check, 0);
  EXPECT_EQ(half.rate, 0);
  EXPECT_EQ(half.startError, EAGAIN);
  EXPECT_EQ(x_cpu[words[0] - 1], fillValue); // the last slice kept the fill
  createThread = failAlways; // every element keeps the fill, all agree
  const TestResult none = runTest(4, 1);
  EXPECT_EQ(none.check, 0);
  EXPECT_EQ(none.rate, 0);
  EXPECT_EQ(none.startError, EAGAIN);
}

int failFromWorkerFour(pthread_t *thread, const pthread_attr_t *attr,
                       void *(*start)(void *), void *arg) {
  if (reinterpret_cast<intptr_t>(arg) >= 4)
    return EAGAIN;
  return pthread_create(thread, attr, start, arg);
}

// Guards against tests that did not run without a word, whose zeros a
// reader of the report takes for faulty arithmetic, and against messages
// that break into a console row shown on the same terminal.
TEST_F(Matrix, TestsThatCannotStartTheirWorkersAreNamedAfterTheirRow) {
  createThread = failFromWorkerFour; // only the 8-thread tests fail
  int32_t results[layout::testCount] = {};
  std::istringstream lines(runToText(results));
  std::string line;
  for (int row = 0; row < 4; ++row)
    ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, " 8T        0       0       0       0       0       0");
  for (const char *test :
       {"2 Ops/Word 12.8", "2 Ops/Word 128", "2 Ops/Word 12800",
        "32 Ops/Word 12.8", "32 Ops/Word 128", "32 Ops/Word 12800"}) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, std::string("8T ") + test +
                        " KB not run: cannot start its workers: " +
                        std::strerror(EAGAIN));
  }
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, layout::checkHeading);
  for (int column = 0; column < 6; ++column) {
    EXPECT_GT(results[2 * 6 + column], 0) << column; // 4T ran
    EXPECT_EQ(results[3 * 6 + column], 0) << column;
  }
}

} // namespace
