// The table of the blocks: each block as the programs show it, or one line
// per block; then the thread scaling.
#include "zavrix-report/forms/table.h"

#include "zavrix-report/common/text.h"

#include <array>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <utility>

namespace report {

namespace {

// Columns of the wide table: date, node, program, processor, verdict, then
// the rates; of the thread scaling: program, runs, then the ratios.
constexpr std::size_t dateWidth = 19, nodeWidth = 12, programWidth = 10,
                      processorWidth = 28, verdictWidth = 20, runsWidth = 4;

std::string centred(const std::string &s, std::size_t width) {
  const std::size_t left = (width - s.size()) / 2;
  return std::string(left, ' ') + s + std::string(width - s.size() - left, ' ');
}

// s right-aligned in a column of layout::valueWidth, as the reports align
// their numbers.
std::string field(const std::string &s) {
  constexpr std::size_t width = layout::valueWidth;
  return std::string(s.size() < width ? width - s.size() : 0, ' ') + s;
}

std::string number(const std::optional<int32_t> &v) {
  return field(v ? std::to_string(*v) : "-");
}

// The caption lines over a group of six columns, once per group, after
// indent spaces.
void writeColumnCaptions(std::ostream &out, std::size_t indent, int groups) {
  std::string line(indent, ' ');
  for (int g = 0; g < groups; ++g) {
    line += g ? "  " : "";
    for (const layout::Kernel &k : layout::kernels)
      line += centred(std::to_string(k.opsPerWord) + ' ' + layout::opsUnit,
                      layout::sizeCount * layout::valueWidth);
  }
  out << withoutTrailingSpaces(line) << '\n';
}

void writeSizes(std::ostream &out, int groups) {
  for (int g = 0; g < groups; ++g) {
    out << (g ? "  " : "");
    for (const char *kb : columnKB)
      out << field(kb);
  }
  out << '\n';
}

// 8-thread rate / 1-thread rate per column, summed over the blocks of each
// processor and program.
struct Scaling {
  struct Sums {
    long blocks = 0;
    std::array<double, layout::columnCount> ratio{};
    std::array<long, layout::columnCount> count{};
  };
  std::map<std::pair<std::string, std::string>, Sums> groups;
};

void addScaling(Scaling &s, const Block &b) {
  Scaling::Sums sums;
  for (int col = 0; col < layout::columnCount; ++col) {
    const auto &one = b.rates[0][col], &eight = b.rates[3][col];
    if (one && eight && *one > 0) {
      sums.ratio[col] = double(*eight) / *one;
      sums.count[col] = 1;
    }
  }
  if (sums.count == decltype(sums.count){})
    return;
  Scaling::Sums &group = s.groups[{b.processor, programName(b)}];
  ++group.blocks;
  for (int col = 0; col < layout::columnCount; ++col) {
    group.ratio[col] += sums.ratio[col];
    group.count[col] += sums.count[col];
  }
}

// The thread scaling of each program under the name of each processor, a
// line of its own that is never cut.
void writeScaling(std::ostream &out, const Scaling &s) {
  if (s.groups.empty())
    return;
  out << "\nThread scaling: 8-thread rate / 1-thread rate, mean over runs\n";
  const std::size_t indent = programWidth + runsWidth + 2;
  writeColumnCaptions(out, indent, 1);
  out << fit("Program", programWidth) << "  " << fit("Runs", runsWidth);
  writeSizes(out, 1);
  const std::string *processor = nullptr; // of the line before
  for (const auto &[key, sums] : s.groups) {
    if (!processor || *processor != key.first)
      out << wrapped("", {{key.first.empty() ? "-" : key.first, ""}}, 2);
    processor = &key.first;
    char runs[16];
    std::snprintf(runs, sizeof runs, "%*ld", int(runsWidth), sums.blocks);
    out << padded(key.second, programWidth) << "  " << runs;
    for (int col = 0; col < layout::columnCount; ++col) {
      char ratio[32] = "-";
      if (sums.count[col])
        std::snprintf(ratio, sizeof ratio, "%.2f",
                      sums.ratio[col] / double(sums.count[col]));
      out << field(ratio);
    }
    out << '\n';
  }
}

void writeTableHeading(std::ostream &out) {
  const std::size_t indent =
      dateWidth + nodeWidth + programWidth + processorWidth + verdictWidth + 8;
  out << withoutTrailingSpaces(std::string(indent, ' ') +
                               centred("1 thread, MFLOPS", 48) + "  " +
                               centred("8 threads, MFLOPS", 48))
      << '\n';
  writeColumnCaptions(out, indent, 2);
  out << fit("Date", dateWidth) << "  " << fit("Node", nodeWidth) << "  "
      << fit("Program", programWidth) << "  "
      << fit("Processor", processorWidth) << "  "
      << fit("Verdict", verdictWidth);
  writeSizes(out, 2);
}

void writeTableLine(std::ostream &out, const Block &b) {
  out << fit(readableDate(b.date), dateWidth) << "  "
      << padded(b.node.empty() ? "-" : printableName(b.node), nodeWidth) << "  "
      << padded(programName(b), programWidth) << "  "
      << padded(b.processor.empty() ? "-" : b.processor, processorWidth) << "  "
      << fit(verdictName(b.verdict), verdictWidth);
  for (int row : {0, 3}) {
    out << (row ? "  " : "");
    for (const auto &v : b.rates[row])
      out << number(v);
  }
  out << '\n';
}

// Rows of values by thread count, as the programs write them.
void writeRows(std::ostream &out, const Rows &rows) {
  for (int row = 0; row < layout::rowCount; ++row) {
    out << rowLabelOf(row);
    for (const auto &v : rows[row])
      out << number(v);
    out << '\n';
  }
}

// Whether every check value is the exact one of the block's program.
bool exact(const Block &b) {
  if (!b.build)
    return false;
  for (const Row &row : b.checks)
    for (int col = 0; col < layout::columnCount; ++col)
      if (row[col] != b.build->checks[col])
        return false;
  return true;
}

// A block as the programs show it: a header of program, processor, node,
// date, verdict and note (wrapped, never cut), the rates, and the check
// values unless each is the exact one.
void writeBlock(std::ostream &out, const Block &b) {
  std::vector<Piece> header = {
      {programName(b), ""},
      {b.processor.empty() ? "-" : b.processor, "  "},
      {b.node.empty() ? "-" : printableName(b.node), "  "},
      {readableDate(b.date), "  "},
      {verdictName(b.verdict), "  "}};
  // The note whole where a line holds it, else its words.
  const std::string noteText = b.information.value_or("");
  if (std::vector<Piece> note = characters(noteText) + 2 <= lineWidth
                                    ? std::vector<Piece>{{noteText, " "}}
                                    : words(noteText);
      !noteText.empty() && !note.empty()) {
    note.front().separator = "  ";
    header.insert(header.end(), note.begin(), note.end());
  }
  out << wrapped("", header, 2) << '\n'
      << layout::opsHeading << '\n'
      << layout::sizeHeading << '\n'
      << layout::unitHeading << '\n';
  writeRows(out, b.rates);
  if (!exact(b)) {
    out << layout::checkHeading << '\n';
    writeRows(out, b.checks);
  }
}

// The table, each block as the programs show it or, wide, one line per
// block; then the thread scaling.
class TableWriter : public Writer {
public:
  TableWriter(std::ostream &out, bool wide) : out_(out), wide_(wide) {}
  void block(const Block &b) override {
    if (wide_) {
      if (blocks_ == 0)
        writeTableHeading(out_);
      writeTableLine(out_, b);
    } else {
      out_ << (blocks_ ? "\n" : "");
      writeBlock(out_, b);
    }
    ++blocks_;
    addScaling(scaling_, b);
  }
  void end() override { writeScaling(out_, scaling_); }

private:
  std::ostream &out_;
  bool wide_;
  long blocks_ = 0;
  Scaling scaling_;
};

} // namespace

std::unique_ptr<Writer> makeTable(std::ostream &out) {
  return std::make_unique<TableWriter>(out, false);
}

std::unique_ptr<Writer> makeWideTable(std::ostream &out) {
  return std::make_unique<TableWriter>(out, true);
}

} // namespace report
