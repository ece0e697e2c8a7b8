// Wall-clock timing, the date stamp and the system details, shared unchanged
// by both programs. Only the main thread calls these; the state is
// unprotected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// A clock reading: whole seconds and nanoseconds of CLOCK_REALTIME.
struct ClockReading {
  int64_t tv_sec;
  int64_t tv_nsec;
};

// Written by start_time and end_time, read by the driver after end_time
// (secs, the test's time) and by bench/ (startSecs, from which it times the
// workers of a test).
extern ClockReading tp1; // the last clock reading, before its conversion to
                         // seconds (the clock's tests compare the two)
extern double startSecs; // seconds at the last start_time
extern double theseSecs; // seconds at the last clock reading: startSecs
                         // after start_time, the end after end_time
extern double secs; // end minus start; negative when the wall clock steps back

// The date stamp: written by local_time, read by the report for its title
// and end-of-test lines; always ends with a line feed once written.
extern char timeday[30];

// Seconds of a clock reading: the nanoseconds divided by 1e9, plus the
// whole seconds, in binary64.
double secondsOf(int64_t sec, int64_t nsec);

// The timing of a test, around its workers: start_time reads the clock into
// startSecs, end_time reads it again and sets secs.
void start_time();
void end_time();

// The day and month names of the date stamp, as asctime writes them.
inline constexpr char dayNames[7][4] = {"Sun", "Mon", "Tue", "Wed",
                                        "Thu", "Fri", "Sat"};
inline constexpr char monthNames[12][4] = {"Jan", "Feb", "Mar", "Apr",
                                           "May", "Jun", "Jul", "Aug",
                                           "Sep", "Oct", "Nov", "Dec"};

// The asctime form "Www Mmm dd hh:mm:ss yyyy\n" of a broken-down time,
// written to out (at most size bytes, always terminated, always ending with
// a line feed when size is 2 or more). Fields out of
// their ranges are printed as numbers or "???", never past the buffer.
void formatDateStamp(const std::tm &t, char *out, std::size_t size);

// Takes the current local time into timeday.
void local_time();

// The system details: the beginning of /proc/cpuinfo in the first half,
// of /proc/version in the second, each at most 1024 bytes and of its own
// length (a full half has no terminator). Written once by getDetails at
// start-up, before any worker exists; read by the report.
extern char configdata[2048];
extern std::size_t configLength[2]; // bytes of the cpuinfo and version texts
extern std::FILE *info; // the file getDetails is reading (readHalf opens,
                        // reads and closes it), null otherwise

// Fills both texts from /proc/cpuinfo and /proc/version. Returns 0 when both
// files were opened, 1 when either could not be (its text then says so;
// when cpuinfo fails, version is not read and stays empty).
int getDetails();
int getDetailsFrom(const char *cpuinfoPath, const char *versionPath);
