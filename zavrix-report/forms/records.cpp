// The blocks as records: CSV and JSON, from one list of a block's fields.
#include "zavrix-report/forms/records.h"

#include "zavrix-report/common/text.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace report {

// A block as a JSON object of its record's fields (see fields), for
// nlohmann::json.
void to_json(nlohmann::ordered_json &j, const Block &b);

namespace {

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

std::unique_ptr<Writer> makeCsv(std::ostream &out) {
  return std::make_unique<CsvWriter>(out);
}

std::unique_ptr<Writer> makeJson(std::ostream &out) {
  return std::make_unique<JsonWriter>(out);
}

} // namespace report
