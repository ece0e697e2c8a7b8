// The program as a user meets it: run on fixture files, its output read back.
#include "helpers.h"

#include "zavrix-report/model/fleet_summary.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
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

// Where a run happens: its folder, what its standard input comes from,
// where its standard output goes (by default, read back into out) and how
// it starts.
struct Where {
  Where(std::string d = FIXTURES, std::string i = "", std::string o = "",
        std::string p = "")
      : dir(std::move(d)), input(std::move(i)), output(std::move(o)),
        prefix(std::move(p)) {}
  std::string dir;
  std::string input;  // a shell command piped into it, if any
  std::string output; // a file for standard output instead
  std::string prefix; // shell words before the command ("ulimit -f 8 &&")
};

// Runs zavrix-report with args (a shell word list), for at most 60 s.
Outcome run(const std::string &args, const Where &where = {}) {
  // Tests may run at the same time: each process has its own files.
  const std::string base =
      testing::TempDir() + "report-" + std::to_string(getpid());
  const std::string out = base + ".out", err = base + ".err";
  const std::string command =
      "cd '" + where.dir + "' && " +
      (where.input.empty() ? "" : where.input + " | ") + where.prefix +
      " timeout 60 " REPORT_EMULATOR "'" REPORT_PROGRAM "' " + args + " >'" +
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
  std::filesystem::create_directories(
      std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The line of a fleet's text that names node, or empty.
std::string lineOf(const std::string &text, const std::string &node) {
  const auto at = text.find("\n" + node + " ");
  return at == std::string::npos
             ? std::string()
             : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// Runs as the user nobody: the prefix, or empty where the tests cannot
// (not root, or the program or dir out of nobody's reach).
std::string asNobody(const std::string &dir) {
  const std::string prefix =
      "setpriv --reuid=65534 --regid=65534 --clear-groups";
  const std::string check = prefix + " test -x '" REPORT_PROGRAM "' && " +
                            prefix + " test -r '" + dir + "'";
  return geteuid() == 0 && std::system(check.c_str()) == 0 ? prefix : "";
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

// The blocks of a table whose header gives this verdict, before a note or
// at the end of the line.
long verdicts(const std::string &table, const std::string &verdict) {
  return count(table, "  " + verdict + "  ") +
         count(table, "  " + verdict + "\n");
}

} // namespace

// Guards against the first thing a user does going wrong: after runs of both
// programs, the table, the JSON and the CSV of the results file, also read
// from standard input.
TEST(Cli, ReportsAFileGrownByRunsOfBothPrograms) {
  const Outcome table = run("grown.txt");
  EXPECT_EQ(table.status, 0);
  EXPECT_EQ(table.err, "");
  EXPECT_EQ(verdicts(table.out, "ok"), 3) << table.out;
  EXPECT_NE(table.out.find("Thread scaling"), std::string::npos);

  // Read from standard input, the blocks have no folder to name their node.
  const Outcome piped = run("- < grown.txt");
  EXPECT_EQ(piped.status, 0);
  std::string unnamed = table.out;
  for (std::size_t at;
       (at = unnamed.find("  fixtures  ")) != std::string::npos;)
    unnamed.replace(at, 12, "  -  ");
  EXPECT_EQ(piped.out, unnamed);

  const Outcome json = run("--json grown.txt");
  EXPECT_EQ(json.status, 0);
  // The keys in the README's order, format and version first.
  EXPECT_EQ(json.out.rfind("{\"format\":\"zavrix-report\",\"version\":1,"
                           "\"threads\":",
                           0),
            0u)
      << json.out;
  EXPECT_NE(json.out.find("\n{\"file\":\"grown.txt\",\"line\":1,\"node\":"),
            std::string::npos);
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["version"], 1);
  ASSERT_EQ(j["blocks"].size(), 3u);
  EXPECT_EQ(j["blocks"][2]["rates"][3][5], 336122);

  const Outcome csv = run("--csv grown.txt");
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(count(csv.out, "\r\n"), 4);
}

// Guards against a crash, a silent failure or a wrong exit status on bad
// input and bad options: a usage error exits 2, and every line of every
// message names the program.
TEST(Cli, BadInputGetsAClearMessageAndTheRightStatus) {
  struct Case {
    const char *args;
    int status;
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
      // (the fixtures hold screens, which a folder search reads too)
      {"../tests", 1, "../tests: no ZAVRIX.txt in this folder"},
      {"", 2, "FILE, a folder or --files-from is required"},
      {"--files-from nowhere", 1, "nowhere: cannot open"},
      {"--fleet --expect nowhere grown.txt", 1, "nowhere: cannot open"},
      {"--slow 0.5 grown.txt", 2, "--slow requires --fleet"},
      {"--fleet --slow 2 grown.txt", 2, "--slow: Value 2 not in range"},
      {"--fleet --csv grown.txt", 2, "--csv excludes --fleet"},
      {"- < binary.bin", 1, "(standard input):1: binary data"},
      {"--csv --json grown.txt", 2, "--csv excludes --json"},
      {"--compare grown.txt", 2, "--compare requires --svg"},
      {"--bogus grown.txt", 2,
       "The following argument was not expected: "
       "--bogus\nzavrix-report: Try"},
      {"--job", 2, "--job: 1 required ID missing"},
      {"--svg /nonexistent/chart.svg grown.txt", 1,
       "/nonexistent/chart.svg: cannot write the chart"},
      // A reference that cannot be written leaves the chart still drawn.
      {"--fleet --save-reference /nonexistent/r.json --svg /nonexistent/c.svg "
       "grown.txt",
       1,
       "/nonexistent/r.json: cannot write the reference: No such file or "
       "directory\nzavrix-report: /nonexistent/c.svg: cannot write the chart"},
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
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    ASSERT_FALSE(r.err.empty());
    for (std::size_t at = 0; at < r.err.size(); at = r.err.find('\n', at) + 1)
      EXPECT_EQ(r.err.compare(at, 15, "zavrix-report: "), 0) << r.err;
  }
  // The readable file of a pair is still reported, and so are the blocks
  // before binary data.
  EXPECT_EQ(verdicts(run("grown.txt missing.txt").out, "ok"), 3);
  EXPECT_EQ(verdicts(run("-", {FIXTURES, "cat grown.txt /dev/zero"}).out, "ok"),
            3);
}

// Guards against a version that drifts from the project's, options the
// help does not list, and a help that wraps in a terminal of 80 columns,
// names the program by the path it was started by or its placeholders by
// their types.
TEST(Cli, VersionAndHelp) {
  const Outcome version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "zavrix-report " REPORT_VERSION "\n");
  const Outcome help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: zavrix-report [OPTIONS] [FILE...]\n", 0), 0u)
      << help.out;
  for (const char *option :
       {"--csv ", "--json ", "--svg FILE ", "--compare ", "--version ",
        "--slow RATIO ", "--job ID ", "--expect FILE ", "excludes --json"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  for (const char *type : {"TEXT", "FLOAT", "[0 - 1]"})
    EXPECT_EQ(help.out.find(type), std::string::npos) << type;
  expectWithin80Columns(help.out);
  // --fleet's text names every status a node can have, however wrapped.
  const auto at = help.out.find("\n  --fleet ");
  ASSERT_NE(at, std::string::npos);
  std::istringstream words(help.out.substr(at + 11));
  std::string fleet;
  for (std::string word; words >> word && word.rfind("--", 0) != 0;)
    fleet += ' ' + word;
  for (int s = 0; s < report::nodeStatusCount; ++s) {
    const std::string status =
        report::nodeStatusName(static_cast<report::NodeStatus>(s));
    EXPECT_NE(fleet.find(' ' + status), std::string::npos) << status << fleet;
  }
}

// Guards against a written file destroying a results file: --svg with the
// chart's name forgotten, or --svg, --messages or --save-reference naming
// an input by another path or inside a folder read, leaves every file as
// it was; an earlier chart and an empty file are written over.
TEST(Cli, NeverWritesOverAnInput) {
  const std::string dir = folder("svg");
  namespace fs = std::filesystem;
  fs::copy_file(fixture("grown.txt"), dir + "ZAVRIX.txt");
  fs::copy_file(fixture("verdicts.txt"), dir + "B.txt");
  fs::create_symlink("ZAVRIX.txt", dir + "link.txt");
  fs::create_hard_link(dir + "ZAVRIX.txt", dir + "hard.txt");
  fs::create_directory(dir + "sub");
  fs::copy_file(fixture("grown.txt"), dir + "sub/ZAVRIX.txt");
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
      {"--fleet --messages link.txt ZAVRIX.txt", 2,
       "link.txt: is the input ZAVRIX.txt; --messages never writes over an "
       "input\n"},
      {"--fleet --save-reference sub/ZAVRIX.txt sub", 2,
       "sub/ZAVRIX.txt: is the input sub/ZAVRIX.txt; --save-reference never "
       "writes over an input\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args, {dir});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, *c.err ? "zavrix-report: " + std::string(c.err) : "");
    if (c.status == 2) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(slurp(dir + "ZAVRIX.txt"), fixtureText("grown.txt"));
    EXPECT_EQ(slurp(dir + "B.txt"), fixtureText("verdicts.txt"));
    EXPECT_EQ(slurp(dir + "sub/ZAVRIX.txt"), fixtureText("grown.txt"));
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
  const std::string name = "=x\t.txt"; // the tab shown as '?'
  writeFile(dir + name, text);
  const Outcome csv = run("--csv '" + name + "'", {dir});
  EXPECT_EQ(csv.status, 0) << csv.err;
  const auto records = csvRecords(csv.out);
  ASSERT_EQ(records.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].note);
    const auto &record = records[i + 1];
    ASSERT_EQ(record.size(), records[0].size());
    EXPECT_EQ(record[0], "'=x?.txt");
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
  EXPECT_EQ(verdicts(r.out, "incomplete"), 1) << r.out;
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
  EXPECT_NE(text.out.find("  zavrixg7       1   1.00  AMD EPYC\n"
                          "                    errors in 1T 32op 12.8KB\n"),
            std::string::npos);
  EXPECT_NE(text.out.find("\n4 nodes: 1 failed, 0 hung, 0 missing, 0 slow, 0 "
                          "incomplete, 3 ok, 0 not judged\n"),
            std::string::npos)
      << text.out;

  const Outcome json =
      run("--fleet --json --expect '" + root + "/expected' '" + root + "'");
  EXPECT_EQ(json.status, 3);
  EXPECT_EQ(
      json.out.rfind("{\"format\":\"zavrix-report-fleet\",\"version\":2,", 0),
      0u);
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

// Guards against a fleet folder of two jobs judged on the wrong blocks,
// zavrix-srun's record left unread, and a reference that is not written,
// read or used: an acceptance job saved as the reference, then a job whose
// three nodes are all half as fast, with its record naming a hung and a
// missing node.
TEST(Cli, JudgesTheLatestJobWithItsRecordAgainstAReference) {
  const std::string root = folder("fleet-jobs");
  for (const char *node : {"n1", "n2", "n3"})
    writeFile(root + "r/" + node + "/ZAVRIX.txt",
              blockText({1.0, -1, std::string("node=") + node + " job=5"}) +
                  blockText({0.5, -1, std::string("node=") + node + " job=6"}));
  const Outcome saved =
      run("--fleet --job 5 --save-reference ref.json r", {root});
  EXPECT_EQ(saved.status, 0) << saved.out << saved.err;
  EXPECT_EQ(slurp(root + "ref.json")
                .rfind("{\n \"format\": \"zavrix-report-reference\",\n "
                       "\"version\": 1,\n",
                       0),
            0u);
  const auto ref = nlohmann::json::parse(slurp(root + "ref.json"));
  EXPECT_EQ(ref["format"], "zavrix-report-reference");
  EXPECT_EQ(ref["job"], "5");
  ASSERT_EQ(ref["groups"].size(), 1u);
  EXPECT_EQ(ref["groups"][0]["nodes"], 3);

  // The record is newer than every block: its job is the latest.
  writeFile(root + "r/zavrix-srun-job-6.txt",
            "# zavrix-srun 1: how each node of job 6 ended\n"
            "job=6 date=2099-01-01T00:00:00 runs=1 timeout=300 srun=1 "
            "end=finished\n"
            "n1\tok\tfinished in 1 s\nn2\thung\ttimed out after 6 s in run 1 "
            "of 1\nn3\tok\tfinished in 1 s\nn4\tmissing\tits task did not "
            "start\n");
  const Outcome judged =
      run("--fleet --reference ref.json --messages messages r", {root});
  EXPECT_EQ(judged.status, 3);
  // What scripts read: the remarks on how a node was judged left out.
  EXPECT_EQ(slurp(root + "messages"),
            "n2\thung\thung: zavrixg7: slow (ratio 0.50); timed out after 6 "
            "s in run 1 of 1\n"
            "n4\tmissing\tmissing: its task did not start; no results of job "
            "6\n"
            "n1\tslow\tslow: zavrixg7: ratio 0.50\n"
            "n3\tslow\tslow: zavrixg7: ratio 0.50\n");
  for (const char *line :
       {"Fleet of 4 nodes of job 6.", "\nn2    hung  ",
        "  timed out after 6 s in run 1 of 1\n", "\nn4    missing     ",
        "its task did not start; no results of job 6\n",
        "\nn1    slow        zavrixg7       1   0.50  AMD EPYC\n"
        "                    slow; against the reference\n",
        "\n4 nodes: 0 failed, 1 hung, 1 missing, 2 slow, 0 incomplete, 0 ok, 0 "
        "not judged\n"})
    EXPECT_NE(judged.out.find(line), std::string::npos) << line << "\nin:\n"
                                                        << judged.out;
  // Without the reference the slow job looks sound; the first job is.
  const Outcome unreferenced = run("--fleet --json r", {root});
  EXPECT_EQ(nlohmann::json::parse(unreferenced.out)["counts"]["slow"], 0);
  EXPECT_EQ(run("--fleet --job 5 r", {root}).status, 0);

  const Outcome wrong = run("--fleet --reference r/n1/ZAVRIX.txt r", {root});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("r/n1/ZAVRIX.txt: not a reference of zavrix-report"),
            std::string::npos)
      << wrong.err;
  std::filesystem::remove_all(root);
}

// Guards against a reference saved from an unclean acceptance run without a
// word: a slow and a failed node pull the medians down, and a missing one is
// not noticed. The reference holds the ok nodes' medians alone (those of n2,
// the middle one), says which nodes it leaves out, and the run exits 3.
TEST(Cli, AReferenceLeavesOutTheNodesThatAreNotOk) {
  const std::string root = folder("reference-ok");
  const struct {
    const char *node;
    Variant variant;
  } nodes[] = {{"n1", {1.0}},
               {"n2", {1.1}},
               {"n3", {1.2}},
               {"n4", {0.5}},     // slow against the median of 1.0 of all
               {"n5", {0.6, 7}}}; // a check value 0
  for (const auto &[node, variant] : nodes)
    writeFile(root + "r/" + node + "/ZAVRIX.txt", blockText(variant));
  writeFile(root + "expected", "n1\nn6\n");
  const Outcome saved =
      run("--fleet --expect expected --save-reference ref.json r", {root});
  EXPECT_EQ(saved.status, 3);
  EXPECT_EQ(saved.err, "zavrix-report: ref.json: the reference leaves out the "
                       "nodes that are not ok: n5 (failed), n6 (missing), n4 "
                       "(slow)\n");
  const Outcome alone = run("--fleet --save-reference alone.json r/n2", {root});
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(alone.err, "");
  const auto ref = nlohmann::json::parse(slurp(root + "ref.json"));
  const auto middle = nlohmann::json::parse(slurp(root + "alone.json"));
  ASSERT_EQ(ref["groups"].size(), 1u);
  EXPECT_EQ(ref["groups"][0]["nodes"], 3);
  EXPECT_EQ(ref["groups"][0]["medians"], middle["groups"][0]["medians"]);
  std::filesystem::remove_all(root);
}

// Guards against a block cut before its note (a program that hung) being
// judged with every later run: the lines that zavrix-srun's task noted
// beside the results file give it to its run, which alone calls n3
// incomplete; a later clean run is ok.
TEST(Cli, ABlockCutBeforeItsNoteStaysInTheRunThatStartedIt) {
  const std::string root = folder("fleet-started");
  const auto lines = [](const std::string &text) {
    return std::to_string(std::count(text.begin(), text.end(), '\n'));
  };
  for (const char *node : {"n1", "n2", "n3"}) {
    const std::string note = std::string("node=") + node + " job=";
    std::string text = blockText({1.0, -1, note + "5.0"});
    std::string started = "job=5.0 from=0 to=" + lines(text) + "\n";
    if (node == std::string("n3")) {
      started += "job=5.0 from=" + lines(text);
      text += blockText({1.0, -1, "", "", true});
      started += " to=" + lines(text) + "\n";
    }
    started += "job=5.1 from=" + lines(text);
    text += blockText({1.0, -1, note + "5.1"});
    started += " to=" + lines(text) + "\n";
    writeFile(root + "r/" + node + "/ZAVRIX.txt", text);
    writeFile(root + "r/" + node + "/zavrix-srun-runs.txt", started);
  }
  struct Case {
    const char *job, *n3;
    int status;
  };
  for (const Case &c :
       {Case{"", "n3\tok\tok\n", 0}, Case{"--job 5.0", "n3\tincomplete\t", 3},
        Case{"--job 5", "n3\tincomplete\t", 3}}) {
    const Outcome o =
        run(std::string("--fleet --messages m ") + c.job + " r", {root});
    EXPECT_EQ(o.status, c.status) << c.job << o.out << o.err;
    EXPECT_NE(slurp(root + "m").find(c.n3), std::string::npos)
        << c.job << slurp(root + "m");
  }
  std::filesystem::remove_all(root);
}

// Guards against an exit status that hides a failed node, and a results
// file that gave nothing, or not all it holds, passing unseen: beside a
// failed node, the fourth node's file makes it missing, incomplete, failed
// or ok, with the reason on its line and in the JSON, and the status is 3
// whatever it is; 3 also when no node has results, 1 when nothing could be
// opened.
TEST(Cli, TheFleetStatusSaysWhatIsWrongWithEachNodesFile) {
  const std::string root = folder("fleet-files");
  const std::string block = blockText({});
  const std::string version = "From File /proc/version\nLinux ver";
  struct Case {
    const char *name;
    std::string n4; // n4's ZAVRIX.txt
    const char *status, *details;
  };
  const Case cases[] = {
      {"an empty file", "", "missing", "results file is empty"},
      {"zeros after a block", block + std::string(65536, '\0'), "incomplete",
       "results file not read to its end: binary data"},
      {"a block cut short", blockText({1.0, -1, "", "", true}), "incomplete",
       "1 of 1 runs cut short"},
      {"a block cut in its version text, then the next run's",
       block.substr(0, block.find(version) + version.size()) + block,
       "incomplete", "1 of 2 runs cut short"},
      {"no block", "notes\n", "missing", "no block in the results file"},
      {"tests that could not start",
       blockText({1, -1, "", "", false, false, 1}), "failed",
       "the 8-thread tests could not start"},
      {"a note of 60 '#'", blockText({1.0, -1, std::string(60, '#')}), "ok",
       ""},
  };
  writeFile(root + "expected", "n1\nn2\nn3\nn4\n");
  writeFile(root + "r/n1/ZAVRIX.txt", block);
  writeFile(root + "r/n2/ZAVRIX.txt", blockText({1.0, 3}));
  writeFile(root + "r/n3/ZAVRIX.txt", block);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(root + "r/n4/ZAVRIX.txt", c.n4);
    const Outcome text = run("--fleet --expect expected r", {root});
    EXPECT_EQ(text.status, 3) << text.err;
    EXPECT_NE(lineOf(text.out, "n2").find("failed"), std::string::npos);
    // The details are on the node's line, or on the line after it.
    const auto n4 = text.out.find("\nn4 ");
    ASSERT_NE(n4, std::string::npos) << text.out;
    const std::string lines =
        text.out.substr(n4, text.out.find("\nn", n4 + 1) - n4);
    EXPECT_EQ(lineOf(text.out, "n4").find(std::string("n4    ") + c.status), 0u)
        << text.out;
    EXPECT_NE(lines.find(c.details), std::string::npos) << lines;
    const Outcome json = run("--fleet --json --expect expected r", {root});
    EXPECT_EQ(json.status, 3);
    const auto j = nlohmann::json::parse(json.out);
    for (const auto &n : j["nodes"])
      if (n["node"] == "n4") {
        EXPECT_EQ(n["status"], c.status);
        EXPECT_EQ(n["file"], "r/n4/ZAVRIX.txt");
      }
    // Outside the fleet a file that gave no block or not all it holds is
    // an error, as ever.
    const Outcome table = run("r", {root});
    EXPECT_EQ(table.status, c.status == std::string("missing") ||
                                    std::string(c.name) == "zeros after a block"
                                ? 1
                                : 0);
    if (c.status == std::string("failed")) {
      EXPECT_EQ(verdicts(table.out, "not run"), 1) << table.out;
    }
  }

  for (const char *node : {"n1", "n2", "n3", "n4"})
    writeFile(root + "r/" + node + "/ZAVRIX.txt", "");
  const Outcome none = run("--fleet r", {root});
  EXPECT_EQ(none.status, 3);
  EXPECT_NE(none.out.find("4 nodes: 0 failed, 0 hung, 4 missing"),
            std::string::npos)
      << none.out;
  EXPECT_EQ(run("--fleet r/nowhere", {root}).status, 1);
  std::filesystem::remove_all(root);
}

// Guards against a FIFO named ZAVRIX.txt that holds a folder search for
// ever: the search takes regular files only and names the FIFO, whose node
// is missing; a FIFO named on the command line is read.
TEST(Cli, AFolderSearchTakesRegularFilesOnly) {
  const std::string root = folder("fifo");
  for (const char *node : {"n1", "n2"})
    writeFile(root + "r/" + node + "/ZAVRIX.txt", blockText({}));
  std::filesystem::create_directories(root + "r/n3");
  ASSERT_EQ(mkfifo((root + "r/n3/ZAVRIX.txt").c_str(), 0644), 0);
  const Outcome fleet = run("--fleet r", {root});
  EXPECT_EQ(fleet.status, 3);
  EXPECT_EQ(fleet.err,
            "zavrix-report: r/n3/ZAVRIX.txt: not a regular file, not read\n");
  EXPECT_NE(lineOf(fleet.out, "n3").find("missing"), std::string::npos);
  EXPECT_NE(lineOf(fleet.out, "n3").find("cannot read: not a regular file"),
            std::string::npos);
  EXPECT_EQ(run("r", {root}).status, 1);
  const Outcome named = run(
      "r/n3/ZAVRIX.txt", {root, "(cat r/n1/ZAVRIX.txt > r/n3/ZAVRIX.txt &)"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(verdicts(named.out, "ok"), 1);
  std::filesystem::remove_all(root);
}

// Guards against an unreadable folder that stops the search: run as
// another user, the search skips a subfolder it cannot read and names it,
// every readable node is summed up, an unreadable file's node is missing,
// and the status says that something was skipped.
TEST(Cli, SkipsWhatCannotBeReadAndSaysSo) {
  const std::string root = folder("unreadable");
  const std::string nobody = asNobody(root);
  if (nobody.empty())
    GTEST_SKIP() << "needs root, to run the reader as nobody (and a build "
                    "tree that nobody can reach)";
  for (int n = 1; n <= 7; ++n)
    writeFile(root + "r/n" + std::to_string(n) + "/ZAVRIX.txt", blockText({}));
  std::filesystem::create_directories(root + "r/lost+found");
  namespace fs = std::filesystem;
  fs::permissions(root + "r/lost+found", fs::perms::owner_all);
  fs::permissions(root + "r/n7/ZAVRIX.txt", fs::perms::none);
  const Outcome fleet = run("--fleet r", {root, "", "", nobody});
  EXPECT_EQ(fleet.status, 3);
  EXPECT_EQ(fleet.err,
            "zavrix-report: r/lost+found: cannot search: Permission denied\n"
            "zavrix-report: r/n7/ZAVRIX.txt: cannot open: Permission denied\n");
  EXPECT_NE(fleet.out.find("\n7 nodes: 0 failed, 0 hung, 1 missing, 0 slow, 0 "
                           "incomplete, 6 ok, 0 not judged\n"),
            std::string::npos)
      << fleet.out;
  EXPECT_NE(lineOf(fleet.out, "n7").find("cannot read: Permission denied"),
            std::string::npos);
  const Outcome table = run("r", {root, "", "", nobody});
  EXPECT_EQ(table.status, 1);
  EXPECT_EQ(verdicts(table.out, "ok"), 6);
  fs::remove_all(root);
}

// Guards against names that break the output or drive the terminal: a
// Latin-1 name in --expect matches its folder and the JSON stays whole; a
// folder named with an escape sequence reaches no output and no message
// with its control bytes, in any form.
TEST(Cli, NamesAreMatchedAsTheirBytesAndShownWithoutControlBytes) {
  const std::string root = folder("names");
  for (const char *node : {"n1", "n\xe9", "n\xc5\x93ud"})
    writeFile(root + "r/" + node + "/ZAVRIX.txt", blockText({}));
  writeFile(root + "expected", "n1\nn\xe9\nn\xc5\x93ud\n");
  const Outcome json = run("--fleet --json --expect expected r", {root});
  EXPECT_EQ(json.status, 0) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["counts"]["ok"], 3);
  std::vector<std::string> nodes;
  for (const auto &n : j["nodes"])
    nodes.push_back(n["node"]);
  EXPECT_EQ(nodes, (std::vector<std::string>{"n1", "n\xc5\x93ud", "n?"}));

  const std::string hostile = "\x1b]0;owned\x07", shown = "?]0;owned?";
  writeFile(root + "e/" + hostile + "/ZAVRIX.txt", blockText({}) + "junk\n");
  writeFile(root + "e/" + hostile + "/x/ZAVRIX.txt", "");
  writeFile(root + "list", "e/" + hostile + "/nowhere\n");
  const char *const commands[] = {"e",
                                  "--csv e",
                                  "--json e",
                                  "--fleet e",
                                  "--fleet --json e",
                                  "--summary e",
                                  "--files-from list",
                                  "--svg 'e/\x1b]0;owned\x07/ZAVRIX.txt' e"};
  for (const char *args : commands) {
    SCOPED_TRACE(args);
    const Outcome r = run(args, {root});
    EXPECT_NE(r.err.find(shown), std::string::npos) << r.err;
    for (const std::string *text : {&r.out, &r.err})
      for (const char c : *text)
        EXPECT_TRUE(c == '\n' || c == '\r' ||
                    static_cast<unsigned char>(c) >= 0x20)
            << "control byte " << int(c) << " in " << *text;
  }
  std::filesystem::remove_all(root);
}

// Guards against a job record of zavrix-srun whose reasons drive the
// terminal or break the outputs: an escape sequence, control bytes and
// bytes that are not UTF-8 in a reason (and in a node's name) reach no form
// of the fleet, the messages for Slurm neither, as they are; each reason is
// written as the texts of a block are, printable ASCII.
TEST(Cli, AJobRecordsReasonsAreWrittenAsPrintableText) {
  const std::string root = folder("record");
  writeFile(root + "r/n1/ZAVRIX.txt", blockText({1.0, -1, "node=n1 job=6"}));
  writeFile(root + "r/zavrix-srun-job-6.txt",
            "# zavrix-srun 1: how each node of job 6 ended\n"
            "job=6 date=2099-01-01T00:00:00\n"
            "n1\tfailed\tbad \x1b]0;owned\x07 \xff\xfe\x7f end\r\n"
            "n\x1b[2J\xc3\tmissing\tgone \x01\x9b\n");
  const char *const reasons[] = {"bad ?]0;owned? ??? end?",
                                 "gone ??; no results of job 6"};
  for (const char *args : {"--fleet r", "--fleet --json r", "--fleet --junit r",
                           "--fleet --messages messages r"}) {
    SCOPED_TRACE(args);
    const Outcome r = run(args, {root});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string out =
        std::string(args).find("messages") == std::string::npos
            ? r.out
            : slurp(root + "messages");
    for (const char *reason : reasons)
      EXPECT_NE(out.find(reason), std::string::npos) << reason << " in " << out;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) {
      return c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7f);
    })) << out;
    if (std::string(args).find("json") != std::string::npos) {
      EXPECT_EQ(nlohmann::json::parse(r.out)["nodes"][0]["reason"], reasons[0]);
    }
  }
  EXPECT_EQ(slurp(root + "messages"),
            "n1\tfailed\tfailed: bad ?]0;owned? ??? end?\n"
            "n?[2J?\tmissing\tmissing: gone ??; no results of job 6\n");
  std::filesystem::remove_all(root);
}

// Guards against a file-size limit that kills the program without a word:
// a table or a chart larger than the limit fails with a message, status 1.
TEST(Cli, AFileSizeLimitIsReported) {
  const std::string dir = folder("ulimit");
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += firstBlock();
  writeFile(dir + "ZAVRIX.txt", text);
  const std::string limit = "ulimit -f 64 &&"; // 32 or 64 KB
  const Outcome table = run("ZAVRIX.txt", {dir, "", "", limit});
  EXPECT_EQ(table.status, 1);
  EXPECT_EQ(table.err,
            "zavrix-report: cannot write standard output: File too large\n");
  const Outcome chart =
      run("--svg chart.svg ZAVRIX.txt", {dir, "", "/dev/null", limit});
  EXPECT_EQ(chart.status, 1);
  EXPECT_EQ(chart.err, "zavrix-report: chart.svg: the chart shows the first "
                       "32 of 400 blocks\nzavrix-report: chart.svg: cannot "
                       "write the chart: File too large\n");
  std::filesystem::remove_all(dir);
}

// Guards against a file written by path that a full disk leaves cut, or
// that is written through a symbolic link that another user planted at its
// path: past a file-size limit the reference, the messages and the chart
// each stay as they were, no temporary file left beside them; a link of
// the user's own is written through (/dev/stdout), one of another user
// refused, what it points to left alone; a file written over keeps its
// mode, a new one has the mode the umask gives.
TEST(Cli, AFileWrittenByPathIsReplacedWholeOrNotAtAll) {
  const std::string root = folder("replace");
  const Variant dp{1.0, -1, "", "", false, true};
  for (const char *node : {"n1", "n2", "n3"})
    writeFile(root + "r/" + node + "/ZAVRIX.txt",
              blockText({}) + blockText(dp));
  std::string expected; // enough missing nodes for messages past the limit
  for (int n = 100; n < 200; ++n)
    expected += "missing-node-" + std::to_string(n) + "\n";
  writeFile(root + "expected", expected);
  const std::string args = "--fleet --expect expected --save-reference ref.json"
                           " --messages messages --svg fleet.svg r";
  ASSERT_EQ(run(args, {root, "", "", "umask 027 &&"}).status, 3);
  namespace fs = std::filesystem;
  const auto mode = [&root](const char *file) {
    return fs::status(root + file).permissions() & fs::perms::mask;
  };
  const fs::perms newFile =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  const char *const written[] = {"ref.json", "messages", "fleet.svg"};
  std::vector<std::string> before;
  for (const char *file : written) {
    EXPECT_EQ(mode(file), newFile) << file;
    before.push_back(slurp(root + file));
    ASSERT_GT(before.back().size(), 1024u) << file;
  }
  const auto entries = [&root] {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(root))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> files = entries();

  fs::permissions(root + "ref.json", fs::perms::owner_read |
                                         fs::perms::owner_write |
                                         fs::perms::others_read);
  const Outcome full =
      run(args, {root, "", "/dev/null", "ulimit -f 1 &&"}); // 0.5 or 1 KB
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err,
            "zavrix-report: ref.json: cannot write the reference: File too "
            "large\nzavrix-report: messages: cannot write the messages: File "
            "too large\nzavrix-report: fleet.svg: cannot write the chart: File "
            "too large\n");
  for (std::size_t i = 0; i < std::size(written); ++i)
    EXPECT_TRUE(slurp(root + written[i]) == before[i]) << written[i];
  EXPECT_EQ(entries(), files);
  EXPECT_EQ(run(args, {root}).status, 3);
  EXPECT_EQ(mode("ref.json"), fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::others_read);

  fs::create_symlink("own", root + "link");
  EXPECT_EQ(run("--fleet --messages link r", {root}).status, 0);
  EXPECT_TRUE(fs::is_symlink(root + "link"));
  EXPECT_EQ(slurp(root + "own").rfind("n1\tok\tok\n", 0), 0u);
  const Outcome out = run("--fleet --messages /dev/stdout r", {root});
  EXPECT_EQ(out.status, 0);
  EXPECT_NE(out.out.find("n1\tok\tok\n"), std::string::npos) << out.out;
  if (geteuid() == 0) { // only root can give a link to another user
    writeFile(root + "victim", "precious\n");
    fs::create_symlink("victim", root + "planted");
    ASSERT_EQ(lchown((root + "planted").c_str(), 65534, 65534), 0);
    const Outcome planted = run("--fleet --messages planted r", {root});
    EXPECT_EQ(planted.status, 1);
    EXPECT_EQ(planted.err, "zavrix-report: planted: cannot write the messages: "
                           "a symbolic link of another user; refused\n");
    EXPECT_EQ(slurp(root + "victim"), "precious\n");
    EXPECT_TRUE(fs::is_symlink(root + "planted"));
  }
  fs::remove_all(root);
}

// Guards against metrics that node_exporter's user cannot read (the health
// check's umask 077, a file left owner-only), a full disk or a size limit
// that leaves half a file, and the blocks of two nodes written as one
// node's check.
TEST(Cli, MetricsAreWrittenWholeAndReadableByAll) {
  const std::string root = folder("metrics");
  writeFile(root + "r/n1/ZAVRIX.txt", blockText({}));
  writeFile(root + "old.prom", "# the last whole file\n");
  chmod((root + "old.prom").c_str(), 0600);
  const std::string args = "--fleet --started 1 --duration zavrixg7=0.5 ";
  for (const char *file : {"new.prom", "old.prom"}) {
    const Outcome o = run(args + "--metrics " + file + " r/n1",
                          {root, "", "/dev/null", "umask 077 &&"});
    EXPECT_EQ(o.status, 0) << o.err;
    struct stat s {};
    ASSERT_EQ(stat((root + file).c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 07777, 0644u) << file;
  }
  const std::string whole = slurp(root + "new.prom");
  EXPECT_NE(whole.find("zavrix_run_duration_seconds{program=\"zavrixg7\"} "
                       "0.5\n"),
            std::string::npos);
  const Outcome full = run(args + "--metrics new.prom r/n1",
                           {root, "", "/dev/null", "ulimit -f 1 &&"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "zavrix-report: new.prom: cannot write the metrics: "
                      "File too large\n");
  EXPECT_EQ(slurp(root + "new.prom"), whole);
  writeFile(root + "r/n2/ZAVRIX.txt", blockText({}));
  const Outcome two =
      run(args + "--metrics new.prom r", {root, "", "/dev/null"});
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.err, "zavrix-report: new.prom: cannot write the metrics: runs "
                     "of zavrixg7 of more than one node or processor; the "
                     "metrics are of one node's check\n");
  EXPECT_EQ(slurp(root + "new.prom"), whole);
  for (const char *bad :
       {"zavrixg7", "=1", "zavrixg7=0,5", "zavrixg7=-1", "zavrixg7=inf"})
    EXPECT_EQ(
        run("--fleet --metrics m --duration " + std::string(bad) + " r", {root})
            .status,
        2)
        << bad;
  std::filesystem::remove_all(root);
}

namespace {

// The line of the screens' fixture of node ("n2"), from its file.
std::string screenLineOf(const std::string &node) {
  std::istringstream in(fixtureText("screens/zavrix-screen.jsonl"));
  for (std::string line; std::getline(in, line);)
    if (line.find("\"node\":\"" + node + "\"") != std::string::npos)
      return line + '\n';
  return {};
}

// The faulty node's text, as every form of the fleet says it.
constexpr char faultyText[] =
    "cpu 1 (core 1, package 0): binary64 triadplus2 AVX-512 lane 5, mantissa "
    "bit 12, fails 7 of 10; cpu 3 (core 3, package 0): binary64 triad AVX-512 "
    "lane 2, mantissa bit 40, fails 10 of 10";

} // namespace

// Guards against a screen read but misjudged or said differently by the
// forms: a faulty node (two failing CPUs), a slow CPU, a node whose every
// CPU is slow against the three others of its processor, a CPU not
// screened (never ok), under a hypervisor, in the text, the messages,
// the JSON and JUnit; the faulty reason word for word in each.
TEST(CliScreens, EachFormSaysWhatTheScreensFound) {
  const std::string dir = folder("screens");
  const Outcome text = run("--fleet --messages '" + dir + "messages' screens");
  EXPECT_EQ(text.status, 3) << text.err;
  EXPECT_EQ(text.err, "");
  EXPECT_NE(text.out.find("\nn2    faulty      screen         1   1.00  AMD "
                          "EPYC\n                    " +
                          std::string(faultyText) + "\n"),
            std::string::npos)
      << text.out;
  for (const char *said :
       {"n3    slow  ",
        "cpu 2 (core 2, package 0): 0.71 of the median of the "
        "node's other CPUs\n",
        "n4    slow  ", "      every CPU at 0.62 of the fleet's median\n",
        "n5    incomplete  ",
        "cpu 3 (core 3, package 0): not screened: not "
        "online\n",
        "n1    ok  ", "\nUnder a hypervisor a virtual CPU may move",
        "\n5 nodes: 1 faulty, 0 failed, 0 hung, 0 missing, 2 slow, 1 "
        "incomplete, 1 ok, 0 not judged\n"})
    EXPECT_NE(text.out.find(said), std::string::npos) << said;
  const std::string messages = slurp(dir + "messages");
  EXPECT_EQ(messages.substr(0, messages.find('\n') + 1),
            "n2\tfaulty\tfaulty: " + std::string(faultyText) + "\n");

  const Outcome json = run("--fleet --json screens");
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["version"], 3);
  EXPECT_EQ(j["counts"]["faulty"], 1);
  const auto &n2 = j["nodes"][0];
  EXPECT_EQ(n2["message"], "faulty: " + std::string(faultyText));
  EXPECT_EQ(n2["screen"]["status"], "faulty");
  EXPECT_EQ(n2["screen"]["hypervisor"], true);
  EXPECT_EQ(n2["screen"]["cpus"][1]["failure"]["flip"], "mantissa bit 12");
  EXPECT_EQ(n2["screen"]["cpus"][0]["status"], "ok");
  EXPECT_EQ(j["nodes"][3]["screen"]["cpus"][3]["status"], "not screened");

  const Outcome junit = run("--fleet --junit screens");
  EXPECT_NE(junit.out.find("<testsuite name=\"zavrix-screen\" tests=\"5\" "
                           "failures=\"4\""),
            std::string::npos)
      << junit.out;
  EXPECT_NE(junit.out.find("name=\"n2\">\n      <failure type=\"faulty\" "
                           "message=\"faulty: " +
                           std::string(faultyText) + "\">"),
            std::string::npos);

  // The chart: the faulty node's bar in its own class and colour, marked,
  // in the panel of the screens of its processor, and named under them.
  EXPECT_EQ(run("--fleet --svg '" + dir + "fleet.svg' screens").status, 3);
  const std::string chart = slurp(dir + "fleet.svg");
  for (const char *drawn :
       {">zavrix-screen on AMD EPYC<", "<rect class=\"node faulty\"",
        "fill=\"#9467bd\">&#x2716;</text>", ">faulty (1): n2<"})
    EXPECT_NE(chart.find(drawn), std::string::npos) << drawn;
  std::filesystem::remove_all(dir);
}

// Guards against a screen lost on its way to the metrics or the history:
// the faulty node's check as node_exporter reads it (a series per CPU,
// clean for promtool where it is installed), and its screens over time
// with their level and verdicts.
TEST(CliScreens, MetricsAndHistoryOfAScreenedNode) {
  const std::string dir = folder("screen-metrics");
  writeFile(dir + "n2/zavrix-screen.jsonl", screenLineOf("n2"));
  const Outcome check =
      run("--fleet --metrics '" + dir + "metrics' '" + dir + "n2'");
  EXPECT_EQ(check.status, 3) << check.err;
  const std::string metrics = slurp(dir + "metrics");
  for (const char *series :
       {"# TYPE zavrix_screen_cpu_failed gauge\n",
        "\nzavrix_screen_cpu_failed{cpu=\"1\",core=\"1\",package=\"0\"} 1\n",
        "\nzavrix_screen_cpu_failed{cpu=\"0\",core=\"0\",package=\"0\"} 0\n",
        "\nzavrix_screen_cpu_screened{cpu=\"3\",core=\"3\",package=\"0\"} 1\n"})
    EXPECT_NE(metrics.find(series), std::string::npos) << series << metrics;
  const std::string rate = "\nzavrix_screen_rate_flops{cpu=\"2\",core=\"2\","
                           "package=\"0\",path=\"AVX2\",";
  EXPECT_NE(
      metrics.find(rate + "precision=\"binary64\",kernel=\"triadplus2\"} "),
      std::string::npos);
  if (std::system("command -v promtool >/dev/null") == 0) {
    EXPECT_EQ(
        std::system(("promtool check metrics < '" + dir + "metrics'").c_str()),
        0);
  }

  // A clean screen after the faulty one: both in order of their start.
  std::string clean = screenLineOf("n1");
  clean = replaced(replaced(clean, "\"node\":\"n1\"", "\"node\":\"n2\""),
                   "\"started\":\"2026-12-25T", "\"started\":\"2026-12-26T");
  writeFile(dir + "n2/zavrix-screen.jsonl", screenLineOf("n2") + clean);
  // In UTC the local start is the document's.
  const Outcome history =
      run("--history '" + dir + "n2'", {FIXTURES, "", "", "TZ=UTC0"});
  EXPECT_EQ(history.status, 0) << history.err;
  const auto faulty = history.out.find(
      "2026-12-25 09:51:53  n2  4711.0  quick  4 CPUs: 2 ok, 2 failed, 0 "
      "slow, 0 not screened\n"
      "  faulty: " +
      std::string(faultyText) + "\n");
  const auto ok = history.out.find(
      "2026-12-26 09:51:53  n2  4711.0  quick  4 CPUs: 4 ok, 0 failed, 0 "
      "slow, 0 not screened\n"
      "  ok\n");
  EXPECT_NE(faulty, std::string::npos) << history.out;
  EXPECT_LT(faulty, ok);
  std::filesystem::remove_all(dir);
}

// Guards against bad screen lines taken for screens or stopping the
// reading: a line that is no JSON, one of another version, another
// program's document and one cut short are each named and skipped, the
// good line after them read; a line too large ends the file's reading; a
// file without a screen is no screen passed.
// And against the screen beside a results file left unread, or judged
// apart from the blocks of its run: the worse of the two counts.
TEST(CliScreens, BadLinesAreNamedAndSkippedAndTheWorseVerdictCounts) {
  const Outcome bad = run("--fleet bad-screens");
  EXPECT_EQ(bad.status, 0) << bad.err;
  const std::string file = "zavrix-report: bad-screens/zavrix-screen.jsonl:";
  EXPECT_EQ(bad.err, file + "1: not a JSON document\n" + file +
                         "2: a zavrix-screen document of another version, "
                         "not read\n" +
                         file + "3: not a zavrix-screen document\n" + file +
                         "4: not a JSON document\n");
  EXPECT_NE(bad.out.find("\nn6    ok"), std::string::npos) << bad.out;

  const std::string dir = folder("screen-beside");
  writeFile(dir + "n2/ZAVRIX.txt", blockText({1.0, -1, "node=n2 job=4711.0"}));
  writeFile(dir + "n2/zavrix-screen.jsonl", screenLineOf("n2") +
                                                std::string(17 << 20, 'x') +
                                                "\n" + screenLineOf("n1"));
  writeFile(dir + "list", dir + "n2/ZAVRIX.txt\n");
  const Outcome both = run("--fleet --files-from '" + dir + "list'");
  EXPECT_EQ(both.status, 3);
  EXPECT_NE(both.err.find("zavrix-screen.jsonl:2: a line longer than 16 MB"),
            std::string::npos)
      << both.err;
  EXPECT_NE(both.out.find("\nn2    faulty      zavrixg7       1   "),
            std::string::npos)
      << both.out;
  EXPECT_NE(both.out.find("\n1 nodes: 1 faulty, 0 failed,"), std::string::npos);

  // A screen killed before it wrote its document leaves an empty file: its
  // node is missing, never ok.
  writeFile(dir + "n3/zavrix-screen.jsonl", "");
  const Outcome empty = run("--fleet '" + dir + "n3'");
  EXPECT_EQ(empty.status, 3);
  EXPECT_NE(empty.out.find("\nn3    missing     no screen in "
                           "zavrix-screen.jsonl\n"),
            std::string::npos)
      << empty.out;
  std::filesystem::remove_all(dir);
}
