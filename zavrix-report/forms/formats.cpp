// The forms of the blocks: the table, one line per block, CSV and JSON.
#include "zavrix-report/forms/formats.h"

#include "zavrix-report/common/text.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <map>
#include <ostream>
#include <string_view>
#include <utility>
#include <variant>

namespace report {

// A block as a JSON object of its record's fields (see fields), for
// nlohmann::json.
void to_json(nlohmann::ordered_json &j, const Block &b);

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

// A value of a block's record: a text (absent: null in JSON, an empty CSV
// field), a number, a truth, or a value per test (rates, check values).
using Text = std::optional<std::string>;
using Value = std::variant<Text, long, bool, const Rows *>;

// A text that is absent when empty.
Text present(const std::string &s) { return s.empty() ? Text() : Text(s); }

// A field of a block's record: its JSON key, and its CSV column or, for a
// value per test, the start of each test's column ("rate":
// rate_1T_2op_12.8KB).
struct Field {
  const char *name;
  const char *perTest; // null for one value
  Value (*of)(const Block &b);
};

// The record of a block, in the order of the CSV's columns and of the JSON
// keys, for every writer of records.
const Field fields[] = {
    {"file", nullptr, [](const Block &b) -> Value { return Text(b.file); }},
    {"line", nullptr, [](const Block &b) -> Value { return b.line; }},
    {"node", nullptr,
     [](const Block &b) -> Value { return present(printableName(b.node)); }},
    {"label", nullptr,
     [](const Block &b) -> Value { return present(b.label); }},
    {"program", nullptr,
     [](const Block &b) -> Value {
       return b.build ? Text(b.build->program) : Text();
     }},
    {"element_type", nullptr,
     [](const Block &b) -> Value {
       return b.build ? Text(b.build->elementType) : Text();
     }},
    {"date", nullptr, [](const Block &b) -> Value { return present(b.date); }},
    {"end_date", nullptr,
     [](const Block &b) -> Value { return present(b.endDate); }},
    {"processor", nullptr,
     [](const Block &b) -> Value { return present(b.processor); }},
    {"kernel", nullptr,
     [](const Block &b) -> Value { return present(b.kernel); }},
    {"information", nullptr,
     [](const Block &b) -> Value { return b.information; }},
    {"verdict", nullptr,
     [](const Block &b) -> Value { return Text(verdictName(b.verdict)); }},
    {"complete", nullptr, [](const Block &b) -> Value { return b.complete; }},
    {"rates", "rate", [](const Block &b) -> Value { return &b.rates; }},
    {"checks", "check", [](const Block &b) -> Value { return &b.checks; }},
};

// A text field of a CSV record. A spreadsheet takes a cell that begins with
// =, +, -, @, a tab or a carriage return for a formula (a note or a
// processor name from a foreign machine could be one), so such a text gets
// a leading ' (numbers are written without it).
std::string csvText(const std::string &s) {
  const bool formula = !s.empty() && std::string_view("=+-@\t\r").find(s[0]) !=
                                         std::string::npos;
  std::string text = formula ? "'" + s : s;
  if (text.find_first_of(",\"\r\n") == std::string::npos)
    return text;
  std::string out = "\"";
  for (char c : text)
    out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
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

void writeCsvHeading(std::ostream &out) {
  const char *separator = "";
  for (const Field &f : fields) {
    if (!f.perTest) {
      out << separator << f.name;
    } else {
      for (int threads : threadCounts)
        for (int col = 0; col < layout::columnCount; ++col)
          out << separator << f.perTest << '_' << threads << "T_"
              << columnOps[col] << "op_" << columnKB[col] << "KB";
    }
    separator = ",";
  }
  out << "\r\n";
}

// A value as CSV fields: a text quoted as csvText does, each value per test
// a field of its own.
void writeCsvValue(std::ostream &out, const Value &v, const char *separator) {
  if (const auto *text = std::get_if<Text>(&v)) {
    out << separator << (*text ? csvText(**text) : "");
  } else if (const auto *number = std::get_if<long>(&v)) {
    out << separator << *number;
  } else if (const auto *truth = std::get_if<bool>(&v)) {
    out << separator << (*truth ? "true" : "false");
  } else {
    for (const Row &row : *std::get<const Rows *>(v))
      for (const auto &value : row) {
        out << separator << (value ? std::to_string(*value) : "");
        separator = ",";
      }
  }
}

void writeCsvRecord(std::ostream &out, const Block &b) {
  const char *separator = "";
  for (const Field &f : fields) {
    writeCsvValue(out, f.of(b), separator);
    separator = ",";
  }
  out << "\r\n";
}

void writeJsonStart(std::ostream &out) {
  nlohmann::ordered_json columns = nlohmann::ordered_json::array();
  for (int col = 0; col < layout::columnCount; ++col)
    columns.push_back(
        {{"ops_per_word", columnOps[col]}, {"kb", std::stod(columnKB[col])}});
  const nlohmann::ordered_json head = {{"format", "zavrix-report"},
                                       {"version", jsonVersion},
                                       {"threads", threadCounts},
                                       {"columns", columns}};
  const std::string text = head.dump();
  // The blocks array comes last, written as the blocks arrive.
  out << text.substr(0, text.size() - 1) << ",\"blocks\":[";
}

void writeJsonBlock(std::ostream &out, const Block &b, bool first) {
  const nlohmann::ordered_json block = b;
  // The reader gives valid UTF-8; a block from elsewhere that is not gets
  // U+FFFD rather than ending the program.
  out << (first ? "\n" : ",\n")
      << block.dump(-1, ' ', false,
                    nlohmann::ordered_json::error_handler_t::replace);
}

void writeJsonEnd(std::ostream &out) { out << "\n]}\n"; }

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

class CsvWriter : public Writer {
public:
  explicit CsvWriter(std::ostream &out) : out_(out) {}
  void start() override { writeCsvHeading(out_); }
  void block(const Block &b) override { writeCsvRecord(out_, b); }

private:
  std::ostream &out_;
};

class JsonWriter : public Writer {
public:
  explicit JsonWriter(std::ostream &out) : out_(out) {}
  void start() override { writeJsonStart(out_); }
  void block(const Block &b) override {
    writeJsonBlock(out_, b, blocks_++ == 0);
  }
  void end() override { writeJsonEnd(out_); }

private:
  std::ostream &out_;
  long blocks_ = 0;
};

template <class W> std::unique_ptr<Writer> make(std::ostream &out) {
  return std::make_unique<W>(out);
}

std::unique_ptr<Writer> makeTable(std::ostream &out) {
  return std::make_unique<TableWriter>(out, false);
}

std::unique_ptr<Writer> makeWideTable(std::ostream &out) {
  return std::make_unique<TableWriter>(out, true);
}

} // namespace

void to_json(nlohmann::ordered_json &j, const Block &b) {
  j = nlohmann::ordered_json::object();
  for (const Field &f : fields) {
    const Value v = f.of(b);
    nlohmann::ordered_json &value = j[f.name];
    if (const auto *text = std::get_if<Text>(&v)) {
      if (*text)
        value = **text;
    } else if (const auto *number = std::get_if<long>(&v)) {
      value = *number;
    } else if (const auto *truth = std::get_if<bool>(&v)) {
      value = *truth;
    } else {
      value = nlohmann::ordered_json::array();
      for (const Row &row : *std::get<const Rows *>(v)) {
        nlohmann::ordered_json &values =
            value.emplace_back(nlohmann::ordered_json::array());
        for (const auto &rate : row)
          values.push_back(rate ? nlohmann::ordered_json(*rate)
                                : nlohmann::ordered_json());
      }
    }
  }
}

const std::vector<Format> &formats() {
  static const std::vector<Format> all = {
      {"table", nullptr, makeTable}, // the default: no option
      {"wide",
       "The table as one line per block with the 1- and 8-thread rates, "
       "about 200 columns wide",
       makeWideTable},
      {"csv", "One CSV record per block", make<CsvWriter>},
      {"json", "One JSON record per block", make<JsonWriter>},
  };
  return all;
}

std::unique_ptr<Writer> makeWriter(const std::string &name, std::ostream &out) {
  for (const Format &f : formats())
    if (name == f.name)
      return f.make(out);
  return nullptr;
}

} // namespace report
