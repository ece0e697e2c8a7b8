// The fleet summary on generated fleets: real blocks with their rates
// scaled, check values set to 0, blocks cut, runs repeated, processors
// changed.
#include "helpers.h"

#include "zavrix-report/forms/details.h"
#include "zavrix-report/forms/fleet_json.h"
#include "zavrix-report/forms/fleet_text.h"
#include "zavrix-report/forms/junit.h"
#include "zavrix-report/forms/messages.h"
#include "zavrix-report/forms/metrics.h"
#include "zavrix-report/forms/reference.h"
#include "zavrix-report/forms/summary.h"
#include "zavrix-report/model/fleet.h"
#include "zavrix-report/model/fleet_summary.h"
#include "zavrix-report/read/job_records.h"
#include "zavrix-report/read/reference.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>
#include <cstdlib>
#include <locale>

using report::Block;
using report::NodeStatus;

namespace {

void add(report::Fleet &fleet, const std::string &node, const Variant &v) {
  const Read r = readText(blockText(v));
  ASSERT_EQ(r.blocks.size(), 1u) << r.messages;
  Block b = r.blocks[0];
  b.node = node;
  report::addToFleet(fleet, b);
}

const report::NodeSummary &nodeOf(const report::FleetSummary &s,
                                  const std::string &name) {
  for (const auto &n : s.nodes)
    if (n.node == name)
      return n;
  throw std::runtime_error("no node " + name);
}

} // namespace

// Guards against a wrong status for any kind of node, a slow node missed
// or a sound one called slow: a fleet of one program on two processors with
// a faulty, a slow, a cut, a missing and a repeatedly run node.
TEST(Fleet, NamesFailedMissingSlowAndIncompleteNodes) {
  report::Fleet fleet;
  const double scales[] = {0.97, 1.0, 1.02, 1.05, 0.9};
  for (int i = 0; i < 5; ++i)
    add(fleet, "n" + std::to_string(i + 1), {scales[i]});
  add(fleet, "n6", {0.6});                   // slow
  add(fleet, "n7", {0.5, 7});                // slow, but a 0 fails it
  add(fleet, "n8", {1.0, -1, "", "", true}); // cut short
  // Three runs, one of them slowed down: the median run counts.
  for (double scale : {1.0, 0.2, 1.01})
    add(fleet, "n10", {scale});
  // Half the rates on another processor: judged in its own group, whose
  // two nodes are too few to judge, counted apart.
  add(fleet, "n11", {0.5, -1, "", "Slow CPU"});
  add(fleet, "n12", {0.1, -1, "", "Slow CPU"});

  const report::FleetSummary s =
      report::summarize(fleet, 0.75, {"n1", "n9", "n9", "n10"});
  struct Expected {
    const char *node;
    NodeStatus status;
  };
  // The worst first, then by name as people number them.
  const Expected order[] = {
      {"n7", NodeStatus::failed},     {"n9", NodeStatus::missing},
      {"n6", NodeStatus::slow},       {"n8", NodeStatus::incomplete},
      {"n1", NodeStatus::ok},         {"n2", NodeStatus::ok},
      {"n3", NodeStatus::ok},         {"n4", NodeStatus::ok},
      {"n5", NodeStatus::ok},         {"n10", NodeStatus::ok},
      {"n11", NodeStatus::notJudged}, {"n12", NodeStatus::notJudged}};
  ASSERT_EQ(s.nodes.size(), std::size(order));
  for (std::size_t i = 0; i < std::size(order); ++i) {
    EXPECT_EQ(s.nodes[i].node, order[i].node);
    EXPECT_EQ(s.nodes[i].status, order[i].status) << order[i].node;
  }
  EXPECT_EQ(s.counts, (std::array<long, 8>{0, 1, 0, 1, 1, 1, 6, 2}));
  EXPECT_FALSE(report::fleetOk(s));

  const auto &failed = nodeOf(s, "n7").groups.at(0);
  EXPECT_EQ(failed.verdict, "errors");
  EXPECT_EQ(failed.failedTests, std::vector<int>{7});
  // Slow too, which the status does not say.
  EXPECT_EQ(report::nodeMessage(nodeOf(s, "n7")),
            "failed: zavrixg7: errors in 2T 2op 128KB; slow (ratio 0.50)");
  EXPECT_EQ(report::testName(7), "2T 2op 128KB");
  // The failed node's rates still count: n7 is among the 9 nodes of the
  // group, whose median is then n2's.
  EXPECT_EQ(failed.groupNodes, 9);
  EXPECT_NEAR(nodeOf(s, "n2").groups.at(0).ratio, 1.0, 0.011);
  EXPECT_NEAR(nodeOf(s, "n6").groups.at(0).ratio, 0.6, 0.01);
  const auto &repeated = nodeOf(s, "n10").groups.at(0);
  EXPECT_EQ(repeated.runs, 3);
  EXPECT_NEAR(repeated.ratio, 1.0, 0.011);
  const auto &other = nodeOf(s, "n12").groups.at(0);
  EXPECT_EQ(other.group.second, "Slow CPU");
  EXPECT_EQ(other.groupNodes, 2);
  EXPECT_FALSE(other.slow);
  EXPECT_EQ(nodeOf(s, "n8").groups.at(0).incomplete, 1);
}

// Guards against a wrong threshold or a group judged on too few nodes, and
// against an all-ok fleet that exits 3.
TEST(Fleet, JudgesSlowAgainstTheThresholdInGroupsOfThreeOrMore) {
  // The reference of a fleet of nodes at scale 1, as --save-reference
  // writes it and --reference reads it.
  report::Fleet healthy;
  add(healthy, "r1", {1.0});
  std::stringstream saved;
  report::writeReference(saved, report::summarize(healthy, 0.75, {}).medians);
  const report::Reference reference = report::readReference(saved);
  report::Reference elsewhere = reference; // of another processor only
  elsewhere.medians = {
      {{"zavrixg7", "Other CPU"}, reference.medians.begin()->second}};

  struct Case {
    std::vector<double> scales; // n1, n2, ...; the last is the one judged
    double slowRatio;
    const report::Reference *reference;
    NodeStatus status;
  };
  const Case cases[] = {
      {{1, 1, 0.7}, 0.75, nullptr, NodeStatus::slow},
      {{1, 1, 0.8}, 0.75, nullptr, NodeStatus::ok},
      {{1, 1, 0.8}, 0.9, nullptr, NodeStatus::slow},
      {{1, 0.5}, 0.75, nullptr, NodeStatus::notJudged}, // two nodes
      {{1, 1, 1}, 0.75, nullptr, NodeStatus::ok},
      // A slow half drags the group's median down: only a reference finds
      // it.
      {{1, 1, 1, 0.6, 0.6, 0.6}, 0.75, nullptr, NodeStatus::ok},
      {{1, 1, 1, 0.6, 0.6, 0.6}, 0.75, &reference, NodeStatus::slow},
      // Two nodes are judged against a reference, either way.
      {{1, 0.5}, 0.75, &reference, NodeStatus::slow},
      {{1, 0.9}, 0.75, &reference, NodeStatus::ok},
      // A group missing from the reference: against its own median.
      {{1, 1, 0.7}, 0.75, &elsewhere, NodeStatus::slow},
      {{1, 0.5}, 0.75, &elsewhere, NodeStatus::notJudged},
  };
  for (const Case &c : cases) {
    report::Fleet fleet;
    for (std::size_t i = 0; i < c.scales.size(); ++i)
      add(fleet, "n" + std::to_string(i + 1), {c.scales[i]});
    const auto s = report::summarize(fleet, c.slowRatio, {}, "", c.reference);
    const std::string last = "n" + std::to_string(c.scales.size());
    const auto &n = nodeOf(s, last);
    EXPECT_EQ(n.status, c.status)
        << last << " at " << c.scales.back() << " against " << c.slowRatio
        << (c.reference ? " with a reference" : "");
    EXPECT_EQ(n.groups.at(0).referenced, c.reference == &reference);
    EXPECT_EQ(n.groups.at(0).unreferenced, c.reference == &elsewhere);
    EXPECT_EQ(report::fleetOk(s), c.status != NodeStatus::slow);
  }
}

// Guards against slowness hidden by the median over all 24 tests (a whole
// thread row collapsed), noise taken for slowness (rates that vary from
// test to test and one bad run among five), and groups judged against each
// other (a fleet of two processors, one half as fast).
TEST(Fleet, FindsASlowRowAndKeepsNoiseAndGroupsApart) {
  // A block of node on processor, its rates times rows[row] and times a
  // noise of up to +-noise that differs from test to test.
  const auto addBlock = [](report::Fleet &fleet, const std::string &node,
                           const std::string &processor,
                           std::array<double, 4> rows, double noise = 0) {
    Block b = readText(blockText({1.0, -1, "", processor})).blocks.at(0);
    b.node = node;
    for (int t = 0; t < report::testCount; ++t) {
      auto &v = b.rates[t / 6][t % 6];
      const int step = (t * 7 + node.back() * 3) % 5 - 2;
      const double wobble = 1 + noise * step / 2;
      v = static_cast<int32_t>(*v * rows[t / 6] * wobble);
    }
    report::addToFleet(fleet, b);
  };
  const std::array<double, 4> sound{1, 1, 1, 1};
  report::Fleet fleet;
  for (const char *node : {"a1", "a2", "a3", "a4", "a5"})
    for (int run = 0; run < 5; ++run)
      addBlock(fleet, node, "",
               run == 2 ? std::array<double, 4>{.5, .5, .5, .5} : sound, 0.3);
  // The 8-thread row at 1 %: its ratio over 24 tests stays near 1.
  addBlock(fleet, "a6", "", {1, 1, 1, 0.01});
  // A processor half as fast, one of its nodes slow against its peers.
  for (const char *node : {"b1", "b2", "b3"})
    addBlock(fleet, node, "Half CPU", {.5, .5, .5, .5});
  addBlock(fleet, "b4", "Half CPU", {.3, .3, .3, .3});

  const auto s = report::summarize(fleet, report::defaultSlowRatio, {});
  for (const char *node : {"a1", "a2", "a3", "a4", "a5", "b1", "b2", "b3"})
    EXPECT_EQ(nodeOf(s, node).status, NodeStatus::ok) << node;
  const auto &collapsed = nodeOf(s, "a6");
  EXPECT_EQ(collapsed.status, NodeStatus::slow);
  const auto &g = collapsed.groups.at(0);
  EXPECT_GT(g.ratio, report::defaultSlowRatio);
  EXPECT_EQ(g.slowRow, 3);
  EXPECT_NEAR(g.rowRatios[3], 0.01, 0.002);
  std::ostringstream text;
  report::writeFleetText(text, s);
  EXPECT_NE(text.str().find("slow: the 8-thread tests at 0.01\n"),
            std::string::npos)
      << text.str();
  EXPECT_EQ(report::nodeMessage(collapsed),
            "slow: zavrixg7: the 8-thread tests at 0.01");
  EXPECT_EQ(nodeOf(s, "b4").status, NodeStatus::slow);
  EXPECT_NEAR(nodeOf(s, "b4").groups.at(0).ratio, 0.6, 0.01);
  EXPECT_EQ(nodeOf(s, "b4").groups.at(0).slowRow, -1); // slow as a whole
}

// Guards against a reference read wrong or taken from a file that is not
// one: a round trip, another format, another version, a group cut short.
TEST(Fleet, ReadsOnlyAReference) {
  for (const char *text :
       {"{\"format\": \"zavrix-report-fleet\", \"version\": 1}",
        "{\"format\": \"zavrix-report-reference\", \"version\": 2}",
        "{\"format\": \"zavrix-report-reference\", \"version\": 1, "
        "\"groups\": [{\"program\": \"zavrixg7\", \"processor\": \"A\", "
        "\"medians\": [1, 2]}]}",
        "not json"}) {
    std::istringstream in(text);
    EXPECT_THROW(report::readReference(in), std::runtime_error) << text;
  }
}

// Guards against losing a node's program in the summary: a node runs both
// programs, each judged in its own group; different arithmetic fails it.
TEST(Fleet, JudgesEachProgramOfANode) {
  report::Fleet fleet;
  for (const char *node : {"a", "b", "c"}) {
    add(fleet, node, {1.0});
    add(fleet, node, {1.0, -1, "", "", false, true});
  }
  // Check values that agree with each other but not with the exact ones.
  std::string text = blockText({1.0, -1, "", "", false, true});
  for (std::string::size_type at;
       (at = text.find("76384")) != std::string::npos;)
    text.replace(at, 5, "76385");
  const Read r = readText(text);
  Block b = r.blocks.at(0);
  b.node = "d";
  report::addToFleet(fleet, b);
  const auto s = report::summarize(fleet, 0.75, {});
  const auto &d = nodeOf(s, "d");
  EXPECT_EQ(d.status, NodeStatus::failed);
  ASSERT_EQ(d.groups.size(), 1u);
  EXPECT_EQ(d.groups[0].group.first, "zavrixdpg7");
  EXPECT_EQ(d.groups[0].verdict, "different arithmetic");
  EXPECT_EQ(d.groups[0].failedTests,
            (std::vector<int>{0, 6, 12, 18})); // the 12.8 KB column of 2 ops
  ASSERT_EQ(nodeOf(s, "a").groups.size(), 2u);
  EXPECT_EQ(nodeOf(s, "a").status, NodeStatus::ok);
}

// Guards against a verdict on another job's blocks (a node whose results
// file could not be written passing on an older job's good blocks), a
// record of zavrix-srun whose status or reason is lost, and a block cut
// before its processor judged in a group of its own: two jobs, a record of
// the second, blocks without a job.
TEST(Fleet, JudgesOneJobWithItsRecord) {
  report::Fleet fleet;
  const auto addJob = [&fleet](const std::string &node, const std::string &job,
                               const std::string &date, bool cutEarly = false) {
    Block b = readText(blockText({1.0})).blocks.at(0);
    b.node = node;
    b.information = "node=" + node + (job.empty() ? "" : " job=" + job);
    b.date = date;
    if (cutEarly) {
      b.processor.clear();
      b.complete = false;
      b.rates[3] = {};
      b.verdict = report::verdictOf(b);
    }
    report::addToFleet(fleet, b);
  };
  for (const char *node : {"n1", "n2", "n3", "n4"})
    addJob(node, "7", "2026-01-01T10:00:00");
  for (const char *node : {"n1", "n3"})
    addJob(node, "8", "2026-01-02T10:00:00");
  addJob("n4", "8", "2026-01-02T10:00:01", true);
  addJob("n6", "", "2025-01-01T10:00:00");
  std::istringstream text(
      "# zavrix-srun 1: how each node of job 8 ended\n"
      "job=8 date=2026-01-02T10:05:00 runs=1 timeout=300\n"
      "n1\tok\tfinished in 1 s\n"
      "n2\tfailed\tzavrixg7 exited with status 1 in run 1 of 1\n"
      "n3\tok\tfinished in 1 s\n"
      "n4\thung\ttimed out after 6 s in run 1 of 1\n"
      "n5\tmissing\tits task did not start\n"
      "n6\tbetter\ta status of a later version\n");
  auto record = report::readJobRecord(text);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->nodes.size(), 6u);
  report::addJobRecord(fleet, *record);
  std::istringstream other("a results file\n");
  EXPECT_FALSE(report::readJobRecord(other));

  ASSERT_EQ(report::latestJob(fleet), "8");
  const auto s = report::summarize(fleet, 0.75, {}, "8");
  struct Expected {
    const char *node;
    NodeStatus status;
    const char *reason, *message;
  };
  const Expected cases[] = {
      {"n1", NodeStatus::ok, "", "ok"},
      {"n2", NodeStatus::failed,
       "zavrixg7 exited with status 1 in run 1 of 1; no results of job 8; "
       "last seen in job 7",
       "failed: zavrixg7 exited with status 1 in run 1 of 1; no results of "
       "job 8; last seen in job 7"},
      {"n3", NodeStatus::ok, "", "ok"},
      {"n4", NodeStatus::hung, "timed out after 6 s in run 1 of 1",
       "hung: zavrixg7: 1 of 1 runs cut short; timed out after 6 s in run 1 "
       "of 1"},
      {"n5", NodeStatus::missing, "its task did not start; no results of job 8",
       "missing: its task did not start; no results of job 8"},
      {"n6", NodeStatus::ok, "", "ok"}, // without a job: judged along
  };
  ASSERT_EQ(s.nodes.size(), std::size(cases));
  for (const Expected &c : cases) {
    EXPECT_EQ(nodeOf(s, c.node).status, c.status) << c.node;
    EXPECT_EQ(nodeOf(s, c.node).reason, c.reason) << c.node;
    EXPECT_EQ(report::nodeMessage(nodeOf(s, c.node)), c.message) << c.node;
  }
  // The cut block, in the one group of its program, over 4 nodes.
  ASSERT_EQ(nodeOf(s, "n4").groups.size(), 1u);
  EXPECT_EQ(nodeOf(s, "n4").groups[0].group.second, "AMD EPYC");
  EXPECT_EQ(nodeOf(s, "n4").groups[0].groupNodes, 4);
  // And the JUnit report names the hung node's status, not "incomplete".
  std::ostringstream junit;
  report::writeFleetJunit(junit, s);
  const std::string hung = "<failure type=\"hung\" message=\"hung: 1 of 1 "
                           "runs cut short; timed out after 6 s in run 1 of 1";
  EXPECT_NE(junit.str().find(hung), std::string::npos) << junit.str();

  // The first job: all four ok, n5 and its record not part of it.
  const auto first = report::summarize(fleet, 0.75, {}, "7");
  EXPECT_EQ(first.counts, (std::array<long, 8>{0, 0, 0, 0, 0, 0, 5, 0}));
  EXPECT_TRUE(report::fleetOk(first));
}

// Guards against a run judging another run's blocks: every step of a Slurm
// job has the job's id, so that a second zavrix-srun in one allocation
// took the first one's failed test on n1 for its own. Each run, JOB.STEP,
// is judged alone with its record; the job as a whole takes them all.
TEST(Fleet, JudgesEachRunOfAJobAloneAndTheJobWhole) {
  report::Fleet fleet;
  const auto addRun = [&fleet](const std::string &node, const std::string &job,
                               const std::string &date, int failedTest = -1) {
    Block b = readText(blockText({1.0, failedTest})).blocks.at(0);
    b.node = node;
    b.information = "node=" + node + " job=" + job;
    b.date = date;
    report::addToFleet(fleet, b);
  };
  for (const char *node : {"n1", "n2", "n3"}) {
    addRun(node, "8.0", "2026-01-02T10:00:00",
           node == std::string("n1") ? 3 : -1);
    addRun(node, "8.1", "2026-01-02T11:00:00");
    addRun(node, "80.0", "2026-01-01T10:00:00", 3); // another job
  }
  std::istringstream text("job=8.0 date=2026-01-02T10:05:00\n"
                          "n1\tok\tfinished in 1 s\n"
                          "n4\tfailed\tzavrixg7 exited with status 1\n");
  report::addJobRecord(fleet, *report::readJobRecord(text));

  EXPECT_EQ(report::latestJob(fleet), "8.1");
  struct Case {
    const char *job;
    std::array<long, 8> counts; // per status, faulty first
    long runs;                  // of n2 in its group
  };
  const Case cases[] = {{"8.1", {0, 0, 0, 0, 0, 0, 3, 0}, 1},
                        {"8.0", {0, 2, 0, 0, 0, 0, 2, 0}, 1},
                        {"8", {0, 2, 0, 0, 0, 0, 2, 0}, 2}};
  for (const Case &c : cases) {
    const auto s = report::summarize(fleet, 0.75, {}, c.job);
    EXPECT_EQ(s.counts, c.counts) << c.job;
    EXPECT_EQ(nodeOf(s, "n2").groups.at(0).runs, c.runs) << c.job;
  }
  EXPECT_EQ(nodeOf(report::summarize(fleet, 0.75, {}, "8"), "n4").status,
            NodeStatus::failed);
  EXPECT_TRUE(report::ofJob("4711.2", "4711"));
  EXPECT_FALSE(report::ofJob("47112", "4711"));
  EXPECT_FALSE(report::ofJob("4711", "4711.2"));
}

// Guards against a node drained for slowness on its first run alone, and
// against the run that confirmed it judged without the fleet: zavrix-srun
// --drain runs a slow node again in a run of its own (outside an
// allocation, another Slurm job), whose record names the run it confirms;
// the latest run then means both, each node judged on all its runs of
// them, against the others' medians.
TEST(Fleet, JudgesAConfirmationWithTheRunItConfirms) {
  report::Fleet fleet;
  const auto addRun = [&fleet](const std::string &node, const std::string &job,
                               double scale) {
    Block b = readText(blockText({scale})).blocks.at(0);
    b.node = node;
    b.information = "node=" + node + " job=" + job;
    b.date = "2026-01-02T10:00:0" + std::to_string(job == "9.0");
    report::addToFleet(fleet, b);
  };
  for (const char *node : {"n1", "n2", "n3"})
    addRun(node, "8.0", 1.0);
  // n4 slow in its first run only, n5 in every one.
  addRun("n4", "8.0", 0.5);
  addRun("n5", "8.0", 0.5);
  for (const char *node : {"n4", "n5"})
    for (int k = 0; k < 2; ++k)
      addRun(node, "9.0", node == std::string("n4") ? 1.0 : 0.5);
  std::istringstream text("job=9.0 date=2026-01-02T10:05:00 confirms=8.0\n"
                          "n4\tok\tfinished in 2 s\n"
                          "n5\tok\tfinished in 2 s\n");
  report::addJobRecord(fleet, *report::readJobRecord(text));

  ASSERT_EQ(report::latestJob(fleet), "8.0,9.0");
  const auto s = report::summarize(fleet, 0.75, {}, "8.0,9.0");
  EXPECT_EQ(s.counts, (std::array<long, 8>{0, 0, 0, 0, 1, 0, 4, 0}));
  EXPECT_EQ(nodeOf(s, "n5").status, NodeStatus::slow);
  EXPECT_EQ(nodeOf(s, "n4").groups.at(0).runs, 3);
  EXPECT_EQ(nodeOf(s, "n1").groups.at(0).runs, 1);
  // The confirmation alone: two nodes, too few to judge, the others
  // missing.
  const auto alone = report::summarize(fleet, 0.75, {}, "9.0");
  EXPECT_EQ(alone.counts, (std::array<long, 8>{0, 0, 0, 3, 0, 0, 0, 2}));

  struct Case {
    const char *run, *jobs;
    bool of;
  };
  const Case cases[] = {{"9.0", "8.0,9.0", true},  {"8.0", "8.0,9.0", true},
                        {"9.1", "8.0,9", true},    {"90.0", "8.0,9", false},
                        {"8.1", "8.0,9.0", false}, {"8", "8.0,9.0", false},
                        {"4711", "4711,", true},   {"", "8.0", false}};
  for (const Case &c : cases)
    EXPECT_EQ(report::ofJob(c.run, c.jobs), c.of) << c.run << " " << c.jobs;
}

// Guards against a summary that the user or a script cannot read: the text
// names each node's status and failed tests, the JSON carries the group,
// the ratio, the failed tests and the message in each record, the lines
// for scripts each node's name, status and message.
TEST(Fleet, TextAndJson) {
  report::Fleet fleet;
  add(fleet, "n1", {1.0});
  add(fleet, "n2", {1.0, 6});
  add(fleet, "n3", {0.5});
  const auto s = report::summarize(fleet, 0.75, {"n4"});

  std::ostringstream text;
  report::writeFleetText(text, s);
  const std::string t = text.str();
  for (const char *line :
       {"\nn2    failed      zavrixg7       1   1.00  AMD EPYC\n"
        "                    errors in 2T 2op 12.8KB\n",
        "\nn4    missing\n", "\nn3    slow ",
        "\n4 nodes: 1 failed, 0 hung, 1 missing, 1 slow, 0 incomplete, 1 ok, 0 "
        "not judged\n"})
    EXPECT_NE(t.find(line), std::string::npos) << line << "\nin:\n" << t;

  std::ostringstream json;
  report::writeFleetJson(json, s);
  const auto j = nlohmann::json::parse(json.str());
  EXPECT_EQ(j["format"], "zavrix-report-fleet");
  EXPECT_EQ(j["version"], 2);
  EXPECT_EQ(j["counts"]["failed"], 1);
  ASSERT_EQ(j["nodes"].size(), 4u);
  const auto &n2 = j["nodes"][0];
  EXPECT_EQ(n2["node"], "n2");
  EXPECT_EQ(n2["status"], "failed");
  EXPECT_EQ(n2["groups"][0]["program"], "zavrixg7");
  EXPECT_EQ(n2["groups"][0]["processor"], "AMD EPYC");
  EXPECT_EQ(n2["groups"][0]["failed_tests"],
            nlohmann::json::array({"2T 2op 12.8KB"}));
  EXPECT_EQ(j["nodes"][1]["status"], "missing");
  EXPECT_TRUE(j["nodes"][1]["file"].is_null());
  EXPECT_NEAR(j["nodes"][2]["groups"][0]["ratio"].get<double>(), 0.5, 0.01);
  EXPECT_EQ(n2["message"], "failed: zavrixg7: errors in 2T 2op 12.8KB");
  EXPECT_EQ(j["nodes"][3]["message"], "ok");

  std::ostringstream lines;
  report::writeFleetMessages(lines, s);
  EXPECT_EQ(lines.str(), "n2\tfailed\tfailed: zavrixg7: errors in 2T 2op "
                         "12.8KB\nn4\tmissing\tmissing\nn3\tslow\tslow: "
                         "zavrixg7: ratio 0.50\nn1\tok\tok\n");
}

// Guards against two nodes or two processors whose names share a long
// start shown alike (cut to the start they share), and a summary whose
// lines a terminal of 80 columns wraps: names of nodes and processors
// longer than their columns, details longer than a line.
TEST(Fleet, NamesWholeWithin80Columns) {
  report::Fleet fleet;
  const std::string xeon = "Intel(R) Xeon(R) Platinum ";
  for (const char *node : {"gpu-node-101", "gpu-node-102", "gpu-node-103"})
    add(fleet, node, {1.0, -1, "", xeon + "8380 CPU @ 2.30GHz"});
  add(fleet, "gpu-node-104",
      {1.0, 3, "", xeon + "8358 CPU @ 2.60GHz", false, false, 2});
  add(fleet, "gpu-node-compute-rack-17-8358", {});
  report::addFileProblem(fleet, "gpu-node-compute-rack-17-8359",
                         "results/gpu-node-compute-rack-17-8359/ZAVRIX.txt",
                         "results file not read to its end: binary data");
  std::ostringstream out;
  report::writeFleetText(out, report::summarize(fleet, 0.75, {}));
  const std::string text = out.str();
  for (const char *line :
       {"\ngpu-node-101      ok          zavrixg7       1   1.00\n"
        "                                Intel(R) Xeon(R) Platinum 8380 CPU @ "
        "2.30GHz\n",
        "\ngpu-node-104      failed      zavrixg7       1   1.00\n"
        "                                Intel(R) Xeon(R) Platinum 8358 CPU @ "
        "2.60GHz\n"
        "                                errors in 1T 32op 12.8KB; the 4- and "
        "8-thread\n"
        "                                tests could not start; not judged: 1 "
        "node in\n"
        "                                the group\n",
        "\ngpu-node-compute-rack-17-8358\n"
        "                  not judged  zavrixg7       1   1.00  AMD EPYC\n",
        "\ngpu-node-compute-rack-17-8359\n"
        "                  missing     results file not read to its end: "
        "binary data\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
  expectWithin80Columns(text);
}

// Guards against a node whose tests could not start called faulty in its
// arithmetic, or passing: it fails with the tests named, by their rows
// where whole rows did not run, and a wrong check value beside them is
// still named as errors.
TEST(Fleet, NamesTheTestsThatCouldNotStart) {
  struct Case {
    std::vector<int> tests;
    const char *text;
  };
  const auto row = [](int r) {
    std::vector<int> tests;
    for (int t = r * 6; t < r * 6 + 6; ++t)
      tests.push_back(t);
    return tests;
  };
  const std::vector<int> eight = row(3);
  std::vector<int> twoRows = row(2), threeRows = row(1), rowAndOne = eight;
  twoRows.insert(twoRows.end(), eight.begin(), eight.end());
  threeRows.insert(threeRows.end(), twoRows.begin(), twoRows.end());
  rowAndOne.insert(rowAndOne.begin(), 14);
  const Case cases[] = {
      {eight, "the 8-thread tests could not start"},
      {twoRows, "the 4- and 8-thread tests could not start"},
      {threeRows, "the 2-, 4- and 8-thread tests could not start"},
      {{14}, "the test 4T 2op 12800KB could not start"},
      {{6, 14}, "the tests 2T 2op 12.8KB, 4T 2op 12800KB could not start"},
      {rowAndOne,
       "the 8-thread tests and the test 4T 2op 12800KB could not start"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(report::notRunText(c.tests), c.text);

  report::Fleet fleet;
  add(fleet, "n1", {});
  add(fleet, "n2", {1.0, -1, "", "", false, false, 1});
  add(fleet, "n3", {1.0, -1, "", "", false, false, 2});
  add(fleet, "n3", {1.0, 3});
  const auto s = report::summarize(fleet, 0.75, {});
  const auto &n2 = nodeOf(s, "n2");
  EXPECT_EQ(n2.status, NodeStatus::failed);
  EXPECT_EQ(n2.groups.at(0).verdict, "not run");
  EXPECT_EQ(n2.groups.at(0).failedTests, std::vector<int>{});
  EXPECT_EQ(n2.groups.at(0).notRunTests, eight);
  EXPECT_EQ(nodeOf(s, "n3").groups.at(0).verdict, "errors");
  EXPECT_EQ(nodeOf(s, "n1").status, NodeStatus::ok);

  std::ostringstream text;
  report::writeFleetText(text, s);
  for (const char *line :
       {"\nn2    failed      zavrixg7       1   1.00  AMD EPYC\n"
        "                    the 8-thread tests could not start\n",
        "\n                    errors in 1T 32op 12.8KB; the 4- and 8-thread "
        "tests could\n                    not start\n"})
    EXPECT_NE(text.str().find(line), std::string::npos) << line << text.str();
  EXPECT_EQ(text.str().find("errors in 8T"), std::string::npos);

  std::ostringstream json;
  report::writeFleetJson(json, s);
  const auto j = nlohmann::json::parse(json.str());
  const auto &group = j["nodes"][0]["groups"][0];
  EXPECT_EQ(j["nodes"][0]["node"], "n2");
  EXPECT_EQ(group["verdict"], "not run");
  EXPECT_EQ(group["failed_tests"], nlohmann::json::array());
  EXPECT_EQ(group["not_run_tests"].size(), 6u);
  EXPECT_EQ(group["not_run_tests"][0], "8T 2op 12.8KB");
  EXPECT_FALSE(j["nodes"][2]["groups"][0].contains("not_run_tests"));
}

// Guards against a results file that gave nothing, or not all it holds,
// passing unseen: its node is missing, or at least incomplete, with the
// reason in the text and the JSON; an expected node is listed once.
TEST(Fleet, AFileProblemMakesItsNodeMissingOrIncomplete) {
  report::Fleet fleet;
  add(fleet, "n1", {});
  add(fleet, "n2", {1.0, 3});
  add(fleet, "n3", {});
  report::addFileProblem(fleet, "n2", "r/n2/ZAVRIX.txt",
                         "results file not read to its end: binary data");
  report::addFileProblem(fleet, "n3", "r/n3/ZAVRIX.txt",
                         "results file not read to its end: binary data");
  report::addFileProblem(fleet, "n4", "r/n4/ZAVRIX.txt",
                         "results file is empty");
  const auto s = report::summarize(fleet, 0.75, {"n4", "n5"});
  EXPECT_EQ(s.counts, (std::array<long, 8>{0, 1, 0, 2, 0, 1, 1, 0}));
  EXPECT_EQ(nodeOf(s, "n2").status, NodeStatus::failed); // the worst
  EXPECT_EQ(nodeOf(s, "n3").status, NodeStatus::incomplete);
  EXPECT_EQ(nodeOf(s, "n4").status, NodeStatus::missing);
  EXPECT_EQ(nodeOf(s, "n4").file, "r/n4/ZAVRIX.txt");
  EXPECT_EQ(nodeOf(s, "n5").reason, "");

  std::ostringstream text;
  report::writeFleetText(text, s);
  for (const char *line :
       {"\nn4    missing     results file is empty\n",
        "\nn3    incomplete  zavrixg7       1   1.00  AMD EPYC\n"
        "                    results file not read to its end: binary data\n",
        "\nn5    missing\n"})
    EXPECT_NE(text.str().find(line), std::string::npos) << line << text.str();

  std::ostringstream json;
  report::writeFleetJson(json, s);
  const auto j = nlohmann::json::parse(json.str());
  for (const auto &n : j["nodes"]) {
    SCOPED_TRACE(n.dump());
    const std::string node = n["node"];
    EXPECT_EQ(n.contains("reason"), node != "n1" && node != "n5");
    if (node == "n4") {
      EXPECT_EQ(n["reason"], "results file is empty");
      EXPECT_EQ(n["file"], "r/n4/ZAVRIX.txt");
    }
  }
}

// Guards against names that do not match or break the output: a node's
// name is its bytes, so an expected name that is not UTF-8 matches its
// folder's, and every output writes it as valid UTF-8, its columns aligned
// by characters.
TEST(Fleet, NamesAreTheirBytesAndWrittenAsValidUtf8) {
  report::Fleet fleet;
  for (const char *node : {"n\xe9", "n\xc5\x93ud", "n\x1b[2J"})
    add(fleet, node, {});
  const auto s =
      report::summarize(fleet, 0.75, {"n\xe9", "n\xc5\x93ud", "n\xe8"});
  EXPECT_EQ(s.counts, (std::array<long, 8>{0, 0, 0, 1, 0, 0, 3, 0}));
  std::ostringstream text;
  report::writeFleetText(text, s);
  for (const char *line :
       {"\nn\xc5\x93ud   ok          zavrixg7", "\nn?     ok          zavrixg7",
        "\nn?[2J  ok          zavrixg7", "\nn?     missing\n"})
    EXPECT_NE(text.str().find(line), std::string::npos) << line << text.str();
  std::ostringstream json;
  report::writeFleetJson(json, s);
  const auto j = nlohmann::json::parse(json.str());
  EXPECT_EQ(j["nodes"][0]["node"], "n?"); // the missing one
  EXPECT_EQ(j["counts"]["missing"], 1);
}

// Guards against a node named by the wrong thing: the note's node= word
// wins over the folder, which names the node otherwise.
TEST(Fleet, NodeFromTheNoteElseTheFolder) {
  struct Case {
    const char *note, *folder, *node;
  };
  const Case cases[] = {{"node=n7 job=12", "n1", "n7"},
                        {"job=12 node=n7", "n1", "n7"},
                        {"job=12\tnode=n\xe9\tx", "n1", "n\xe9"},
                        {"first run", "n1", "n1"},
                        {"node= job=1", "n1", "n1"},
                        {"", "", ""}};
  for (const Case &c : cases) {
    std::istringstream in(blockText({1.0, -1, c.note}));
    std::ostringstream messages;
    std::string node = "unread";
    report::readResults(
        in, "f", [&node](const Block &b) { node = b.node; }, messages,
        c.folder);
    EXPECT_EQ(node, c.node) << c.note;
  }
  EXPECT_EQ(report::folderOf("results/n3/ZAVRIX.txt"), "n3");
  EXPECT_EQ(report::folderOf("results/n3/./ZAVRIX.txt"), "n3");
}

// Guards against statistics over the wrong runs or a wrong median: three
// runs of one node and one run of another, each machine and program apart.
TEST(Summary, MedianLowestAndHighestPerMachine) {
  std::ostringstream out;
  report::SummaryWriter writer(out);
  for (double scale : {1.0, 0.5, 1.2}) {
    Block b = readText(blockText({scale})).blocks.at(0);
    b.node = "n1";
    writer.block(b);
  }
  Block other = readText(blockText({2.0})).blocks.at(0);
  other.node = "n2";
  writer.block(other);
  writer.end();
  const std::string text = out.str();
  // 1T, 2 ops at 12.8 KB: 22470 times 1, 0.5 and 1.2.
  for (const char *line :
       {"\nn1  zavrixg7  AMD EPYC: 3 runs\n",
        "\n 1T  median    22470   18798   12031   65586   49590   65581\n",
        "\n     lowest    11235    9399    6016   32793   24795   32791\n",
        "\n     highest   26964   22558   14437   78703   59508   78697\n",
        "\nn2  zavrixg7  AMD EPYC: 1 run\n",
        "\n 1T  median    44940   37596   24062  131172   99180  131162\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
}

// Guards against two machines whose names share a long start looking alike,
// or a machine's line wrapping in a terminal of 80 columns: the names whole,
// the line wrapped.
TEST(Summary, NamesMachinesWholeWithin80Columns) {
  std::ostringstream out;
  report::SummaryWriter writer(out);
  for (const char *model : {"8380 CPU @ 2.30GHz", "8358 CPU @ 2.60GHz"}) {
    Variant v;
    v.processor = std::string("Intel(R) Xeon(R) Platinum ") + model;
    Block b = readText(blockText(v)).blocks.at(0);
    b.node = "gpu-node-compute-rack-17-" + std::string(model).substr(0, 4);
    writer.block(b);
  }
  writer.end();
  const std::string text = out.str();
  for (const char *line :
       {"\ngpu-node-compute-rack-17-8358  zavrixg7\n  Intel(R) Xeon(R) "
        "Platinum 8358 CPU @ 2.60GHz: 1 run\n",
        "\ngpu-node-compute-rack-17-8380  zavrixg7\n  Intel(R) Xeon(R) "
        "Platinum 8380 CPU @ 2.30GHz: 1 run\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
  expectWithin80Columns(text);
}

// The C library keeps the folders of LOCPATH that it parsed for the life
// of the process: not a leak of ours, whatever LeakSanitizer says.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer's own hook
extern "C" const char *__lsan_default_suppressions() {
  return "leak:__argz_add_sep\n";
}

namespace {

// The name of a locale that writes decimals with a comma, made with
// localedef in a folder of the test's (LOCPATH) where the system has none;
// empty when none can be had.
std::string commaLocale() {
  for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
    try {
      if (std::use_facet<std::numpunct<char>>(std::locale(name))
              .decimal_point() == ',')
        return name;
    } catch (const std::runtime_error &) { // not installed
    }
  const std::string folder = testing::TempDir() + "locales";
  const std::string make = "mkdir -p '" + folder + "' && localedef -i de_DE " +
                           "-f UTF-8 '" + folder +
                           "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0)
    return {};
  setenv("LOCPATH", folder.c_str(), 1);
  try {
    static_cast<void>(std::locale("de_DE.UTF-8"));
    return "de_DE.UTF-8";
  } catch (const std::runtime_error &) {
    return {};
  }
}

// The lines of text that start with start.
std::vector<std::string> linesStarting(const std::string &text,
                                       const std::string &start) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0)
      lines.push_back(line);
  return lines;
}

} // namespace

// Guards against metrics that node_exporter rejects or that say the wrong
// thing: decimals written with the locale's comma or integers grouped, a
// missing program without its verdict, rates of tests that did not run,
// the labels of a test wrong, the ratio or the times lost; and the blocks
// of two nodes written as one node's.
TEST(Metrics, OneNodesCheckInTheTextFormatWhateverTheLocale) {
  const std::string comma = commaLocale();
  if (comma.empty())
    GTEST_SKIP() << "no locale with a decimal comma, and localedef cannot "
                    "make de_DE.UTF-8";
  report::Fleet healthy;
  add(healthy, "n1", {});
  const report::Reference reference =
      report::summarize(healthy, 0.85, {}).medians;
  report::Fleet fleet;
  add(fleet, "n1", {0.5, -1, "", "", false, false, 1}); // 8 threads not run
  const report::FleetSummary s =
      report::summarize(fleet, 0.85, {}, "", &reference);
  report::CheckTimes times;
  times.started = 1798200000;
  times.seconds = {{"zavrixg7", 0.217}, {"zavrixdpg7", 20.5}};

  const std::locale before = std::locale::global(std::locale(comma));
  const std::string cBefore = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, comma.c_str());
  std::ostringstream out;
  report::writeFleetMetrics(out, s, times);
  std::setlocale(LC_ALL, cBefore.c_str());
  std::locale::global(before);
  const std::string text = out.str();

  const std::string verdict = "zavrix_verdict{program=\"";
  EXPECT_EQ(linesStarting(text, verdict + "zavrixg7\""),
            (std::vector<std::string>{
                verdict + "zavrixg7\",status=\"ok\"} 0",
                verdict + "zavrixg7\",status=\"errors\"} 0",
                verdict + "zavrixg7\",status=\"different arithmetic\"} 0",
                verdict + "zavrixg7\",status=\"not run\"} 1",
                verdict + "zavrixg7\",status=\"incomplete\"} 0",
                verdict + "zavrixg7\",status=\"unknown build\"} 0",
                verdict + "zavrixg7\",status=\"missing\"} 0"}));
  EXPECT_EQ(
      linesStarting(text, verdict + "zavrixdpg7\",status=\"missing\""),
      std::vector<std::string>{verdict + "zavrixdpg7\",status=\"missing\"} 1"});
  const std::vector<std::string> rates =
      linesStarting(text, "zavrix_rate_flops{");
  ASSERT_EQ(rates.size(), 18u); // 3 rows of 6; none of zavrixdpg7
  const Read r = readText(blockText({0.5}));
  const int32_t first = *r.blocks.at(0).rates[0][0];
  EXPECT_EQ(rates[0], "zavrix_rate_flops{program=\"zavrixg7\",kernel=\"2op\","
                      "threads=\"1\",bytes=\"12800\"} " +
                          std::to_string(first) + "000000");
  EXPECT_EQ(rates[17].rfind("zavrix_rate_flops{program=\"zavrixg7\",kernel="
                            "\"32op\",threads=\"4\",bytes=\"12800000\"} ",
                            0),
            0u)
      << rates[17];
  const std::vector<std::string> ratio =
      linesStarting(text, "zavrix_reference_ratio{");
  ASSERT_EQ(ratio.size(), 1u);
  const std::string ratioStart =
      "zavrix_reference_ratio{program=\"zavrixg7\"} ";
  ASSERT_EQ(ratio[0].rfind(ratioStart, 0), 0u) << ratio[0];
  EXPECT_NEAR(std::stod(ratio[0].substr(ratioStart.size())), 0.5, 0.01);
  for (const auto &[name, value] :
       {std::pair{"zavrix_run_timestamp_seconds{program=\"zavrixdpg7\"} ",
                  "1798200000"},
        std::pair{"zavrix_run_duration_seconds{program=\"zavrixg7\"} ",
                  "0.217"},
        std::pair{"zavrix_run_duration_seconds{program=\"zavrixdpg7\"} ",
                  "20.5"}})
    EXPECT_EQ(linesStarting(text, name),
              std::vector<std::string>{name + std::string(value)});
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line[0] != '#') {
      EXPECT_EQ(
          line.substr(line.rfind(' ') + 1).find_first_not_of("0123456789."),
          std::string::npos)
          << line;
    }
  for (const char *help :
       {"# HELP zavrix_verdict The verdict of the last check of each program: "
        "1 for its status, 0 for the others.\n# TYPE zavrix_verdict gauge\n",
        "\n# HELP zavrix_run_duration_seconds How long the last run of each "
        "program took.\n# TYPE zavrix_run_duration_seconds gauge\n"})
    EXPECT_NE(text.find(help), std::string::npos) << help;

  add(fleet, "n2", {});
  std::ostringstream two;
  EXPECT_THROW(
      report::writeFleetMetrics(two, report::summarize(fleet, 0.85, {}), times),
      std::runtime_error);
}
