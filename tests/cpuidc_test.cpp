#include "platform/cpuidc.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <regex>

namespace {

// Guards against adding the parts in another order or precision, and
// documents that a wall-clock reading is coarser than a nanosecond.
TEST(Clock, SecondsOfAReading) {
  EXPECT_EQ(secondsOf(0, 0), 0.0);
  EXPECT_EQ(secondsOf(2, 500000000), 2.5);
  EXPECT_EQ(secondsOf(0, 1), 1e-9);
  EXPECT_EQ(secondsOf(1766390000, 1), 1766390000.0); // below the resolution
  EXPECT_EQ(secondsOf(1766390000, 999999999), 1766390001.0);
  EXPECT_EQ(secondsOf(-1, 0), -1.0);
}

// Guards against an interval that is not end minus start.
TEST(Clock, EndTimeLeavesTheInterval) {
  start_time();
  const double start = startSecs;
  EXPECT_EQ(theseSecs, start);
  end_time();
  EXPECT_EQ(secs, theseSecs - start);
  EXPECT_EQ(theseSecs, secondsOf(tp1.tv_sec, tp1.tv_nsec));
}

// Guards against a date stamp in another form, one that overruns its
// 30-byte buffer, or one that loses its closing line feed.
TEST(DateStamp, AsctimeFormBoundedAndEndingInALineFeed) {
  const struct {
    int wday, mon, mday, hour, min, sec, year;
    const char *expected;
  } cases[] = {
      {2, 11, 22, 6, 9, 3, 126, "Tue Dec 22 06:09:03 2026\n"},
      {0, 2, 1, 23, 59, 60, 100, "Sun Mar  1 23:59:60 2000\n"},
      {7, 12, 31, 0, 0, 0, 70, "??? ??? 31 00:00:00 1970\n"},
      {-1, -1, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MAX,
       "??? ??"
       "?-2147483648 -21474836\n"},
  };
  for (const auto &c : cases) {
    std::tm t{};
    t.tm_wday = c.wday;
    t.tm_mon = c.mon;
    t.tm_mday = c.mday;
    t.tm_hour = c.hour;
    t.tm_min = c.min;
    t.tm_sec = c.sec;
    t.tm_year = c.year;
    char out[30];
    std::memset(out, 'x', sizeof out);
    formatDateStamp(t, out, sizeof out);
    EXPECT_STREQ(out, c.expected);
  }
}

TEST(DateStamp, LocalTimeFillsTimeday) {
  local_time();
  EXPECT_TRUE(std::regex_match(
      timeday,
      std::regex(
          R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3]\d \d\d:\d\d:\d\d \d{4}\n)")))
      << timeday;
}

} // namespace
