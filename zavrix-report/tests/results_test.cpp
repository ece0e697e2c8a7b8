#include "helpers.h"

#include "driver/builds.h"
#include "zavrix-report/common/text.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <stdexcept>

using report::Block;
using report::Verdict;

namespace {

std::vector<std::string> verdicts(const Read &r) {
  std::vector<std::string> out;
  for (const Block &b : r.blocks)
    out.push_back(report::verdictName(report::verdictOf(b)));
  return out;
}

std::vector<int32_t> numbersOf(const std::vector<Block> &blocks) {
  std::vector<int32_t> out;
  for (const Block &b : blocks)
    for (const auto *rows : {&b.rates, &b.checks})
      for (const report::Row &row : *rows)
        for (const auto &v : row)
          if (v)
            out.push_back(*v);
  return out;
}

long maxRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

} // namespace

// Guards against misreading any field of real blocks: both labels, both
// dates, the rates and check values, processor, kernel, and the difference
// between a typed empty line and no additional line at all.
TEST(ReadResults, ReadsEveryFieldOfAFileGrownByThreeRuns) {
  const Read r = readFixture("grown.txt");
  EXPECT_EQ(r.messages, "");
  ASSERT_EQ(r.count, 3);
  ASSERT_EQ(r.blocks.size(), 3u);
  EXPECT_EQ(numbersOf(r.blocks), tableNumbers(fixtureText("grown.txt")));
  const char *labels[] = {builds::singleLabel, builds::doubleLabel,
                          builds::singleLabel};
  const std::optional<std::string> information[] = {"first run", "",
                                                    std::nullopt};
  for (int i = 0; i < 3; ++i) {
    const Block &b = r.blocks[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(b.label, labels[i]);
    EXPECT_EQ(b.date, "2026-12-22T06:23:32");
    EXPECT_EQ(b.endDate, "2026-12-22T06:23:32");
    EXPECT_EQ(b.processor, "AMD EPYC");
    EXPECT_EQ(b.kernel.rfind("Linux version 6.18.44-fc-v4990 (builder", 0), 0u);
    EXPECT_EQ(b.information, information[i]);
    EXPECT_TRUE(b.complete);
    EXPECT_EQ(report::verdictOf(b), Verdict::ok);
  }
  EXPECT_EQ(r.blocks[0].line, 1);
  EXPECT_EQ(r.blocks[1].line, 53);
  EXPECT_EQ(*r.blocks[1].rates[3][4], 135214);
  EXPECT_EQ(*r.blocks[1].checks[2][3], builds::doubleChecks[3]);
}

// Guards against losing the next run when an interrupted run left its last
// row without a line feed and the next banner follows on the same line.
TEST(ReadResults, ReadsAnInterruptedRunAndTheRunAfterIt) {
  const Read r = readFixture("interrupted.txt");
  ASSERT_EQ(r.blocks.size(), 2u);
  const Block &cut = r.blocks[0];
  EXPECT_FALSE(cut.complete);
  EXPECT_EQ(report::verdictOf(cut), Verdict::incomplete);
  EXPECT_EQ(*cut.rates[1][1], 25980);
  EXPECT_FALSE(cut.rates[1][2]);
  EXPECT_FALSE(cut.checks[0][0]);
  EXPECT_EQ(r.blocks[1].line, 11);
  EXPECT_EQ(r.blocks[1].information, "after the interrupted run");
  EXPECT_EQ(report::verdictOf(r.blocks[1]), Verdict::ok);
  EXPECT_EQ(numbersOf(r.blocks), tableNumbers(fixtureText("interrupted.txt")));
  EXPECT_EQ(r.messages,
            "interrupted.txt:11: 2T rate row has 2 of 6 values\n"
            "interrupted.txt:1: incomplete block, missing rates (8 of 24), "
            "check values (0 of 24), end-of-test line, system information\n");
}

// Guards against a wrong verdict or a silent or misplaced message for the
// damaged and foreign files a user may give the tool.
TEST(ReadResults, DamagedAndForeignFiles) {
  struct Case {
    const char *file;
    std::vector<std::string> verdicts;
    std::vector<std::string> messages; // each must appear
  };
  const Case cases[] = {
      {"no-checks.txt",
       {"incomplete"},
       {"no-checks.txt:1: incomplete block, missing check values (0 of 24)"}},
      {"cut.txt",
       {"ok", "incomplete"},
       {"cut.txt:53: incomplete block, missing system information\n"}},
      {"garbled.txt",
       {"incomplete", "ok"},
       {"garbled.txt:11: garbled 2T rate row: '2T    19962   2x998",
        "garbled.txt:17: garbled 4T check-value row",
        "garbled.txt:22: unexpected line '???? junk ?'",
        "garbled.txt:1: incomplete block, missing rates (18 of 24), check "
        "values (18 of 24)\n"}},
      {"verdicts.txt",
       {"ok", "errors", "errors", "different arithmetic", "unknown build"},
       {}},
      {"not-results.txt",
       {},
       {"not-results.txt: not a results file, no block found (line 1 reads "
        "'Shopping list')\n"}},
      {"binary.bin", {}, {"binary.bin:1: binary data, not a results file\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const Read r = readFixture(c.file);
    EXPECT_EQ(verdicts(r), c.verdicts);
    EXPECT_EQ(r.count, static_cast<long>(c.verdicts.size()));
    for (const std::string &m : c.messages)
      EXPECT_NE(r.messages.find(m), std::string::npos) << r.messages;
    if (c.messages.empty()) {
      EXPECT_EQ(r.messages, "");
    }
  }
}

// Guards against losing AArch64 processors, whose cpuinfo has no model name.
TEST(ReadResults, NamesAnAarch64ProcessorByWhatItsCpuinfoHas) {
  const Read r = readFixture("aarch64.txt");
  ASSERT_EQ(r.blocks.size(), 1u);
  EXPECT_EQ(r.blocks[0].processor,
            "Raspberry Pi 4 Model B Rev 1.1, BCM2835, implementer 0x41, "
            "part 0xd08");
}

// Guards against small departures from the layout that lose a block, take
// a wrong value, or pass without a word, and a frame edited by hand that
// passes as ok.
TEST(ReadResults, EdgesOfTheLayout) {
  const std::string block = firstBlock();
  const auto replaced = [&block](const std::string &from,
                                 const std::string &to) {
    std::string text = block;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  std::string crlf;
  for (char c : block)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string checkRow1 =
      " 1T    76406   97075   99969   66015   95363   99951\n";
  const std::string checkRow2 =
      " 2T    76406   97075   99969   66015   95363   99951\n";
  const std::string version = "From File /proc/version\nLinux version ";
  const std::string versionEnd = " \n\nAdditional information";
  struct Case {
    const char *name;
    std::string text;
    std::vector<std::string> verdicts;
    std::string message; // must appear; empty: no messages at all
  };
  const Case cases[] = {
      {"line ends with carriage returns", crlf, {"ok"}, ""},
      {"block without its banner",
       block.substr(block.find('\n') + 1),
       {"ok"},
       "text:2: block without its banner line\n"},
      {"text before the first block",
       "notes\n" + block,
       {"ok"},
       "text:1: text before the first block ignored: 'notes'\n"},
      {"0 in a block cut in its check values",
       block.substr(0, block.find(checkRow1)) + " 1T    76406       0   99969",
       {"errors"},
       "text:1: incomplete block"},
      {"differing value before the cut",
       block.substr(0, block.find(checkRow2)) + " 2T    76406   97076   99",
       {"errors"},
       "text:1: incomplete block"},
      {"cut inside a check value that would differ",
       block.substr(0, block.find(checkRow2)) + " 2T    76406   970",
       {"incomplete"},
       "text:16: 2T check-value row has 1 of 6 values\n"},
      {"a 0 at the cut, the next run's banner after it",
       block.substr(0, block.find(checkRow2)) + " 2T    76406       0" + block,
       {"incomplete", "ok"},
       "text:16: 2T check-value row has 1 of 6 values\n"},
      {"cut after a whole 0 and its line's carriage return",
       block.substr(0, block.find(checkRow2)) + " 2T    76406       0\r",
       {"errors"},
       "text:16: 2T check-value row has 2 of 6 values\n"},
      {"zeros after the block, as a crash can leave",
       block + std::string(10000, '\0'),
       {"ok"},
       "text:53: binary data, the rest is not read\n"},
      {"second row of a kind",
       replaced(" 2T ", " 1T    19962   24998   21891   97989  129784\n 2T "),
       {"ok"},
       "text:11: second 1T rate row ignored\n"},
      {"rate beyond 32 bits",
       replaced(" 1T    22470", " 1T 2147483648"),
       {"incomplete"},
       "text:10: garbled 1T rate row"},
      {"line longer than the reader holds",
       replaced("stepping", std::string(report::maxLine + 10, 'x') + "\nstep"),
       {"ok"},
       "text:30: line longer than 4096 bytes, the rest skipped\n"},
      {"a heading edited by hand",
       replaced("1, 2, 4 and 8 Threads", "1, 2, 4 and 16 Threads"),
       {"incomplete"},
       "text:1: incomplete block, missing the line '    FPU Add & Multiply "
       "using 1, 2, 4 and 8 Threads'\n"},
      {"a blank added after a heading",
       replaced("SYSTEM INFORMATION\n", "SYSTEM INFORMATION \n"),
       {"incomplete"},
       "missing the line 'SYSTEM INFORMATION'\n"},
      {"the end-of-test line indented otherwise",
       replaced("         End of test", " End of test"),
       {"incomplete"},
       "missing the end-of-test line as written\n"},
      // A note is the typed line, whatever it holds: a banner in it starts
      // no block.
      {"a note of 60 '#'",
       replaced("first run", std::string(60, '#')) + block,
       {"ok", "ok"},
       ""},
      // What a full disk leaves: the block cut in its version text, and the
      // next run's banner after it, on the cut line or on the next one.
      {"cut inside the version text, the next banner after it",
       block.substr(0, block.find(version) + version.size() + 6) + block,
       {"incomplete", "ok"},
       "text:1: incomplete block, missing the end of the version text as "
       "written\n"},
      {"cut at a blank inside the version text",
       block.substr(0, block.find(version) + version.size()) + block,
       {"incomplete", "ok"},
       "missing the end of the version text as written\n"},
      {"cut before the empty line after the version text",
       block.substr(0, block.find(versionEnd) + 2) + block,
       {"incomplete", "ok"},
       "missing the end of the version text as written\n"},
      {"the version text's end, no note after it",
       block.substr(0, block.find(versionEnd) + 3) + block,
       {"ok", "ok"},
       ""},
      {"title without a date",
       replaced(" Tue Dec 22 06:23:32 2026\n\n    FPU", "\n\n    FPU"),
       {"ok"},
       "text:3: title without a readable date: 'armv8 64Bit gcc 7'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = readText(c.text);
    EXPECT_EQ(verdicts(r), c.verdicts);
    if (c.message.empty()) {
      EXPECT_EQ(r.messages, "");
    } else {
      EXPECT_NE(r.messages.find(c.message), std::string::npos) << r.messages;
    }
  }
}

// Guards against a flood of messages from a long damaged file.
TEST(ReadResults, ShowsTwentyProblemsAndCountsTheRest) {
  std::string text = firstBlock();
  std::string junk;
  for (int i = 0; i < 30; ++i)
    junk += "junk\n";
  text.insert(text.find("SYSTEM INFORMATION"), junk);
  const Read r = readText(text);
  EXPECT_EQ(std::count(r.messages.begin(), r.messages.end(), '\n'), 21);
  EXPECT_NE(r.messages.find("text: 10 more problems not shown\n"),
            std::string::npos);
}

// Guards against a read error that passes for the end of the file.
TEST(ReadResults, SaysWhenReadingFails) {
  struct Failing : std::streambuf {
    std::string text;
    bool served = false;
    int_type underflow() override {
      if (served)
        throw std::runtime_error("the disk is gone");
      served = true;
      setg(text.data(), text.data(), text.data() + text.size());
      return traits_type::to_int_type(text[0]);
    }
  } source;
  source.text = firstBlock().substr(0, 400); // into the check values
  std::istream in(&source);
  const Read r = readStream(in, "failing");
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.messages.find("longer"), std::string::npos) << r.messages;
  EXPECT_NE(r.messages.find("failing:12: read error, the rest is not read\n"),
            std::string::npos)
      << r.messages;
}

// Guards against a verdict that trusts the rows agreeing with each other
// without comparing them with the exact values, or the other way round.
TEST(Verdict, ComparesRowsWithEachOtherAndWithTheExactValues) {
  Block b;
  b.label = builds::doubleLabel;
  b.complete = true;
  for (auto &row : b.checks)
    for (int col = 0; col < 6; ++col)
      row[col] = builds::doubleChecks[col];
  EXPECT_EQ(report::verdictOf(b), Verdict::ok);
  b.label = builds::singleLabel; // the other element type's exact values
  EXPECT_EQ(report::verdictOf(b), Verdict::differentArithmetic);
  b.checks[3][5] = 1;
  EXPECT_EQ(report::verdictOf(b), Verdict::errors);
}

// Guards against a test whose workers could not start passing for wrong
// arithmetic, or the other way round: a rate of 0 with a check value of 0
// did not run; a check value of 0 beside a rate, or one that differs, is
// an error.
TEST(Verdict, TellsTestsThatDidNotRunFromErrors) {
  struct Case {
    const char *name;
    Variant variant;
    Verdict verdict;
    void (*edit)(Block &) = nullptr;
  };
  const Case cases[] = {
      {"the 8-thread tests did not run",
       {1, -1, "", "", false, false, 1},
       Verdict::notRun},
      {"the 4- and 8-thread tests did not run",
       {1, -1, "", "", false, false, 2},
       Verdict::notRun},
      {"a check value of 0 beside its rate", {1, 20}, Verdict::errors},
      {"a 0 among tests that did not run",
       {1, 7, "", "", false, false, 1},
       Verdict::errors},
      {"a value that differs among tests that did not run",
       {1, -1, "", "", false, false, 1},
       Verdict::errors,
       [](Block &b) { b.checks[1][2] = 1; }},
      {"the other tests agree on other values",
       {1, -1, "", "", false, false, 1},
       Verdict::differentArithmetic,
       [](Block &b) { b.label = builds::doubleLabel; }},
      {"a block cut short", {1, -1, "", "", true, false, 1}, Verdict::notRun},
      {"another build",
       {1, -1, "", "", false, false, 1},
       Verdict::notRun,
       [](Block &b) { b.label = "other"; }},
      {"a rate of 0 beside a sound check value (the clock went back)",
       {},
       Verdict::ok,
       [](Block &b) { b.rates[3][0] = 0; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = readText(blockText(c.variant));
    ASSERT_EQ(r.blocks.size(), 1u);
    Block b = r.blocks[0];
    if (c.edit)
      c.edit(b);
    EXPECT_EQ(report::verdictOf(b), c.verdict)
        << report::verdictName(report::verdictOf(b));
  }
  EXPECT_STREQ(report::verdictName(Verdict::notRun), "not run");
}

// A stream of head (not empty), then text repeated and cut where size bytes in
// all end, made as it is read.
class Repeated : public std::streambuf {
public:
  Repeated(std::string head, std::string text, long long size)
      : head_(std::move(head)), text_(std::move(text)), left_(size) {}
  long long served() const { return served_; } // bytes handed to the reader

private:
  int_type underflow() override {
    std::string &next = headServed_ ? text_ : head_;
    headServed_ = true;
    const auto n = std::min<long long>(left_, next.size());
    if (n <= 0)
      return traits_type::eof();
    setg(next.data(), next.data(), next.data() + n);
    left_ -= n;
    served_ += n;
    return traits_type::to_int_type(next[0]);
  }
  std::string head_, text_;
  long long left_, served_ = 0;
  bool headServed_ = false;
};

constexpr long long hundredMB = 100'000'000;

// Guards against reading a whole file into memory: 100 MB of blocks stream
// through with the memory of a few lines.
TEST(ReadResults, StreamsAHundredMegabytesOfBlocks) {
  const std::string block = firstBlock();
  Repeated source(block, block, hundredMB);
  std::istream in(&source);
  [[maybe_unused]] const long before = maxRssKiB();
  long blocks = 0, ok = 0;
  std::ostringstream messages;
  report::readResults(
      in, "big",
      [&](const Block &b) {
        ++blocks;
        ok += report::verdictOf(b) == Verdict::ok;
      },
      messages);
  const long long whole = hundredMB / static_cast<long long>(block.size());
  EXPECT_EQ(blocks, whole + 1); // the last one cut where the stream ends
  EXPECT_EQ(ok, whole);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // (The sanitizers' own bookkeeping grows with the work done.)
  EXPECT_LT(maxRssKiB() - before, 20 * 1024);
#endif
}

// Guards against a line without end growing without bound or holding the
// reader for ever: a banner, then 100 MB with no line feed, of which the
// first megabyte is read.
TEST(ReadResults, GivesUpALineWithoutEnd) {
  Repeated source(firstBlock().substr(0, 55), std::string(1 << 16, 'x'),
                  hundredMB);
  std::istream in(&source);
  [[maybe_unused]] const long before = maxRssKiB();
  const Read r = readStream(in, "long");
  EXPECT_EQ(r.count, 1);
  EXPECT_NE(r.messages.find("long:2: line longer than 4096 bytes"),
            std::string::npos)
      << r.messages;
  EXPECT_NE(
      r.messages.find(
          "long:2: no line feed in 1048576 bytes, the rest is not read\n"),
      std::string::npos)
      << r.messages;
  EXPECT_FALSE(in.eof()); // not read to its end
  EXPECT_LT(source.served(), 2 * (1 << 20));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(maxRssKiB() - before, 20 * 1024);
#endif
}

// Guards against a file name that no JSON or CSV reader can take, one that
// drives the terminal (an escape sequence that retitles it), or a valid
// name altered: every byte outside a well-formed UTF-8 sequence, and every
// byte of a control character, becomes '?', in the blocks and in the
// messages.
TEST(ReadResults, GivesTheFileNameAsValidUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"ZAVRIX.txt", "ZAVRIX.txt"},
      {"r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80",
       "r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80"},
      {"r\xe9sum\xe9", "r?sum?"},          // Latin-1
      {"\x80\xbf \xff\xfe", "?? ??"},      // no first byte
      {"\xc0\xaf \xe0\x80\xaf", "?? ???"}, // overlong forms
      {"\xed\xa0\x80", "???"},             // a surrogate
      {"\xf4\x90\x80\x80", "????"},        // beyond U+10FFFF
      {"cut \xe2\x82", "cut ??"},          // a sequence cut short
      {"\xe2\x82\xac\xe2\x82", "\xe2\x82\xac??"},
      {"\x1b]0;owned\x07", "?]0;owned?"}, // C0 controls
      {"a\tb\x7f\n", "a?b??"},            // a tab, DEL, a line feed
      {"\xc2\x9b"
       "2J \xc2\xa0",
       "??2J \xc2\xa0"}, // C1 CSI; no-break space
  };
  const std::string text = fixtureText("grown.txt");
  for (const auto &[name, expected] : cases) {
    SCOPED_TRACE(name);
    std::istringstream in(text);
    const Read r = readStream(in, name);
    ASSERT_EQ(r.blocks.size(), 3u);
    EXPECT_EQ(r.blocks[0].file, expected);
    EXPECT_EQ(report::printableName(name), expected);
    std::istringstream cut(text.substr(0, 400));
    EXPECT_EQ(readStream(cut, name).messages.rfind(expected + ":", 0), 0u);
  }
}

// Guards against texts of a block following another rule than the README's
// (printable ASCII, every other byte '?'): a tab in a note was a space.
TEST(ReadResults, WritesEveryByteOfATextThatIsNotPrintableAsciiAsQuestionMark) {
  const Read r = readText(blockText({1, -1, "a\tb\x1b[2J c\xc3\xa9"}));
  ASSERT_EQ(r.blocks.size(), 1u);
  EXPECT_EQ(r.blocks[0].information, "a?b?[2J c??");
}
