// The command line and the levels: how long each CPU is screened alone and
// how long all of them together.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A level: the wall time of a whole screen, half of it with every CPU
// screened one at a time (that half shared among them), half with all of
// them busy together.
struct Level {
  const char *name;
  double seconds;
};
inline constexpr Level levels[] = {
    {"quick", 5}, {"medium", 120}, {"long", 900}};

struct Options {
  int32_t level = 0;  // index in levels; -1 with --seconds
  double seconds = 0; // --seconds: the time per CPU
  std::string cpus;   // --cpus, as given; empty: the affinity mask
  bool cpusGiven = false;
  std::string json;      // --json FILE; empty: none
  std::string jsonLines; // --json-lines FILE; empty: none
  int32_t repeatFailures = 10;
  bool help = false;
};

// How a parse ended.
enum class Parsed { run, help, usage };

// Reads argv[1..argc-1] into options. On a usage error, error says what is
// wrong (without the program's name).
Parsed parseOptions(int argc, const char *const *argv, Options &options,
                    std::string &error);

// The usage text, ending with a line feed.
extern const char usage[];

// The times of a screen of cpuCount CPUs: each CPU alone, then all together
// (seconds).
struct Plan {
  double alone, together;
};
Plan planFor(const Options &options, int32_t cpuCount);
