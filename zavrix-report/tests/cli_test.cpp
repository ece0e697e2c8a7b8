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
#include <utility>

namespace {

struct Outcome {
  int status;
  std::string out, err;
};

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where a run happens: its folder, what its standard input comes from and
// where its standard output goes (by default, read back into out).
struct Where {
  Where(std::string d = FIXTURES, std::string i = "", std::string o = "")
      : dir(std::move(d)), input(std::move(i)), output(std::move(o)) {}
  std::string dir;
  std::string input;  // a shell command piped into it, if any
  std::string output; // a file for standard output instead
};

// Runs zavrix-report with args (a shell word list), for at most 60 s.
Outcome run(const std::string &args, const Where &where = {}) {
  // Tests may run at the same time: each process has its own files.
  const std::string base =
      testing::TempDir() + "report-" + std::to_string(getpid());
  const std::string out = base + ".out", err = base + ".err";
  const std::string command =
      "cd '" + where.dir + "' && " +
      (where.input.empty() ? "" : where.input + " | ") +
      "timeout 60 " REPORT_EMULATOR "'" REPORT_PROGRAM "' " + args + " >'" +
      (where.output.empty() ? out : where.output) + "' 2>'" + err + "'";
  const int status = std::system(command.c_str());
  Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out),
                  slurp(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return outcome;
}

// A new empty folder for one test, its name ending in '/'.
std::string folder(const std::string &name) {
  std::string dir = testing::TempDir() + "report-" + std::to_string(getpid()) +
                    "-" + name + "/";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void writeFile(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string replaced(std::string text, const std::string &from,
                     const std::string &to) {
  return text.replace(text.find(from), from.size(), to);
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
    int status;             // -1: any failure
    const char *message;    // in standard error
    const char *input = ""; // a command piped into it
  };
  const Case cases[] = {
      {"not-results.txt", 1, "not-results.txt: not a results file"},
      {"binary.bin", 1, "binary.bin:1: binary data, not a results file"},
      {"missing.txt", 1, "missing.txt: cannot open: No such file or directory"},
      {"garbled.txt", 0, "garbled.txt:11: garbled 2T rate row"},
      {"no-checks.txt", 0, "missing check values (0 of 24)"},
      {"grown.txt missing.txt", 1, "missing.txt: cannot open"},
      {".", 1, ".: no ZAVRIX.txt in this folder"},
      {"", -1, "FILE, a folder or --files-from is required"},
      {"--files-from nowhere", 1, "nowhere: cannot open"},
      {"--fleet --expect nowhere grown.txt", 1, "nowhere: cannot open"},
      {"--slow 0.5 grown.txt", -1, "--slow requires --fleet"},
      {"--fleet --slow 2 grown.txt", -1, "--slow: Value 2 not in range"},
      {"--fleet --csv grown.txt", -1, "--csv excludes --fleet"},
      {"- < binary.bin", 1, "(standard input):1: binary data"},
      {"--csv --json grown.txt", -1, "--csv excludes --json"},
      {"--compare grown.txt", -1, "--compare requires --svg"},
      {"--svg /nonexistent/chart.svg grown.txt", 1,
       "/nonexistent/chart.svg: cannot write the chart"},
      // Endless input without a line feed is given up in bounded time.
      {"/dev/zero", 1, "/dev/zero:1: binary data, not a results file\n"},
      {"-", 1,
       "(standard input):1: no line feed in 1048576 bytes, the rest is not "
       "read\n",
       "yes x | tr -d '\\n'"},
      {"-", 1, "(standard input):155: binary data, the rest is not read\n",
       "cat grown.txt /dev/zero"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args, {FIXTURES, c.input});
    if (c.status < 0) {
      EXPECT_GT(r.status, 1);
    } else {
      EXPECT_EQ(r.status, c.status);
    }
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // The readable file of a pair is still reported, and so are the blocks
  // before binary data.
  EXPECT_EQ(count(run("grown.txt missing.txt").out, "  ok  "), 3);
  EXPECT_EQ(
      count(run("-", {FIXTURES, "cat grown.txt /dev/zero"}).out, "  ok  "), 3);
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

// Guards against the chart destroying a results file: --svg with the chart's
// name forgotten, or naming an input by another path, leaves every file as
// it was; an earlier chart and an empty file are written over.
TEST(Cli, NeverWritesTheChartOverAnInputOrAnotherFile) {
  const std::string dir = folder("svg");
  namespace fs = std::filesystem;
  fs::copy_file(fixture("grown.txt"), dir + "ZAVRIX.txt");
  fs::copy_file(fixture("verdicts.txt"), dir + "B.txt");
  fs::create_symlink("ZAVRIX.txt", dir + "link.txt");
  fs::create_hard_link(dir + "ZAVRIX.txt", dir + "hard.txt");
  fs::create_directory(dir + "sub");
  writeFile(dir + "empty.svg", "");
  ASSERT_EQ(run("--svg old.svg B.txt", {dir}).status, 0);
  struct Case {
    const char *args;
    int status;
    const char *err;
  };
  const Case cases[] = {
      {"--svg ZAVRIX.txt B.txt", 2,
       "ZAVRIX.txt: exists and is not an SVG file; --svg never writes over "
       "one\n"},
      {"--svg sub/../ZAVRIX.txt ZAVRIX.txt", 2,
       "sub/../ZAVRIX.txt: is the input ZAVRIX.txt; --svg never writes over "
       "an input\n"},
      {"--svg link.txt ZAVRIX.txt", 2,
       "link.txt: is the input ZAVRIX.txt; --svg never writes over an "
       "input\n"},
      {"--svg hard.txt B.txt ZAVRIX.txt", 2,
       "hard.txt: is the input ZAVRIX.txt; --svg never writes over an "
       "input\n"},
      {"--svg old.svg old.svg", 2,
       "old.svg: is the input old.svg; --svg never writes over an input\n"},
      {"--svg old.svg - < old.svg", 2,
       "old.svg: is the input on standard input; --svg never writes over an "
       "input\n"},
      {"--svg old.svg ZAVRIX.txt", 0, ""},
      {"--svg empty.svg ZAVRIX.txt", 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args, {dir});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.status == 2) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(slurp(dir + "ZAVRIX.txt"), fixtureText("grown.txt"));
    EXPECT_EQ(slurp(dir + "B.txt"), fixtureText("verdicts.txt"));
  }
  EXPECT_EQ(slurp(dir + "empty.svg").rfind("<?xml", 0), 0u);
  fs::remove_all(dir);
}

// Guards against cut or wrong output passing for a good run: a full disk
// under standard output gives a message and status 1 in every form.
TEST(Cli, SaysWhenStandardOutputCannotBeWritten) {
  if (!std::filesystem::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  for (const char *args : {"grown.txt", "--csv grown.txt", "--json grown.txt",
                           "--json - < grown.txt"}) {
    SCOPED_TRACE(args);
    const Outcome r = run(args, {FIXTURES, "", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zavrix-report: cannot write standard output: No space "
                     "left on device\n");
  }
}

// Guards against an abort on a file name that is not UTF-8 (JSON requires
// it), or a name changed where it was valid.
TEST(Cli, WritesAFileNameThatIsNotUtf8AsValidUtf8) {
  const std::string dir = folder("utf8");
  const std::string name = "r\xe9sum\xc3\xa9\xff.txt"; // Latin-1, UTF-8, junk
  std::filesystem::copy_file(fixture("grown.txt"), dir + name);
  const Outcome json = run("--json '" + name + "'", {dir});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.err, "");
  const auto j = nlohmann::json::parse(json.out);
  ASSERT_EQ(j["blocks"].size(), 3u);
  EXPECT_EQ(j["blocks"][0]["file"], "r?sum\xc3\xa9?.txt");
  const Outcome csv = run("--csv '" + name + "'", {dir});
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(csvRecords(csv.out).at(1).at(0), "r?sum\xc3\xa9?.txt");
  std::filesystem::remove_all(dir);
}

// Guards against a note, a processor name or a file name from a foreign
// machine that a spreadsheet would run as a formula: such CSV cells begin
// with ', in CSV alone; numbers stay numbers.
TEST(Cli, NeutralisesFormulasInCsvTextCells) {
  const std::string dir = folder("csv");
  struct Case {
    std::string note, cell; // as typed after the run, as the CSV cell
  };
  const Case cases[] = {
      {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
      {"+1+1", "'+1+1"},
      {"-2", "'-2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"first run", "first run"},
      {"1+1=2", "1+1=2"},
  };
  const std::string hostileCpu = "=cmd|' /C calc'!A0";
  std::string text;
  for (const Case &c : cases)
    text += replaced(replaced(firstBlock(), "first run", c.note), "AMD EPYC",
                     hostileCpu);
  const std::string name = "\t=x.txt";
  writeFile(dir + name, text);
  const Outcome csv = run("--csv '" + name + "'", {dir});
  EXPECT_EQ(csv.status, 0) << csv.err;
  const auto records = csvRecords(csv.out);
  ASSERT_EQ(records.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].note);
    const auto &record = records[i + 1];
    ASSERT_EQ(record.size(), records[0].size());
    EXPECT_EQ(record[0], "'" + name);
    EXPECT_EQ(record[8], "'" + hostileCpu);
    EXPECT_EQ(record[10], cases[i].cell);
    for (std::size_t f = 13; f < record.size(); ++f)
      EXPECT_EQ(std::to_string(std::stoi(record[f])), record[f]);
  }
  // JSON and the table show the texts as they are.
  const Outcome json = run("--json '" + name + "'", {dir});
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["blocks"][0]["information"], cases[0].note);
  EXPECT_EQ(j["blocks"][0]["processor"], hostileCpu);
  EXPECT_NE(run("'" + name + "'", {dir}).out.find("  " + hostileCpu + "  "),
            std::string::npos);
  std::filesystem::remove_all(dir);
}

// Guards against a run stopped by a full disk being called faulty hardware:
// a file cut inside a check value is incomplete, not errors.
TEST(Cli, AFileCutInsideACheckValueIsIncomplete) {
  const std::string dir = folder("cut");
  const std::string block = firstBlock();
  writeFile(dir + "ZAVRIX.txt",
            block.substr(0, block.find(" 4T    76406   97075") + 18));
  const Outcome r = run("ZAVRIX.txt", {dir});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(count(r.out, "  incomplete  "), 1) << r.out;
  EXPECT_NE(r.err.find("ZAVRIX.txt:17: 4T check-value row has 1 of 6 values\n"),
            std::string::npos)
      << r.err;
  std::filesystem::remove_all(dir);
}

// Guards against a fleet folder read wrong: files found at any depth, each
// node named by its folder or its note, a faulty and a missing node named
// with exit status 3, and one output document for all files, also when
// their paths come on standard input.
TEST(Cli, SumsUpAFleetOfFolders) {
  const std::string root = folder("fleet");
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
