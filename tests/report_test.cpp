#include "driver/layout.h"
#include "driver/matrix.h"
#include "driver/output.h"
#include "driver/precision.h"
#include "driver/report.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One run of runBenchmark with the given input, in memory but for the
// results file.
struct Outcome {
  int status = 0;
  std::string console, errors;
};

class Report : public testing::Test {
protected:
  void SetUp() override {
    assignTables();
    repeats[0] = 2; // quick, also when instrumented: the frame is the subject
    repeats[1] = 1;
    repeats[2] = 1;
    char name[] = "/tmp/zavrix-report-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    path = dir + "/ZAVRIX.txt";
  }
  void TearDown() override {
    std::remove(path.c_str());
    rmdir(path.c_str());
    rmdir(dir.c_str());
  }

  Outcome run(const std::string &input, const std::string &resultsPath) {
    char *out = nullptr, *err = nullptr;
    size_t outSize = 0, errSize = 0;
    FILE *in = fmemopen(const_cast<char *>(input.data()), input.size(), "r");
    if (input.empty()) // fmemopen of nothing: end of input at once
      in = std::fopen("/dev/null", "r");
    FILE *console = open_memstream(&out, &outSize);
    FILE *errors = open_memstream(&err, &errSize);
    Outcome r;
    r.status = runBenchmark(in, console, errors, resultsPath.c_str());
    std::fclose(in);
    std::fclose(console);
    std::fclose(errors);
    r.console.assign(out, outSize);
    r.errors.assign(err, errSize);
    std::free(out);
    std::free(err);
    return r;
  }

  std::string dir, path;
};

const std::string date = "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] "
                         "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}";

// Whether the whole of line is the end-of-test line with a date. POSIX
// regular expressions: GCC 12 warns inside <regex> when it is instrumented.
bool isEndLine(const std::string &line) {
  regex_t re;
  const std::string pattern = "^" + std::string(layout::endStart) + date + "$";
  if (regcomp(&re, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0)
    return false;
  const bool matched = regexec(&re, line.c_str(), 0, nullptr, 0) == 0;
  regfree(&re);
  return matched;
}

// Guards against a results block that loses its frame or its note, a note
// line doubled or overrunning its buffer, and a run that fails when the
// input ends at the prompt.
TEST_F(Report, TheBlockEndsWithTheNoteAsTyped) {
  const std::string longLine(1500, 'n');
  const struct {
    std::string typed;
    const char *noteLine; // the block's last line; null: no note line
    bool blankAfter;      // a line feed of the note's own, then the added one
  } cases[] = {
      {"a typed note\n", "a typed note", true},
      {"\n", "", true},
      {longLine + "\n", nullptr, false},
      {"", nullptr, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed.substr(0, 20));
    std::remove(path.c_str());
    const Outcome r = run(c.typed, path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
    const std::string block = readFile(path);
    const std::vector<std::string> lines = linesOf(block);
    ASSERT_GE(lines.size(), 24u);
    EXPECT_EQ(lines[0], layout::fileBanner);
    EXPECT_EQ(lines[2], std::string(layout::titleStart) + buildLabel + " " +
                            lines[2].substr(lines[2].size() - 24));
    EXPECT_EQ(lines[4], layout::threadsHeading);
    EXPECT_EQ(lines[8], layout::unitHeading);
    EXPECT_EQ(lines[13], layout::checkHeading);
    EXPECT_TRUE(isEndLine(lines[19])) << lines[19];
    EXPECT_EQ(lines[21], layout::systemHeading);
    EXPECT_EQ(lines[23], layout::cpuinfoHeading);
    const std::string note = layout::noteStart;
    if (c.noteLine)
      EXPECT_EQ(block.substr(block.size() - note.size() - 2 -
                             std::strlen(c.noteLine)),
                note + c.noteLine + "\n\n");
    else if (c.typed.empty())
      EXPECT_EQ(block.substr(block.size() - 3), " \n\n");
    else // the first 1023 characters and one line feed
      EXPECT_EQ(block.substr(block.size() - note.size() - 1024),
                note + longLine.substr(0, 1023) + "\n");
    EXPECT_EQ(block.find(note), c.noteLine || !c.typed.empty()
                                    ? block.rfind(note)
                                    : std::string::npos);
  }
}

// Guards against a console that shows the system information of the file's
// trailer, or loses the frame around the rates.
TEST_F(Report, TheConsoleShowsTheSystemTextsFirst) {
  const Outcome r = run("\n", path);
  const std::vector<std::string> lines = linesOf(r.console);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], layout::consoleBanner);
  EXPECT_EQ(lines[3], layout::cpuinfoHeading);
  EXPECT_EQ(lines.back(), layout::prompt);
  EXPECT_TRUE(isEndLine(lines[lines.size() - 3])) << lines[lines.size() - 3];
  EXPECT_EQ(r.console.find(layout::systemHeading), std::string::npos);
  EXPECT_EQ(r.console.find(layout::fileBanner), std::string::npos);
}

// Guards against truncating or rewriting a results file that holds earlier
// runs, whatever it holds.
TEST_F(Report, ARunIsAppendedAfterWhatTheFileHolds) {
  const std::string old("kept \0\xff no line feed", 20);
  std::ofstream(path, std::ios::binary) << old;
  run("one\n", path);
  const std::string first = readFile(path);
  run("two\n", path);
  const std::string both = readFile(path);
  ASSERT_EQ(first.substr(0, old.size()), old);
  EXPECT_EQ(first.substr(old.size(), sizeof layout::fileBanner),
            std::string(layout::fileBanner) + "\n");
  ASSERT_EQ(both.substr(0, first.size()), first);
  EXPECT_EQ(both.substr(first.size(), sizeof layout::fileBanner),
            std::string(layout::fileBanner) + "\n");
}

// Guards against a run that measures and saves nothing, or loses its
// results, but reports success.
TEST_F(Report, AResultsFileThatFailsGivesStatus1AndSaysWhy) {
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0); // cannot be opened for appending
  Outcome r = run("x", path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, "Cannot open results file \n\n Press Enter\n");
  EXPECT_EQ(r.errors, "Cannot open " + path + ": Is a directory\n");
  ASSERT_EQ(rmdir(path.c_str()), 0);

  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  r = run("note\n", "/dev/full"); // every write fails: a full disk
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(linesOf(r.console).back(), layout::prompt);
  EXPECT_EQ(r.errors,
            "Results not saved: /dev/full: No space left on device\n");
}

// A disk with room for `room` bytes of a results file: the write that
// needs more saves what fits and fails, after which space is back.
struct Disk {
  std::string saved;
  size_t room;
  bool refused = false;
};

ssize_t writeToDisk(void *cookie, const char *data, size_t size) {
  Disk &disk = *static_cast<Disk *>(cookie);
  if (!disk.refused && disk.saved.size() + size > disk.room) {
    disk.refused = true;
    disk.saved.append(data, disk.room - disk.saved.size());
    errno = ENOSPC;
    return -1;
  }
  disk.saved.append(data, size);
  return static_cast<ssize_t>(size);
}

// Guards against a results file that goes on after a write cut short by a
// disk that was full for a moment, there or when it is closed: the block
// would read as complete, with the cut rate's first digits as a rate.
TEST(Output, NothingMoreGoesToTheFileAfterAFailedWrite) {
  Disk disk{"", 5};
  FILE *file =
      fopencookie(&disk, "w", {nullptr, writeToDisk, nullptr, nullptr});
  ASSERT_NE(file, nullptr);
  fileErrno = 0;
  emit(nullptr, file, "%8d", 20723);
  flushBoth(nullptr, file);
  emit(nullptr, file, "%8d\n", 20800);
  flushBoth(nullptr, file);
  emit(nullptr, file, "%s\n", layout::noteStart);
  EXPECT_EQ(closeFile(file), ENOSPC);
  EXPECT_EQ(disk.saved, "   20");
}

} // namespace
