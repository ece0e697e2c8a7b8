#include "screen/check.h"
#include "screen/cpus.h"
#include "screen/json.h"
#include "screen/options.h"
#include "screen/speed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Guards against misreading the kernel's list syntax: a range, a single
// CPU, repeats and disorder taken; malformed lists refused, never
// screened as something else.
TEST(CpuList, ParsesTheKernelsSyntaxAndRefusesTheRest) {
  const struct {
    const char *text;
    std::vector<int32_t> cpus; // empty: refused
  } cases[] = {
      {"0-3,8", {0, 1, 2, 3, 8}},
      {"5", {5}},
      {"8,0-2,1", {0, 1, 2, 8}},
      {"3-3", {3}},
      {"65535", {65535}},
      {"", {}},
      {"3-1", {}},
      {"1,", {}},
      {",1", {}},
      {"1-", {}},
      {"-1", {}},
      {"1 2", {}},
      {"0x3", {}},
      {"65536", {}},
      {"99999999999999999999", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<int32_t> cpus;
    std::string error;
    EXPECT_EQ(parseCpuList(c.text, cpus, error), !c.cpus.empty());
    if (!c.cpus.empty())
      EXPECT_EQ(cpus, c.cpus);
    else
      EXPECT_NE(error.find("is not a CPU list"), std::string::npos) << error;
  }
}

// Guards against a list that reads back as other CPUs.
TEST(CpuList, FormatsRangesAsTheKernelDoes) {
  EXPECT_EQ(formatCpuList({0, 1, 2, 3, 8}), "0-3,8");
  EXPECT_EQ(formatCpuList({4, 5}), "4,5");
  EXPECT_EQ(formatCpuList({7}), "7");
  EXPECT_EQ(formatCpuList({}), "");
}

// Guards against screening a CPU that does not exist, is offline or is
// outside the affinity mask (a Slurm job's few CPUs), and against leaving
// the mask's online CPUs out, or others out silently.
TEST(ChooseCpus, RequestedOnesMustExistBeOnlineAndInTheMask) {
  const Machine m = {{0, 1, 2, 3, 4, 5}, {0, 1, 2, 4, 5}, {0, 1, 2, 3, 4}};
  const struct {
    bool requested;
    std::vector<int32_t> wanted, screened, leftOut;
    const char *error;
  } cases[] = {
      {false, {}, {0, 1, 2, 4}, {5}, ""},
      {true, {1, 2}, {1, 2}, {}, ""},
      {true, {1, 9}, {}, {}, "cpu 9 does not exist"},
      {true, {3}, {}, {}, "cpu 3 is offline"},
      {true,
       {5},
       {},
       {},
       "cpu 5 is outside this process's affinity mask "
       "(0-4)"},
  };
  for (const auto &c : cases) {
    std::vector<int32_t> screened, leftOut;
    std::string error;
    EXPECT_EQ(chooseCpus(m, c.requested, c.wanted, screened, leftOut, error),
              *c.error == 0);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(screened, c.screened);
    EXPECT_EQ(leftOut, c.leftOut);
  }
}

// A /sys tree in a temporary folder, removed after the test.
class SysFixture : public testing::Test {
protected:
  std::string root;
  void SetUp() override {
    char folder[] = "/tmp/zavrix-screen-sys-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root = folder;
  }
  void TearDown() override {
    ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
  }
  void write(const std::string &path, const std::string &text) {
    const std::string full = root + "/" + path;
    ASSERT_EQ(std::system(("mkdir -p \"$(dirname '" + full + "')\"").c_str()),
              0);
    std::ofstream(full) << text;
  }
};

// Guards against a topology read from the wrong files, a missing one
// reported as core 0 instead of unknown, and CPUs taken from other entries
// of the cpu folder (cpufreq, cpuidle, vulnerabilities).
TEST_F(SysFixture, MachineAndTopologyFromSys) {
  write("devices/system/cpu/online", "0-2,4\n");
  write("devices/system/cpu/cpu0/topology/core_id", "0\n");
  write("devices/system/cpu/cpu0/topology/physical_package_id", "0\n");
  write("devices/system/cpu/cpu4/topology/core_id", "8\n");
  write("devices/system/cpu/cpu4/topology/physical_package_id", "1\n");
  write("devices/system/cpu/cpu12/topology/.keep", "");
  write("devices/system/cpu/cpufreq/.keep", "");
  write("devices/system/cpu/cpuidle/.keep", "");
  Machine m;
  std::string error;
  ASSERT_TRUE(readMachine(root, m, error)) << error;
  EXPECT_EQ(m.online, (std::vector<int32_t>{0, 1, 2, 4}));
  EXPECT_EQ(m.existing, (std::vector<int32_t>{0, 4, 12}));
  const Topology t4 = readTopology(root, 4), t12 = readTopology(root, 12);
  EXPECT_EQ((std::pair(t4.core, t4.package)), (std::pair(8, 1)));
  EXPECT_EQ((std::pair(t12.core, t12.package)), (std::pair(-1, -1)));
  EXPECT_EQ(readClockKhz(root.c_str(), 0), -1);
  write("devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "3600000\n");
  EXPECT_EQ(readClockKhz(root.c_str(), 0), 3600000);
}

// Guards against a screen that runs without knowing the online CPUs.
TEST_F(SysFixture, NoOnlineListIsAnError) {
  Machine m;
  std::string error;
  EXPECT_FALSE(readMachine(root, m, error));
  EXPECT_NE(error.find("online"), std::string::npos);
}

// Guards against missing the hypervisor flag, or finding it in another
// line or inside another flag's name.
TEST_F(SysFixture, HypervisorFromTheFlagsLine) {
  const struct {
    const char *cpuinfo;
    bool under;
  } cases[] = {
      {"model name\t: x hypervisor\nflags\t\t: fpu sse2 hypervisor avx\n",
       true},
      {"flags\t\t: fpu hypervisorless sse2\n", false},
      {"model name\t: hypervisor\nflags\t\t: fpu\n", false},
      {"", false},
  };
  for (const auto &c : cases) {
    write("cpuinfo", c.cpuinfo);
    EXPECT_EQ(underHypervisor(root + "/cpuinfo"), c.under) << c.cpuinfo;
  }
}

// Guards against a processor named otherwise than zavrix-report names it
// from the same node's results file (the fleet compares nodes of one
// processor by that name): the model name first, an AArch64 system's
// pieces in the reader's order, the first value of each, nothing invented.
TEST_F(SysFixture, ProcessorNamedAsTheReaderNamesIt) {
  const struct {
    const char *cpuinfo, *name;
  } cases[] = {
      {"processor\t: 0\nmodel name\t: AMD EPYC 9B45\nCPU part\t: 0xd08\n"
       "processor\t: 1\nmodel name\t: other\n",
       "AMD EPYC 9B45"},
      {"processor\t: 0\nCPU implementer\t: 0x41\nCPU part\t: 0xd08\n"
       "Hardware\t: BCM2835\nModel\t\t: Raspberry Pi 4 Model B Rev 1.1\n",
       "Raspberry Pi 4 Model B Rev 1.1, BCM2835, implementer 0x41, part 0xd08"},
      {"CPU implementer\t: 0x41\nCPU part\t: 0xd0c\n",
       "implementer 0x41, part 0xd0c"},
      {"processor\t: 0\nflags\t\t: fpu\n", "unknown"},
      {"", "unknown"},
  };
  for (const auto &c : cases) {
    write("cpuinfo", c.cpuinfo);
    EXPECT_EQ(processorName(root + "/cpuinfo"), c.name) << c.cpuinfo;
  }
  EXPECT_EQ(processorName(root + "/missing"), "unknown");
}

// Guards against a flipped field misnamed (the sign taken for the exponent,
// binary64's fields placed as binary32's) or a bit counted from the wrong
// end of its field.
TEST(Flip, NamesTheFieldAndTheBitWithinIt) {
  const struct {
    uint64_t xorBits;
    int32_t precision;
    const char *description, *fields;
  } cases[] = {
      {1u << 12, 0, "mantissa bit 12", "mantissa"},
      {1u << 23, 0, "exponent bit 0", "exponent"},
      {1u << 30, 0, "exponent bit 7", "exponent"},
      {1u << 31, 0, "sign bit", "sign"},
      {0x7000, 0, "mantissa bits 12-14", "mantissa"},
      {0x00c00000, 0, "exponent and mantissa bits 22-23", "exponent,mantissa"},
      {uint64_t{1} << 51, 1, "mantissa bit 51", "mantissa"},
      {uint64_t{1} << 52, 1, "exponent bit 0", "exponent"},
      {uint64_t{1} << 63, 1, "sign bit", "sign"},
      {(uint64_t{1} << 63) | 1, 1, "sign and mantissa bits 0-63",
       "sign,mantissa"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(describeFlip(c.xorBits, c.precision), c.description);
    EXPECT_EQ(flippedFields(c.xorBits, c.precision), c.fields);
  }
}

// Guards against a comparison that stops short of the last element, misses
// a difference that compares equal as a number (-0 and +0), or miscounts.
TEST(Compare, FindsTheFirstDifferingBitsAndCountsThem) {
  std::vector<float> x(101, 1.0f);
  std::vector<uint32_t> expected(101, 0x3f800000);
  EXPECT_EQ(compareBits(x.data(), expected.data(), 101).first, -1);
  x[100] = 1.0000001f;
  x[40] = 1.0000001f;
  Mismatch m = compareBits(x.data(), expected.data(), 101);
  EXPECT_EQ((std::pair(m.first, m.count)), (std::pair(40, 2)));
  std::vector<double> zeros(3, 0.0);
  std::vector<uint64_t> signs(3, 0);
  zeros[2] = -0.0;
  m = compareBits(zeros.data(), signs.data(), 3);
  EXPECT_EQ((std::pair(m.first, m.count)), (std::pair(2, 1)));
}

// Guards against naming a CPU slow from one cell's noise, against a CPU's
// own rate counted among the others', and against a verdict where no other
// CPU was measured.
TEST(Speed, RatioIsTheMedianOverCellsAgainstTheOthers) {
  const std::vector<std::vector<double>> rates = {
      {100, 200, 50}, {100, 200, 50}, {60, 120, 50}, {100, 0, 50}};
  EXPECT_DOUBLE_EQ(speedRatio(rates, 0), 1.0);
  EXPECT_DOUBLE_EQ(speedRatio(rates, 2), 0.6);
  EXPECT_DOUBLE_EQ(speedRatio(rates, 3), 1.0);
  EXPECT_DOUBLE_EQ(speedRatio({{100, 0}, {0, 100}}, 0), -1);
  EXPECT_DOUBLE_EQ(speedRatio({{100}}, 0), -1);
  EXPECT_DOUBLE_EQ(median({3, 1, 2}), 2);
  EXPECT_DOUBLE_EQ(median({4, 1, 3, 2}), 2.5);
}

// Guards against options taken wrongly: a value in the next argument or
// after "=", the level's name, the two time options together, numbers out
// of range.
TEST(Options, ParsesOrNamesTheError) {
  const struct {
    std::vector<const char *> args;
    Parsed parsed;
    const char *error; // a part of it
  } cases[] = {
      {{}, Parsed::run, ""},
      {{"--level", "long", "--cpus=0-3", "--json", "f"}, Parsed::run, ""},
      {{"--seconds=2.5", "--repeat-failures", "0"}, Parsed::run, ""},
      {{"--help"}, Parsed::help, ""},
      {{"--level"}, Parsed::usage, "--level needs a value"},
      {{"--level=slow"}, Parsed::usage, "quick, medium or long"},
      {{"--seconds", "-1"}, Parsed::usage, "above 0"},
      {{"--seconds", "nan"}, Parsed::usage, "above 0"},
      {{"--seconds", "86401"}, Parsed::usage, "at most 86400"},
      {{"--seconds", "1", "--level", "quick"}, Parsed::usage, "one of them"},
      {{"--repeat-failures", "1001"}, Parsed::usage, "from 0 to 1000"},
      {{"--repeat-failures", "+3"}, Parsed::usage, "from 0 to 1000"},
      {{"--json="}, Parsed::usage, "--json needs a file name"},
      {{"--help=yes"}, Parsed::usage, "takes no value"},
      {{"cpus"}, Parsed::usage, "unknown option cpus"},
  };
  for (const auto &c : cases) {
    std::vector<const char *> argv = {"zavrix-screen"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Options options;
    std::string error;
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(parseOptions(static_cast<int>(argv.size()), argv.data(), options,
                           error),
              c.parsed);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// Guards against levels whose whole screen outgrows its time as CPUs are
// added, and --seconds not being the time per CPU.
TEST(Options, PlansSplitTheLevelAmongTheCpus) {
  Options quick;
  const Plan q = planFor(quick, 15);
  EXPECT_DOUBLE_EQ(15 * q.alone + q.together, levels[0].seconds);
  Options perCpu;
  perCpu.level = -1;
  perCpu.seconds = 4;
  const Plan p = planFor(perCpu, 100);
  EXPECT_DOUBLE_EQ(p.alone + p.together, 4);
}

// Guards against a document broken by a quote, a backslash or a control
// character in a text (a file or path name).
TEST(Json, StringsEscaped) {
  EXPECT_EQ(jsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
}

} // namespace
