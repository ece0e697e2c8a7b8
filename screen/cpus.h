// The logical CPUs: the kernel's list syntax, what /sys says of each (under
// a root that tests point at a fixture folder), the process's affinity
// mask, and the choice of the CPUs to screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "0-3,8" into {0, 1, 2, 3, 8}, sorted, each once. False, with error saying
// why, for an empty list, a malformed item or a CPU number above 65535.
bool parseCpuList(const std::string &text, std::vector<int32_t> &cpus,
                  std::string &error);

// The list syntax of sorted, distinct cpus, ranges joined: "0-3,8".
std::string formatCpuList(const std::vector<int32_t> &cpus);

// What the system says of its CPUs.
struct Machine {
  std::vector<int32_t> existing; // a cpuN folder under devices/system/cpu
  std::vector<int32_t> online;   // devices/system/cpu/online
  std::vector<int32_t> mask;     // the process's affinity mask
};

// existing and online from the /sys tree at sysRoot ("/sys"); false with
// error when the online list cannot be read.
bool readMachine(const std::string &sysRoot, Machine &machine,
                 std::string &error);

// The process's affinity mask, sorted.
std::vector<int32_t> affinityMask();

// The CPUs to screen: the requested ones (with requested false, the mask's
// online CPUs), and the online CPUs left out. False, with error naming the
// first CPU that does not exist, is offline or is outside the mask.
bool chooseCpus(const Machine &machine, bool requested,
                const std::vector<int32_t> &wanted,
                std::vector<int32_t> &screened, std::vector<int32_t> &leftOut,
                std::string &error);

// Where a CPU sits: its core and package ids, -1 where /sys says nothing.
struct Topology {
  int32_t core = -1, package = -1;
};
Topology readTopology(const std::string &sysRoot, int32_t cpu);

// The CPU's clock in kHz as cpufreq reports it, -1 where it does not.
// Reads a file into a buffer of its own: no allocation.
int64_t readClockKhz(const char *sysRoot, int32_t cpu);

// The processor's name in the cpuinfo file at path: its "model name", else
// (AArch64) "Model", "Hardware", "implementer X" and "part Y", those there,
// joined by ", " as zavrix-report names a results file's processor; else
// "unknown".
std::string processorName(const std::string &cpuinfoPath);

// Whether the "flags" line of the cpuinfo file at path names "hypervisor".
bool underHypervisor(const std::string &cpuinfoPath);
