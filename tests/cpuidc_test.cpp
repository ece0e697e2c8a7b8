#include "platform/cpuidc.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>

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

// Guards against an interval that is not the time from start_time to the
// last end_time: every end_time measures from the same start.
TEST(Clock, EndTimeMeasuresFromTheLastStart) {
  start_time();
  usleep(20000);
  end_time();
  const double first = secs;
  EXPECT_GE(first, 0.02);
  EXPECT_EQ(theseSecs, secondsOf(tp1.tv_sec, tp1.tv_nsec));
  usleep(20000);
  end_time();
  EXPECT_GE(secs, first + 0.02);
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

// Guards against local_time leaving timeday empty or in another form.
TEST(DateStamp, LocalTimeFillsTimeday) {
  local_time();
  char day[4], month[4], end;
  int mday, hour, min, sec, year;
  EXPECT_EQ(std::sscanf(timeday, "%3s %3s %d %d:%d:%d %d%c", day, month, &mday,
                        &hour, &min, &sec, &year, &end),
            8)
      << timeday;
  EXPECT_EQ(std::strlen(timeday), 25u) << timeday;
  EXPECT_EQ(end, '\n');
}

} // namespace

class Details : public testing::Test {
protected:
  std::string dir;
  void SetUp() override {
    char templ[] = "/tmp/zavrix-details-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
  }
  void TearDown() override {
    for (const char *name : {"cpuinfo", "version"})
      std::remove(path(name).c_str());
    rmdir(dir.c_str());
  }
  std::string path(const char *name) const { return dir + "/" + name; }
  void write(const char *name, const std::string &content) const {
    FILE *f = std::fopen(path(name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  static std::string text(int half) {
    return std::string(configdata + half * 1024, configLength[half]);
  }
  int read() {
    return getDetailsFrom(path("cpuinfo").c_str(), path("version").c_str());
  }
};

// Guards against a text that runs on into the other half, a cut at the
// wrong byte, and a missing or empty file that is not reported as such.
TEST_F(Details, EachTextIsTheFilesFirst1024BytesOrAMessage) {
  const std::string long1025 = std::string(1024, 'c') + "X";
  const std::string version = "Linux version 6.1.0 (gcc 12)\n";
  const struct {
    const char *cpuinfo; // null: no file
    const char *version;
    int status;
    std::string cpuText, versionText;
  } cases[] = {
      {"processor\t: 0\n", version.c_str(), 0, "processor\t: 0\n", version},
      {long1025.c_str(), version.c_str(), 0, long1025.substr(0, 1024), version},
      {version.c_str(), long1025.c_str(), 0, version, long1025.substr(0, 1024)},
      {"", version.c_str(), 0, " No data read from " + path("cpuinfo") + "\n",
       version},
      {"cpu\n", "", 0, "cpu\n", " No data read from " + path("version") + "\n"},
      {nullptr, version.c_str(), 1, " Cannot open " + path("cpuinfo") + "\n",
       ""},
      {"cpu\n", nullptr, 1, "cpu\n", " Cannot open " + path("version") + "\n"},
  };
  for (const auto &c : cases) {
    std::remove(path("cpuinfo").c_str());
    std::remove(path("version").c_str());
    if (c.cpuinfo)
      write("cpuinfo", c.cpuinfo);
    if (c.version)
      write("version", c.version);
    std::memset(configdata, 'z', sizeof configdata);
    EXPECT_EQ(read(), c.status);
    EXPECT_EQ(text(0), c.cpuText);
    EXPECT_EQ(text(1), c.versionText);
  }
}

// Guards against the real files not being read at all.
TEST(DetailsOfThisMachine, ProcFilesAreRead) {
  EXPECT_EQ(getDetails(), 0);
  EXPECT_GT(configLength[0], 0u);
  EXPECT_EQ(std::string(configdata + 1024, 14), "Linux version ");
}
