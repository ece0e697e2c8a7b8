#include "platform/cpuidc.h"

#include <algorithm>
#include <cstdio>
#include <time.h>

ClockReading tp1;
double startSecs;
double theseSecs;
double secs;
char timeday[30];

double secondsOf(int64_t sec, int64_t nsec) {
  return static_cast<double>(nsec) / 1000000000.0 + static_cast<double>(sec);
}

// Reads CLOCK_REALTIME into tp1 and returns it in seconds.
static double readClock() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tp1.tv_sec = ts.tv_sec;
  tp1.tv_nsec = ts.tv_nsec;
  return secondsOf(tp1.tv_sec, tp1.tv_nsec);
}

void start_time() {
  startSecs = readClock();
  theseSecs = startSecs;
}

void end_time() {
  theseSecs = readClock();
  secs = theseSecs - startSecs;
}

void formatDateStamp(const std::tm &t, char *out, std::size_t size) {
  const char *day =
      t.tm_wday >= 0 && t.tm_wday < 7 ? dayNames[t.tm_wday] : "???";
  const char *month =
      t.tm_mon >= 0 && t.tm_mon < 12 ? monthNames[t.tm_mon] : "???";
  const int len = std::snprintf(
      out, size, "%.3s %.3s%3d %.2d:%.2d:%.2d %lld\n", day, month, t.tm_mday,
      t.tm_hour, t.tm_min, t.tm_sec, static_cast<long long>(t.tm_year) + 1900);
  // A text cut short by the buffer still ends with its line feed.
  if ((len < 0 || static_cast<std::size_t>(len) >= size) && size >= 2) {
    out[size - 2] = '\n';
    out[size - 1] = '\0';
  }
}

void local_time() {
  const std::time_t now = std::time(nullptr);
  std::tm broken{};
  localtime_r(&now, &broken);
  formatDateStamp(broken, timeday, sizeof timeday);
}

char configdata[2048];
std::size_t configLength[2];
std::FILE *info;

// Sets text half (0 or 1) to a message about path.
static void setMessage(int half, const char *format, const char *path) {
  const int len = std::snprintf(configdata + half * 1024, 1024, format, path);
  configLength[half] = len < 0 ? 0 : std::min<std::size_t>(len, 1023);
}

// Reads the first 1024 bytes of path into text half; returns 1 when the file
// cannot be opened.
static int readHalf(int half, const char *path) {
  info = std::fopen(path, "r");
  if (!info) {
    setMessage(half, " Cannot open %s\n", path);
    return 1;
  }
  configLength[half] = std::fread(configdata + half * 1024, 1, 1024, info);
  std::fclose(info);
  info = nullptr;
  if (configLength[half] == 0)
    setMessage(half, " No data read from %s\n", path);
  return 0;
}

int getDetailsFrom(const char *cpuinfoPath, const char *versionPath) {
  configLength[0] = configLength[1] = 0;
  if (readHalf(0, cpuinfoPath) != 0)
    return 1;
  return readHalf(1, versionPath);
}

int getDetails() { return getDetailsFrom("/proc/cpuinfo", "/proc/version"); }
