/*
 * Turns the command line into an Options and an Options into the seconds each CPU is screened
 * alone and together. parseOptions walks the arguments once, checks each value as it meets it and
 * stops at the first error; conflicts between options are settled after the walk. A level of -1 is
 * what tells planFor to use the given seconds instead of the table of levels, so planFor needs
 * options that parseOptions has finished with.
 */
#include "screen/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

const char usage[] =
    "Usage: zavrix-screen [--level quick|medium|long] [--seconds N]\n"
    "                     [--cpus LIST] [--json FILE] [--json-lines FILE]\n"
    "                     [--repeat-failures N]\n"
    "Screens every logical CPU of the affinity mask (or LIST, as 0-3,8) for\n"
    "silent data corruption: the kernels of zavrixg7 and zavrixdpg7 on every\n"
    "vector path the processor runs, each CPU alone and all together, every\n"
    "element compared with its exact expected bits. Exit status: 0 every\n"
    "CPU passed, 3 a CPU failed, was slow or was not screened, 1 the screen\n"
    "could not run, 2 a usage error. See zavrix-screen(1).\n";

namespace {

// The most seconds per CPU and repeats taken: a day, and a thousand.
constexpr double maxSeconds = 86400;
constexpr long maxRepeats = 1000;

// The whole text must be one number: empty text, trailing characters as in "5s", overflow,
// infinity and NaN all fail. errno is cleared first because strtod sets it on a range error but
// never resets it. seconds is overwritten even on failure.
bool parseSeconds(const char *text, double &seconds) {
  errno = 0;
  char *end = nullptr;
  seconds = std::strtod(text, &end);
  return end != text && *end == 0 && errno == 0 && std::isfinite(seconds) &&
         seconds > 0 && seconds <= maxSeconds;
}

// The sign is tested on the text since "-0" would pass the range check as 0. count is left as it
// was on failure.
bool parseCount(const char *text, int32_t &count) {
  errno = 0;
  char *end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || errno != 0 || value < 0 ||
      value > maxRepeats || text[0] == '-' || text[0] == '+')
    return false;
  count = static_cast<int32_t>(value);
  return true;
}

} // namespace

Parsed parseOptions(int argc, const char *const *argv, Options &options,
                    std::string &error) {
  // Needed because the default level, 0, is also quick's index and can't show whether --level was
  // given.
  bool levelGiven = false, secondsGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    std::string value;
    bool hasValue = false;
    // The first equals sign splits, so --json=a=b names the file "a=b". An empty value after it
    // still counts as given and doesn't take the next argument.
    const size_t equals = name.find('=');
    if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
      hasValue = true;
    }
    if (name == "--help" || name == "-h") {
      if (hasValue) {
        error = name + " takes no value";
        return Parsed::usage;
      }
      // Parsing goes on, so a wrong option after --help is still a usage error.
      options.help = true;
      continue;
    }
    // Checked before a value is taken, and it lets the last branch below assume --repeat-failures.
    const bool known = name == "--level" || name == "--seconds" ||
                       name == "--cpus" || name == "--json" ||
                       name == "--json-lines" || name == "--repeat-failures";
    if (!known) {
      error = "unknown option " + name;
      return Parsed::usage;
    }
    if (!hasValue) {
      if (i + 1 == argc) {
        error = name + " needs a value";
        return Parsed::usage;
      }
      // The next argument is taken whatever it looks like: "--json --help" names a file "--help".
      value = argv[++i];
    }
    if (name == "--level") {
      // Cleared so that an unknown name is seen even after an earlier valid --level; of several,
      // the last one counts.
      options.level = -1;
      for (int32_t l = 0; l < static_cast<int32_t>(std::size(levels)); ++l)
        if (value == levels[l].name)
          options.level = l;
      if (options.level < 0) {
        error = "--level " + value + ": quick, medium or long";
        return Parsed::usage;
      }
      levelGiven = true;
    } else if (name == "--seconds") {
      if (!parseSeconds(value.c_str(), options.seconds)) {
        error = "--seconds " + value +
                ": a number of seconds above 0, at "
                "most 86400";
        return Parsed::usage;
      }
      secondsGiven = true;
    } else if (name == "--cpus") {
      // Kept as text; main parses it.
      options.cpus = value;
      options.cpusGiven = true;
    } else if (name == "--json" || name == "--json-lines") {
      // An empty name means no file in Options, so it would silently drop the output.
      if (value.empty()) {
        error = name + " needs a file name";
        return Parsed::usage;
      }
      (name == "--json" ? options.json : options.jsonLines) = value;
    } else if (!parseCount(value.c_str(), options.repeatFailures)) {
      error = "--repeat-failures " + value + ": a whole number from 0 to 1000";
      return Parsed::usage;
    }
  }
  if (levelGiven && secondsGiven) {
    error = "--level and --seconds: give one of them";
    return Parsed::usage;
  }
  if (secondsGiven)
    options.level = -1;
  return options.help ? Parsed::help : Parsed::run;
}

// With --seconds 60 each CPU gets 30 s alone and 30 s together, however many there are. Medium's
// 120 s on 8 CPUs gives 60 / 8 = 7.5 s alone each, then 60 s together. A count of zero or less
// divides by 1.
Plan planFor(const Options &options, int32_t cpuCount) {
  if (options.level < 0)
    return {options.seconds / 2, options.seconds / 2};
  const double half = levels[options.level].seconds / 2;
  return {half / (cpuCount > 0 ? cpuCount : 1), half};
}
