// The screens in the fleet: which screen of a node is judged, how its
// status joins its blocks', and the comparison of its CPUs with the
// fleet's.
#include "helpers.h"

#include "zavrix-report/common/text.h"
#include "zavrix-report/forms/details.h"
#include "zavrix-report/model/fleet.h"
#include "zavrix-report/model/fleet_summary.h"
#include "zavrix-report/read/screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>

using report::CpuStatus;
using report::NodeStatus;

namespace {

// A screen of node in run, started at day (2026-12-<day>), of two CPUs
// of this status, each at rate MFLOPS on one path, precision and kernel.
report::Screen screen(const std::string &node, const std::string &run, int day,
                      CpuStatus status, double rate = 1000) {
  report::Screen s;
  s.file = node + "/zavrix-screen.jsonl";
  s.line = 1;
  s.node = node;
  s.run = run;
  s.processor = "AMD EPYC";
  s.started = "2026-12-" + std::to_string(day) + "T08:00:00.000Z";
  s.cells = {{"AVX2", "binary64", "triadplus2"}};
  for (long cpu = 0; cpu < 2; ++cpu) {
    report::ScreenCpu c;
    c.cpu = c.core = cpu;
    c.package = 0;
    c.status = status;
    c.rates = {rate};
    s.cpus.push_back(c);
  }
  return s;
}

void addBlock(report::Fleet &fleet, const std::string &node, const Variant &v) {
  const Read r = readText(blockText(v));
  ASSERT_EQ(r.blocks.size(), 1u) << r.messages;
  report::Block b = r.blocks[0];
  b.node = node;
  report::addToFleet(fleet, b);
}

// The local time zone set to zone while it lives.
class TimeZone {
public:
  explicit TimeZone(const char *zone) {
    if (const char *now = std::getenv("TZ"))
      before_ = now;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (before_)
      setenv("TZ", before_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  TimeZone(const TimeZone &) = delete;
  TimeZone &operator=(const TimeZone &) = delete;

private:
  std::optional<std::string> before_;
};

NodeStatus statusOf(const report::FleetSummary &s, const std::string &node) {
  for (const auto &n : s.nodes)
    if (n.node == node)
      return n.status;
  throw std::runtime_error("no node " + node);
}

} // namespace

// Guards against a stale screen judged: the latest run's screens, the
// latest of a node's in one run, those of the run --job names; a screen
// of no run judged along, as a block of no job is.
TEST(Screens, TheScreensOfTheJudgedRunAreJudged) {
  report::Fleet fleet;
  report::addScreen(fleet, screen("n1", "4711.0", 20, CpuStatus::failed));
  report::addScreen(fleet, screen("n1", "4712.0", 21, CpuStatus::ok));
  // Within a run, the later screen counts, in whatever order read.
  report::addScreen(fleet, screen("n2", "4712.0", 22, CpuStatus::failed));
  report::addScreen(fleet, screen("n2", "4712.0", 21, CpuStatus::ok));
  report::addScreen(fleet, screen("n3", "", 1, CpuStatus::slow));
  // Of a screen of no run and one of the run, the later counts.
  report::addScreen(fleet, screen("n5", "", 1, CpuStatus::failed));
  report::addScreen(fleet, screen("n5", "4712.0", 21, CpuStatus::ok));
  EXPECT_EQ(report::latestJob(fleet), "4712.0");
  const auto latest = report::summarize(fleet, 0.85, {}, "4712.0");
  EXPECT_EQ(statusOf(latest, "n1"), NodeStatus::ok);
  EXPECT_EQ(statusOf(latest, "n2"), NodeStatus::faulty);
  EXPECT_EQ(statusOf(latest, "n3"), NodeStatus::slow);
  EXPECT_EQ(statusOf(latest, "n5"), NodeStatus::ok);
  EXPECT_EQ(latest.nodes.front().node, "n2"); // faulty first
  EXPECT_EQ(statusOf(report::summarize(fleet, 0.85, {}, "4711"), "n1"),
            NodeStatus::faulty);
  // A CPU left out of the screen's affinity mask: not screened, never ok.
  report::Screen part = screen("n6", "4712.0", 21, CpuStatus::ok);
  part.leftOut = {2, 3};
  report::addScreen(fleet, part);
  EXPECT_EQ(statusOf(report::summarize(fleet, 0.85, {}, "4712.0"), "n6"),
            NodeStatus::incomplete);
  // A node screened in another run only is missing from this one.
  report::addScreen(fleet, screen("n4", "4711.0", 20, CpuStatus::ok));
  EXPECT_EQ(statusOf(report::summarize(fleet, 0.85, {}, "4712.0"), "n4"),
            NodeStatus::missing);
}

// Guards against a screen's start (UTC) compared as text with the blocks'
// dates (local time): east of Greenwich a screen run after the benchmark
// read as older, and the benchmark's run judged as the latest.
TEST(Screens, AScreensUtcStartComparesWithTheBlocksLocalDates) {
  const TimeZone tokyo("JST-9"); // UTC + 9 h
  EXPECT_EQ(report::localDate("2026-12-25T01:30:00.123Z"),
            "2026-12-25T10:30:00");
  EXPECT_EQ(report::localDate("yesterday"), "");
  const Read r = readText(blockText({}));
  ASSERT_EQ(r.blocks.size(), 1u) << r.messages;
  report::Block b = r.blocks[0];
  b.node = "n1";
  b.startedRun = "100";
  b.date = "2026-12-25T10:00:00";
  report::Fleet fleet;
  report::addToFleet(fleet, b);
  report::Screen later = screen("n1", "101", 25, CpuStatus::ok);
  later.started = "2026-12-25T01:30:00.000Z"; // 10:30 in Tokyo
  report::addScreen(fleet, later);
  EXPECT_EQ(report::latestJob(fleet), "101");
}

// Guards against a screen's verdict lost beside the blocks of its run, or
// a block's lost beside a clean screen: the worse of the two counts.
TEST(Screens, ANodeWithBlocksAndAScreenHasTheWorseStatus) {
  struct Case {
    int zeroCheck; // the block fails where one of its checks is 0
    CpuStatus cpus;
    NodeStatus status;
  };
  const Case cases[] = {
      {-1, CpuStatus::ok, NodeStatus::notJudged}, // one node: not judged
      {7, CpuStatus::failed, NodeStatus::faulty},
      {7, CpuStatus::ok, NodeStatus::failed},
      {7, CpuStatus::slow, NodeStatus::failed},
      {-1, CpuStatus::slow, NodeStatus::slow},
      {-1, CpuStatus::notScreened, NodeStatus::incomplete},
  };
  for (const Case &c : cases) {
    report::Fleet fleet;
    addBlock(fleet, "n1", {1.0, c.zeroCheck, "node=n1 job=8.0"});
    report::addScreen(fleet, screen("n1", "8.0", 20, c.cpus));
    const auto s = report::summarize(fleet, 0.85, {}, "8.0");
    ASSERT_EQ(s.nodes.size(), 1u);
    EXPECT_EQ(s.nodes[0].status, c.status) << static_cast<int>(c.cpus);
  }
}

// Guards against the hardware named, and the node drained as faulty, for a
// defect of the build: a screen whose CPUs all fail alike, as its document
// says, fails its node and says that the build is suspect.
TEST(Screens, EveryCpuFailingAlikeFailsTheNodeNotItsHardware) {
  std::istringstream lines(fixtureText("screens/zavrix-screen.jsonl"));
  std::string line;
  for (int i = 0; i < 2; ++i)
    std::getline(lines, line); // n2, whose screen names failing CPUs
  const std::string clean = "\"all_fail_alike\":false";
  ASSERT_NE(line.find(clean), std::string::npos);
  for (const bool alike : {false, true}) {
    std::string text = line;
    if (alike)
      text.replace(text.find(clean), clean.size(), "\"all_fail_alike\":true");
    std::istringstream in(text + "\n");
    std::ostringstream messages;
    report::readScreens(
        in, "n2/zavrix-screen.jsonl", "n2",
        [&](const report::Screen &s) {
          report::Fleet one;
          report::addScreen(one, s);
          const auto summary = report::summarize(one, 0.85, {}, "4711.0");
          ASSERT_EQ(summary.nodes.size(), 1u);
          const auto &n = summary.nodes[0];
          EXPECT_EQ(n.status, alike ? NodeStatus::failed : NodeStatus::faulty);
          EXPECT_EQ(report::screenDetails(*n.screen).find(
                        "the build or its reference table is "
                        "suspect, not the hardware") != std::string::npos,
                    alike);
        },
        messages);
    EXPECT_EQ(messages.str(), "");
  }
}

// Guards against a node slow on every CPU passed for want of a peer, or
// a sound one called slow: against the fleet's median of its processor
// only with three nodes or more, below the threshold on every CPU.
TEST(Screens, ANodeSlowOnEveryCpuIsSlowAgainstTheFleet) {
  struct Case {
    std::vector<double> rates; // of n1, n2, ...; n1 judged
    NodeStatus n1;
  };
  const Case cases[] = {
      {{600, 1000, 1000}, NodeStatus::slow},
      {{600, 1000}, NodeStatus::ok}, // two nodes: no fleet to judge by
      {{900, 1000, 1000}, NodeStatus::ok},
      {{600, 600, 1000, 1000}, NodeStatus::slow},
  };
  for (const Case &c : cases) {
    report::Fleet fleet;
    for (std::size_t i = 0; i < c.rates.size(); ++i)
      report::addScreen(fleet, screen("n" + std::to_string(i + 1), "8.0", 20,
                                      CpuStatus::ok, c.rates[i]));
    const auto s = report::summarize(fleet, 0.85, {}, "8.0");
    EXPECT_EQ(statusOf(s, "n1"), c.n1) << c.rates.size();
  }
  // One CPU at full speed: not every CPU is slow.
  report::Fleet fleet;
  report::Screen half = screen("n1", "8.0", 20, CpuStatus::ok, 600);
  half.cpus[1].rates[0] = 1000;
  report::addScreen(fleet, half);
  for (const char *node : {"n2", "n3"})
    report::addScreen(fleet, screen(node, "8.0", 20, CpuStatus::ok));
  EXPECT_EQ(statusOf(report::summarize(fleet, 0.85, {}, "8.0"), "n1"),
            NodeStatus::ok);
}
