// The program as a user meets it: run on fixture files, its output read back.
#include "helpers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

struct Outcome {
  int status;
  std::string out, err;
};

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs zavrix-report with args (a shell word list) in the fixtures folder.
Outcome run(const std::string &args) {
  // Tests may run at the same time: each process has its own files.
  const std::string base =
      testing::TempDir() + "report-" + std::to_string(getpid());
  const std::string out = base + ".out", err = base + ".err";
  const std::string command = "cd '" FIXTURES "' && " REPORT_EMULATOR
                              "'" REPORT_PROGRAM "' " +
                              args + " >'" + out + "' 2>'" + err + "'";
  const int status = std::system(command.c_str());
  Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out),
                  slurp(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return outcome;
}

long count(const std::string &text, const std::string &what) {
  long n = 0;
  for (auto at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1))
    ++n;
  return n;
}

} // namespace

// Guards against the first thing a user does going wrong: after runs of both
// programs, the table, the JSON and the CSV of the results file, also read
// from standard input.
TEST(Cli, ReportsAFileGrownByRunsOfBothPrograms) {
  const Outcome table = run("grown.txt");
  EXPECT_EQ(table.status, 0);
  EXPECT_EQ(table.err, "");
  EXPECT_EQ(count(table.out, "  ok  "), 3) << table.out;
  EXPECT_NE(table.out.find("Thread scaling"), std::string::npos);

  // Read from standard input, the blocks have no folder to name their node.
  const Outcome piped = run("- < grown.txt");
  EXPECT_EQ(piped.status, 0);
  std::string unnamed = table.out;
  for (std::size_t at;
       (at = unnamed.find("  fixtures  ")) != std::string::npos;)
    unnamed.replace(at, 12, "  -         ");
  EXPECT_EQ(piped.out, unnamed);

  const Outcome json = run("--json grown.txt");
  EXPECT_EQ(json.status, 0);
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["version"], 1);
  ASSERT_EQ(j["blocks"].size(), 3u);
  EXPECT_EQ(j["blocks"][2]["rates"][3][5], 336122);

  const Outcome csv = run("--csv grown.txt");
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(count(csv.out, "\r\n"), 4);
}

// Guards against a crash, a silent failure or a wrong exit status on bad
// input and bad options.
TEST(Cli, BadInputGetsAClearMessageAndTheRightStatus) {
  struct Case {
    const char *args;
    int status;          // -1: any failure
    const char *message; // in standard error
  };
  const Case cases[] = {
      {"not-results.txt", 1, "not-results.txt: not a results file"},
      {"binary.bin", 1, "binary.bin:1: binary data, not a results file"},
      {"missing.txt", 1, "missing.txt: cannot open: No such file or directory"},
      {"garbled.txt", 0, "garbled.txt:11: garbled 2T rate row"},
      {"no-checks.txt", 0, "missing check values (0 of 24)"},
      {"grown.txt missing.txt", 1, "missing.txt: cannot open"},
      {".", 1, ".: no ZAVRIX.txt in this folder"},
      {"- < binary.bin", 1, "(standard input):1: binary data"},
      {"--csv --json grown.txt", -1, "--csv excludes --json"},
      {"--compare grown.txt", -1, "--compare requires --svg"},
      {"--svg /nonexistent/chart.svg grown.txt", 1,
       "/nonexistent/chart.svg: cannot write the chart"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args);
    if (c.status < 0) {
      EXPECT_GT(r.status, 1);
    } else {
      EXPECT_EQ(r.status, c.status);
    }
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // The readable file of a pair is still reported.
  EXPECT_EQ(count(run("grown.txt missing.txt").out, "  ok  "), 3);
}

// Guards against a version that drifts from the project's, or options the
// help does not list.
TEST(Cli, VersionAndHelp) {
  const Outcome version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "zavrix-report " REPORT_VERSION "\n");
  const Outcome help = run("--help");
  EXPECT_EQ(help.status, 0);
  for (const char *option : {"--csv", "--json", "--svg", "--compare",
                             "--version", "Excludes: --json"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// Guards against a fleet folder read wrong: files found at any depth, each
// node named by its folder or its note, a faulty and a missing node named
// with exit status 3, and one output document for all files, also when
// their paths come on standard input.
TEST(Cli, SumsUpAFleetOfFolders) {
  const std::string root =
      testing::TempDir() + "fleet-" + std::to_string(getpid());
  const auto write = [&root](const std::string &path, const std::string &text) {
    std::filesystem::create_directories(
        std::filesystem::path(root + "/" + path).parent_path());
    std::ofstream(root + "/" + path, std::ios::binary) << text;
  };
  const Variant dp{1.0, -1, "", "", false, true};
  write("rack1/n1/ZAVRIX.txt", blockText({}) + blockText(dp));
  write("rack1/n2/ZAVRIX.txt", blockText({1.0, 3}) + blockText(dp));
  write("n3/ZAVRIX.txt", blockText({}) + blockText(dp));
  write("spare/ZAVRIX.txt", blockText({1.0, -1, "node=n4 job=9"}));
  write("rack1/n2/notes.txt", "not read");
  write("expected", "n1\nn2\nn3\nn4\nn5\n");
  write("list", root + "/n3/ZAVRIX.txt\n" + root + "/rack1/n1/ZAVRIX.txt\n");

  const Outcome text = run("--fleet '" + root + "'");
  EXPECT_EQ(text.status, 3) << text.err;
  EXPECT_EQ(text.err, "");
  EXPECT_NE(text.out.find("\nn2    failed  "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  zavrixg7    AMD EPYC                          1"
                          "   1.00  errors in 1T 32op 12.8KB\n"),
            std::string::npos);
  EXPECT_NE(text.out.find("\n4 nodes: 1 failed, 0 missing, 0 slow, 0 "
                          "incomplete, 3 ok\n"),
            std::string::npos)
      << text.out;

  const Outcome json =
      run("--fleet --json --expect '" + root + "/expected' '" + root + "'");
  EXPECT_EQ(json.status, 3);
  const auto j = nlohmann::json::parse(json.out);
  std::vector<std::string> nodes;
  for (const auto &n : j["nodes"])
    nodes.push_back(n["node"].get<std::string>() + " " +
                    n["status"].get<std::string>());
  EXPECT_EQ(nodes, (std::vector<std::string>{"n2 failed", "n5 missing", "n1 ok",
                                             "n3 ok", "n4 ok"}));

  const Outcome listed = run("--json --files-from - < '" + root + "/list'");
  EXPECT_EQ(listed.status, 0) << listed.err;
  const auto blocks = nlohmann::json::parse(listed.out)["blocks"];
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0]["node"], "n3");
  EXPECT_EQ(blocks[3]["node"], "n1");

  // A fleet without a fault exits 0; a folder without results is an error.
  EXPECT_EQ(run("--fleet '" + root + "/n3'").status, 0);
  std::filesystem::create_directories(root + "/empty");
  const Outcome empty = run("--fleet '" + root + "/empty'");
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("empty: no ZAVRIX.txt in this folder"),
            std::string::npos);
  std::filesystem::remove_all(root);
}
