/*
 * Finds out which CPUs exist, are online and may be used, and picks those to screen. The lists
 * from readMachine and affinityMask meet in a Machine, which chooseCpus searches by bisection, so
 * each list must be sorted before it gets there. One digit parser serves CPU lists, folder names
 * and topology ids. The remaining readers take single facts from /sys or a cpuinfo file and fall
 * back to -1, false or "unknown" when there is nothing to read.
 */
#include "screen/cpus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <sstream>
#include <unistd.h>

namespace {

// Bounds both the numbers the parser accepts and the size of the affinity set, so the two cover
// the same CPUs, 0 to 65535.
constexpr int32_t maxCpu = 65535;

// A CPU number at text[i..]: digits only, at most maxCpu.
bool parseNumber(const std::string &text, size_t &i, int32_t &n) {
  const size_t start = i;
  int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    // Testing after each digit keeps value small however long the digits run: 65536 is refused at
    // its last digit, long before an overflow.
    if (value > maxCpu)
      return false;
    ++i;
  }
  n = static_cast<int32_t>(value);
  // False when there was no digit at all, as for an empty text or a leading sign.
  return i > start;
}

bool contains(const std::vector<int32_t> &sorted, int32_t cpu) {
  // Bisection gives wrong answers on an unsorted list, so callers must pass a sorted one.
  return std::binary_search(sorted.begin(), sorted.end(), cpu);
}

// The first line of the file at path, without its line feed; false when it
// cannot be read.
bool readLine(const std::string &path, std::string &line) {
  std::ifstream in(path);
  return static_cast<bool>(std::getline(in, line));
}

} // namespace

bool parseCpuList(const std::string &text, std::vector<int32_t> &cpus,
                  std::string &error) {
  cpus.clear();
  size_t i = 0;
  while (true) {
    int32_t first = 0, last = 0;
    // An empty text fails here, and so does a trailing comma: after "0-3," the loop comes round
    // again and finds no digit.
    if (!parseNumber(text, i, first)) {
      error = "\"" + text + "\" is not a CPU list (as 0-3,8; CPUs up to " +
              std::to_string(maxCpu) + ")";
      return false;
    }
    // A single number is treated as a range of one, so "8" goes through the same loop as "0-3".
    last = first;
    if (i < text.size() && text[i] == '-') {
      ++i;
      if (!parseNumber(text, i, last) || last < first) {
        error = "\"" + text +
                "\" is not a CPU list (as 0-3,8; a range from "
                "low to high)";
        return false;
      }
    }
    for (int32_t c = first; c <= last; ++c)
      cpus.push_back(c);
    if (i == text.size())
      break;
    if (text[i] != ',') {
      error = "\"" + text + "\" is not a CPU list (as 0-3,8)";
      return false;
    }
    ++i;
  }
  // Items may overlap or come in any order: "3,0-2,2" collects 3, 0, 1, 2, 2 and ends as 0, 1, 2,
  // 3. unique drops only neighbouring duplicates, so the sort must come first.
  std::sort(cpus.begin(), cpus.end());
  cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
  return true;
}

std::string formatCpuList(const std::vector<int32_t> &cpus) {
  std::string text;
  for (size_t i = 0; i < cpus.size();) {
    size_t j = i;
    // Moves j to the end of the run of consecutive numbers that starts at i.
    while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1)
      ++j;
    if (!text.empty())
      text += ',';
    text += std::to_string(cpus[i]);
    // A run of two is written with a comma and a longer one with a dash: {0, 1} gives "0,1" and
    // {0, 1, 2} gives "0-2".
    if (j > i)
      text += (j == i + 1 ? "," : "-") + std::to_string(cpus[j]);
    i = j + 1;
  }
  return text;
}

bool readMachine(const std::string &sysRoot, Machine &machine,
                 std::string &error) {
  const std::string folder = sysRoot + "/devices/system/cpu";
  std::string line;
  if (!readLine(folder + "/online", line) ||
      !parseCpuList(line, machine.online, error)) {
    // Replaces the parser's message, so that the error names the file whether it was unreadable or
    // malformed.
    error = "cannot read the online CPUs from " + folder + "/online";
    return false;
  }
  machine.existing.clear();
  if (DIR *dir = opendir(folder.c_str())) {
    while (const dirent *entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // Parsing starts behind "cpu" and must reach the end of the name, so "cpu12" counts while
      // "cpufreq" and "cpuidle" do not.
      size_t i = 3;
      int32_t cpu = 0;
      if (name.compare(0, 3, "cpu") == 0 && parseNumber(name, i, cpu) &&
          i == name.size())
        machine.existing.push_back(cpu);
    }
    closedir(dir);
  }
  // readdir gives entries in no particular order, and chooseCpus bisects this list.
  std::sort(machine.existing.begin(), machine.existing.end());
  return true;
}

std::vector<int32_t> affinityMask() {
  std::vector<int32_t> cpus;
  const int count = maxCpu + 1;
  // A plain cpu_set_t holds 1024 CPUs, and sched_getaffinity fails when the set is smaller than
  // the kernel's mask, hence the allocated, larger set. When the allocation or the call fails, the
  // returned list is empty.
  cpu_set_t *set = CPU_ALLOC(count);
  const size_t size = CPU_ALLOC_SIZE(count);
  if (set != nullptr && sched_getaffinity(0, size, set) == 0)
    for (int c = 0; c < count; ++c)
      if (CPU_ISSET_S(c, size, set))
        cpus.push_back(c);
  CPU_FREE(set);
  return cpus;
}

bool chooseCpus(const Machine &machine, bool requested,
                const std::vector<int32_t> &wanted,
                std::vector<int32_t> &screened, std::vector<int32_t> &leftOut,
                std::string &error) {
  screened.clear();
  leftOut.clear();
  if (requested) {
    // The tests go from the broadest cause to the narrowest, so an offline CPU is reported as
    // offline and not as outside the mask. The first CPU that fails one ends the choice, with
    // screened still empty.
    for (const int32_t cpu : wanted) {
      const std::string name = "cpu " + std::to_string(cpu);
      if (!contains(machine.existing, cpu))
        error = name + " does not exist";
      else if (!contains(machine.online, cpu))
        error = name + " is offline";
      else if (!contains(machine.mask, cpu))
        error = name + " is outside this process's affinity mask (" +
                formatCpuList(machine.mask) + ")";
      else
        continue;
      return false;
    }
    // leftOut stays empty for a requested list: only the default choice reports online CPUs it
    // passes over.
    screened = wanted;
    return true;
  }
  for (const int32_t cpu : machine.online)
    (contains(machine.mask, cpu) ? screened : leftOut).push_back(cpu);
  if (screened.empty()) {
    error = "no online CPU in this process's affinity mask";
    return false;
  }
  return true;
}

Topology readTopology(const std::string &sysRoot, int32_t cpu) {
  const std::string folder =
      sysRoot + "/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
  Topology t;
  std::string line;
  size_t i = 0;
  int32_t n = 0;
  if (readLine(folder + "core_id", line) && parseNumber(line, i, n))
    t.core = n;
  // parseNumber moved i past the first number, so it has to go back to 0 for the new line. An id
  // written as -1 has no leading digit and leaves the default -1 in place.
  i = 0;
  if (readLine(folder + "physical_package_id", line) && parseNumber(line, i, n))
    t.package = n;
  return t;
}

int64_t readClockKhz(const char *sysRoot, int32_t cpu) {
  char path[512];
  std::snprintf(path, sizeof path,
                "%s/devices/system/cpu/cpu%d/cpufreq/scaling_cur_freq", sysRoot,
                static_cast<int>(cpu));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  char text[32];
  // One byte is kept free for the terminator that strtoll needs, as read adds none.
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0)
    return -1;
  text[n] = 0;
  char *end = nullptr;
  const long long khz = std::strtoll(text, &end, 10);
  // Text without digits leaves end at the start; that and a clock of zero or less count as
  // unknown.
  return end != text && khz > 0 ? khz : -1;
}

bool underHypervisor(const std::string &cpuinfoPath) {
  std::ifstream in(cpuinfoPath);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 5, "flags") == 0) {
      // Splitting into words makes the match exact, so a longer flag that merely contains the word
      // does not count.
      std::istringstream words(line.substr(line.find(':') + 1));
      std::string word;
      while (words >> word)
        if (word == "hypervisor")
          return true;
      // The first line starting with "flags" decides; those of further processors are not read.
      return false;
    }
  return false;
}

std::string processorName(const std::string &cpuinfoPath) {
  // The first value of each name, in the order they are joined.
  const char *const names[] = {"model name", "Model", "Hardware",
                               "CPU implementer", "CPU part"};
  const char *const prefixes[] = {"", "", "", "implementer ", "part "};
  std::string values[std::size(names)];
  std::ifstream in(cpuinfoPath);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
      continue;
    const auto trimmed = [](const std::string &text) {
      const size_t first = text.find_first_not_of(" \t");
      return first == std::string::npos
                 ? std::string()
                 : text.substr(first, text.find_last_not_of(" \t") + 1 - first);
    };
    const std::string key = trimmed(line.substr(0, colon));
    // The file repeats its names for each processor, so only the first non-empty value of a name
    // is kept.
    for (size_t i = 0; i < std::size(names); ++i)
      if (key == names[i] && values[i].empty())
        values[i] = trimmed(line.substr(colon + 1));
  }
  if (!values[0].empty())
    return values[0];
  // With implementer 0x41, part 0xd0c and no other name present, the result is "implementer 0x41,
  // part 0xd0c".
  std::string joined;
  for (size_t i = 1; i < std::size(names); ++i)
    if (!values[i].empty())
      joined += (joined.empty() ? "" : ", ") + (prefixes[i] + values[i]);
  return joined.empty() ? "unknown" : joined;
}
