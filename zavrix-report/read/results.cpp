#include "zavrix-report/read/results.h"

#include "zavrix-report/common/text.h"

#include "platform/cpuidc.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <istream>
#include <ostream>
#include <string_view>
#include <utility>

namespace report {

namespace {

// Every block starts with this line.
constexpr std::string_view banner = layout::fileBanner;

// The lines a block must hold exactly as the programs write them; the reader
// knows them by their text without the blanks around it, so that a block
// whose frame differs is still read, but not called ok.
constexpr std::string_view fixedLines[] = {
    layout::threadsHeading, layout::opsHeading,    layout::sizeHeading,
    layout::unitHeading,    layout::checkHeading,  layout::systemHeading,
    layout::cpuinfoHeading, layout::versionHeading};
constexpr std::size_t fixedCount = std::size(fixedLines);

// Bytes of a line skipped at most: an input with no line feed in as many is
// not read further (a results file's lines are short, and /dev/zero or a
// stream without line feeds would hold the reader for ever).
constexpr std::size_t maxSkip = 1 << 20;

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// s for a message: printable, in quotes, at most 60 characters of it.
std::string quoted(std::string_view s) {
  return "'" + printable(s.substr(0, 60)) + (s.size() > 60 ? "...'" : "'");
}

// "Www Mmm dd hh:mm:ss yyyy", as the programs stamp their reports, as ISO 8601
// "yyyy-mm-ddThh:mm:ss"; empty when s is anything else.
std::string isoDate(std::string_view s) {
  const std::string text(trim(s));
  char day[4], month[4];
  int d, h, m, sec, y, used = -1;
  if (std::sscanf(text.c_str(), "%3s %3s %d %d:%d:%d %d%n", day, month, &d, &h,
                  &m, &sec, &y, &used) != 7 ||
      used != static_cast<int>(text.size()))
    return {};
  int mon = 0;
  while (mon < 12 && std::string_view(monthNames[mon]) != month)
    ++mon;
  bool knownDay = false;
  for (const char *name : dayNames)
    knownDay = knownDay || std::string_view(name) == day;
  if (!knownDay || mon == 12 || d < 1 || d > 31 || h < 0 || h > 23 || m < 0 ||
      m > 59 || sec < 0 || sec > 60 || y < 0 || y > 9999)
    return {};
  char iso[64];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d", y, mon + 1, d,
                h, m, sec);
  return iso;
}

// The row of a table line: of the label it starts with (" 1T ", " 2T ", " 4T "
// or " 8T "; or that it is, without its last blank), 0 to 3, or -1.
int rowOf(std::string_view line) {
  for (int row = 0; row < layout::rowCount; ++row) {
    const std::string label = rowLabelOf(row);
    if (startsWith(line, label) || line == label.substr(0, label.size() - 1))
      return row;
  }
  return -1;
}

// Up to a row's 32-bit integers separated by blanks into row: returns how many,
// or -1 (row unchanged) when s holds anything else.
int parseValues(std::string_view s, Row &row) {
  Row values;
  int count = 0;
  const char *p = s.data(), *const end = s.data() + s.size();
  for (;;) {
    while (p != end && (*p == ' ' || *p == '\t'))
      ++p;
    if (p == end)
      break;
    int32_t v;
    const auto [next, ec] = std::from_chars(p, end, v);
    if (count == layout::columnCount || ec != std::errc() ||
        (next != end && *next != ' ' && *next != '\t'))
      return -1;
    values[count++] = v;
    p = next;
  }
  row = values;
  return count;
}

int present(const Rows &rows) {
  int n = 0;
  for (const Row &row : rows)
    for (const auto &v : row)
      n += v.has_value();
  return n;
}

bool isHeading(std::string_view t) {
  return t == trim(layout::threadsHeading) || t == trim(layout::opsHeading) ||
         t == trim(layout::sizeHeading);
}

// Where in a block the reader is: what the next lines are expected to be.
enum class Section {
  none, // no block has started
  header,
  rates,
  checks,
  trailer,
  cpuinfo,
  version,
  information
};

struct Reader {
  Reader(const std::string &f, const std::string &d,
         const std::function<void(const Block &)> &on, std::ostream &m)
      : file(printableName(f)), folder(d), onBlock(on), messages(m) {}

  const std::string file; // for the messages and the blocks
  const std::string &folder;
  const std::function<void(const Block &)> &onBlock;
  std::ostream &messages;
  long lineNo = 0;
  long blocks = 0;
  long problems = 0;
  bool binary = false; // the input is binary data
  std::string stop;    // why the rest of the input is not read, if it is not
  long strayLine = 0;  // first text before any block
  std::string strayText;

  Block block;
  Section section = Section::none;
  bool endSeen = false;
  bool versionSeen = false;
  // How far the end of the version text is as the programs write it: 1
  // after a line that ends in a space, 2 after the empty line after it.
  int versionEnd = 0;
  std::array<bool, fixedCount> fixedSeen{}; // exactly as written
  bool endExact = false;                    // the end-of-test line, likewise
  struct {
    std::string modelName, implementer, part, hardware, model;
  } cpu; // the cpuinfo lines that name the processor

  void problem(long line, const std::string &what) {
    if (++problems <= maxProblems)
      messages << file << ':' << line << ": " << what << '\n';
  }

  void start() {
    finish();
    if (blocks == 0 && strayLine != 0)
      problem(strayLine, "text before the first block ignored: " + strayText);
    block = Block{};
    block.file = file;
    block.line = lineNo;
    section = Section::header;
    endSeen = versionSeen = endExact = false;
    versionEnd = 0;
    fixedSeen = {};
    cpu = {};
  }

  void finish() {
    if (section == Section::none)
      return;
    if (!cpu.modelName.empty()) {
      block.processor = cpu.modelName;
    } else {
      for (const std::string &piece :
           {cpu.model, cpu.hardware,
            cpu.implementer.empty() ? "" : "implementer " + cpu.implementer,
            cpu.part.empty() ? "" : "part " + cpu.part})
        if (!piece.empty())
          block.processor += (block.processor.empty() ? "" : ", ") + piece;
    }
    std::string missing;
    const auto need = [&missing](bool have, const std::string &what) {
      if (!have)
        missing += (missing.empty() ? "" : ", ") + what;
    };
    const int rates = present(block.rates), checks = present(block.checks);
    need(!block.label.empty(), "title");
    const std::string all = std::to_string(layout::testCount);
    need(rates == layout::testCount,
         "rates (" + std::to_string(rates) + " of " + all + ")");
    need(checks == layout::testCount,
         "check values (" + std::to_string(checks) + " of " + all + ")");
    need(endSeen, "end-of-test line");
    need(versionSeen, "system information");
    // A block cut short lacks its later lines too: they are named only where
    // all the rest is there.
    if (missing.empty()) {
      for (std::size_t i = 0; i < fixedCount; ++i)
        need(fixedSeen[i], "the line " + quoted(fixedLines[i]));
      need(endExact, "the end-of-test line as written");
      need(versionEnd == 2, "the end of the version text as written");
    }
    block.complete = missing.empty();
    block.build = buildOf(block.label);
    block.verdict = verdictOf(block);
    if (block.node.empty())
      block.node = folder;
    if (!block.complete)
      problem(block.line, "incomplete block, missing " + missing);
    onBlock(block);
    ++blocks;
    section = Section::none;
  }

  // Stops reading: the input is binary data.
  void giveUpBinary() {
    problem(lineNo, section == Section::none
                        ? "binary data, not a results file"
                        : "binary data, the rest is not read");
    binary = true;
    stop = "binary data";
  }

  // A line longer than maxLine, of which line is the start; how the rest of
  // it ended.
  enum class Rest { lineFeed, binary, endless };
  void takeLong(std::string_view line, Rest rest) {
    if (rest == Rest::binary || line.find('\0') != std::string_view::npos)
      return giveUpBinary();
    if (section != Section::none)
      problem(lineNo, "line longer than " + std::to_string(maxLine) +
                          " bytes, the rest skipped");
    take(line, false);
    if (rest == Rest::endless) {
      stop = "no line feed in " + std::to_string(maxSkip) + " bytes";
      problem(lineNo, stop + ", the rest is not read");
    }
  }

  // One line without its line feed; cut: the input ends after it, or a
  // banner follows it on its line, so its last value may be cut short.
  void take(std::string_view line, bool cut) {
    const bool endsInNumber =
        cut && !line.empty() && line.back() >= '0' && line.back() <= '9';
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    // An interrupted run leaves its last row without a line feed, so the
    // banner of the next run can follow on the same line; a note is the
    // typed line, whatever it holds.
    if (const auto at = line.find(banner);
        at != std::string_view::npos && !startsWith(line, layout::noteStart)) {
      if (at > 0)
        take(line.substr(0, at), true);
      start();
      if (!trim(line.substr(at + banner.size())).empty())
        problem(lineNo, "unexpected text after the banner");
      return;
    }
    const std::string_view t = trim(line);
    if (startsWith(line, layout::titleStart)) {
      if (section == Section::none || !block.label.empty()) {
        start();
        problem(lineNo, "block without its banner line");
      }
      takeTitle(line.substr(std::string_view(layout::titleStart).size()));
      return;
    }
    if (section == Section::none)
      return takeOutside(line, t);
    if (section == Section::version && !startsWith(line, layout::noteStart))
      takeVersionEnd(line, cut);
    if (!t.empty())
      takeInBlock(line, t, endsInNumber);
  }

  // A line before any block: binary data, or the first text, for the
  // message when no block follows.
  void takeOutside(std::string_view line, std::string_view t) {
    if (line.find('\0') != std::string_view::npos) {
      giveUpBinary();
    } else if (!t.empty() && strayLine == 0) {
      strayLine = lineNo;
      strayText = quoted(t);
    }
  }

  // A line of a block that is not blank (t: without the blanks around it):
  // a heading that starts a section, the end-of-test line, the note, or a
  // line of the section it is in.
  void takeInBlock(std::string_view line, std::string_view t,
                   bool endsInNumber) {
    for (std::size_t i = 0; i < fixedCount; ++i)
      fixedSeen[i] = fixedSeen[i] || line == fixedLines[i];
    if (t == trim(layout::unitHeading)) {
      section = Section::rates;
    } else if (t == trim(layout::checkHeading)) {
      section = Section::checks;
    } else if (startsWith(t, trim(layout::endStart))) {
      endExact = startsWith(line, layout::endStart);
      block.endDate = isoDate(t.substr(trim(layout::endStart).size()));
      if (block.endDate.empty())
        problem(lineNo, "end-of-test line without a readable date");
      endSeen = true;
      section = Section::trailer;
    } else if (t == layout::systemHeading) {
      section = Section::trailer;
    } else if (t == layout::cpuinfoHeading) {
      section = Section::cpuinfo;
    } else if (t == layout::versionHeading) {
      section = Section::version;
      versionSeen = true;
      versionEnd = 0;
    } else if (startsWith(line, layout::noteStart)) {
      const std::string_view note =
          line.substr(std::string_view(layout::noteStart).size());
      block.information = printable(note);
      block.node = noteValue(note, "node");
      section = Section::information;
    } else if (section == Section::cpuinfo) {
      takeCpuinfo(t);
    } else if (section == Section::version) {
      if (block.kernel.empty())
        block.kernel = printable(t);
    } else if (const int row = rowOf(line);
               row >= 0 &&
               (section == Section::rates || section == Section::checks)) {
      takeRow(line, row, endsInNumber);
    } else if (!(section == Section::header && isHeading(t))) {
      problem(lineNo, "unexpected line " + quoted(t));
    }
  }

  // A line of the version text: the programs end it with a space, a line
  // feed and an empty line; a line cut short (by the end of the input or a
  // banner) has no line feed.
  void takeVersionEnd(std::string_view line, bool cut) {
    if (cut)
      versionEnd = 0;
    else if (line.empty())
      versionEnd = versionEnd == 0 ? 0 : 2;
    else
      versionEnd = line.back() == ' ' ? 1 : 0;
  }

  void takeTitle(std::string_view rest) {
    rest = trim(rest);
    // The label holds spaces too: the date is the shortest tail that reads as
    // one. Dates are 24 characters; longer tails are not tried.
    for (auto at = rest.find(' '); at != std::string_view::npos;
         at = rest.find(' ', at + 1)) {
      if (rest.size() - at > 40)
        continue;
      if (std::string date = isoDate(rest.substr(at + 1)); !date.empty()) {
        block.label = printable(trim(rest.substr(0, at)));
        block.date = date;
        return;
      }
    }
    block.label = printable(rest);
    problem(lineNo, "title without a readable date: " + quoted(rest));
  }

  void takeRow(std::string_view line, int row, bool endsInNumber) {
    const bool rates = section == Section::rates;
    // A check value at a cut (a full disk, a cut copy) may be a part of
    // one, which would differ from the other rows: it is not a value. A
    // rate there is kept as read: it decides no verdict.
    if (endsInNumber && !rates)
      line = line.substr(0, line.find_last_not_of("0123456789") + 1);
    Row &target = (rates ? block.rates : block.checks)[row];
    const std::string name = std::to_string(threadCounts[row]) + "T " +
                             (rates ? "rate" : "check-value") + " row";
    bool filled = false;
    for (const auto &v : target)
      filled = filled || v.has_value();
    const std::size_t label = std::min(line.size(), rowLabelOf(row).size());
    const int count = filled ? -1 : parseValues(line.substr(label), target);
    if (filled)
      problem(lineNo, "second " + name + " ignored");
    else if (count < 0)
      problem(lineNo, "garbled " + name + ": " + quoted(trim(line)));
    else if (count < layout::columnCount)
      problem(lineNo, name + " has " + std::to_string(count) + " of " +
                          std::to_string(layout::columnCount) + " values");
  }

  void takeCpuinfo(std::string_view t) {
    const auto colon = t.find(':');
    if (colon == std::string_view::npos)
      return;
    const std::string_view key = trim(t.substr(0, colon));
    const std::string value = printable(trim(t.substr(colon + 1)));
    for (auto [name, field] : {std::pair{"model name", &cpu.modelName},
                               {"CPU implementer", &cpu.implementer},
                               {"CPU part", &cpu.part},
                               {"Hardware", &cpu.hardware},
                               {"Model", &cpu.model}})
      if (key == name && field->empty())
        *field = value;
  }
};

} // namespace

std::string folderOf(const std::string &path) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  return ec ? std::string()
            : absolute.lexically_normal().parent_path().filename().string();
}

ReadOutcome readResults(std::istream &in, const std::string &file,
                        const std::function<void(const Block &)> &onBlock,
                        std::ostream &messages, const std::string &folder) {
  Reader r{file, folder, onBlock, messages};
  std::string buffer(maxLine + 1, '\0'), rest(maxLine + 1, '\0');
  // Reads a line into text, at most maxLine bytes of it; returns how many
  // bytes it holds and whether the line feed was read.
  const auto getLine = [&in](std::string &text) {
    in.getline(text.data(), static_cast<std::streamsize>(text.size()));
    const auto length = static_cast<std::size_t>(in.gcount());
    const bool lineFeed = !in.fail() && !in.eof(); // gcount counts it
    return std::pair{lineFeed ? length - 1 : length, lineFeed};
  };
  // Skips the rest of a line longer than maxLine, maxSkip bytes at most.
  const auto skipRest = [&]() {
    for (std::size_t skipped = 0; skipped < maxSkip;) {
      const auto [length, lineFeed] = getLine(rest);
      if (std::memchr(rest.data(), '\0', length))
        return Reader::Rest::binary;
      if (!in.fail() || in.bad() || length == 0)
        return Reader::Rest::lineFeed; // or the end of the input
      in.clear();
      skipped += length;
    }
    return Reader::Rest::endless;
  };
  while (r.stop.empty()) {
    const auto [length, lineFeed] = getLine(buffer);
    if (in.bad() || (in.fail() && length == 0))
      break; // a read error, or the end of the input
    ++r.lineNo;
    if (in.fail()) { // the buffer filled before the line ended
      in.clear();
      r.takeLong({buffer.data(), length}, skipRest());
    } else {
      r.take({buffer.data(), length}, !lineFeed);
    }
  }
  r.finish();
  const bool readError = in.bad();
  if (readError) {
    messages << r.file << ':' << r.lineNo + 1
             << ": read error, the rest is not read\n";
    r.stop = "a read error";
  }
  if (r.blocks == 0 && !r.binary && !readError)
    messages << r.file << ": not a results file, no block found"
             << (r.strayLine ? " (line " + std::to_string(r.strayLine) +
                                   " reads " + r.strayText + ")"
                             : std::string())
             << '\n';
  if (r.problems > maxProblems)
    messages << r.file << ": " << r.problems - maxProblems
             << " more problems not shown\n";
  return {r.blocks, r.lineNo == 0, r.stop};
}

} // namespace report
