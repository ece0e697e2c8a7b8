// What the report tests share: fixtures, reading them, the numbers of a
// results file found without the reader under test, and the check that
// output fits a terminal of 80 columns.
#pragma once

#include "zavrix-report/read/results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct Read {
  std::vector<report::Block> blocks;
  std::string messages;
  long count = 0; // what readResults returned
};

inline Read readStream(std::istream &in, const std::string &name) {
  Read r;
  std::ostringstream messages;
  r.count =
      report::readResults(
          in, name, [&r](const report::Block &b) { r.blocks.push_back(b); },
          messages)
          .blocks;
  r.messages = messages.str();
  return r;
}

inline Read readText(const std::string &text) {
  std::istringstream in(text);
  return readStream(in, "text");
}

// Every line of text within 79 columns, so that a terminal of 80 wraps
// none (the text is ASCII: a byte is a column).
inline void expectWithin80Columns(const std::string &text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    EXPECT_LT(line.size(), 80u) << line;
}

inline std::string fixture(const std::string &name) {
  return std::string(FIXTURES) + name;
}

inline std::string fixtureText(const std::string &name) {
  std::ifstream in(fixture(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline Read readFixture(const std::string &name) {
  std::ifstream in(fixture(name), std::ios::binary);
  return readStream(in, name);
}

// The first block of a file grown by three real runs.
inline std::string firstBlock() {
  const std::string text = fixtureText("grown.txt");
  return text.substr(0, text.find(" ####", 10));
}

// Every number of every " 1T ..." to " 8T ..." row, rates and check values,
// in the order of the file; a banner that follows a cut row on its line
// ends the row.
inline std::vector<int32_t> tableNumbers(const std::string &text) {
  std::vector<int32_t> numbers;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find(" ####"));
    if (line.size() < 4 || line[0] != ' ' || line[2] != 'T' || line[3] != ' ' ||
        std::string("1248").find(line[1]) == std::string::npos)
      continue;
    std::istringstream words(line.substr(4));
    std::vector<int32_t> row;
    bool allNumbers = true;
    for (std::string word; words >> word;) {
      char *end = nullptr;
      row.push_back(static_cast<int32_t>(std::strtol(word.c_str(), &end, 10)));
      allNumbers = allNumbers && *end == '\0';
    }
    if (allNumbers)
      numbers.insert(numbers.end(), row.begin(), row.end());
  }
  return numbers;
}

// RFC 4180 records: fields split at commas outside quotes, "" in quotes is
// one quote, records end with CRLF.
inline std::vector<std::vector<std::string>>
csvRecords(const std::string &text) {
  std::vector<std::vector<std::string>> records(1, {""});
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"')
      records.back().back() += text[++i];
    else if (c == '"')
      quoted = !quoted;
    else if (!quoted && c == ',')
      records.back().emplace_back();
    else if (!quoted && c == '\r' && text.substr(i, 2) == "\r\n")
      records.push_back({""}), ++i;
    else
      records.back().back() += c;
  }
  records.pop_back(); // after the last CRLF
  return records;
}

// A generated block: the first real one of grown.txt (or its zavrixdpg7
// block) with rates scaled, a check value set to 0, another note or
// processor, cut short, or rows that did not run.
struct Variant {
  double scale = 1;             // every rate times this
  int zeroCheck = -1;           // this test's check value 0 (row * 6 + col)
  std::string note{};           // the typed line
  std::string processor{};      // another model name
  bool cut = false;             // ends before the version text
  bool doublePrecision = false; // the zavrixdpg7 block of grown.txt
  int notRunRows = 0; // the last rows' rates and check values 0, as the
                      // programs write a test whose workers cannot start
};

inline std::string blockText(const Variant &v) {
  const std::string text = fixtureText("grown.txt");
  const auto second = text.find(" ####", 10);
  const std::string real =
      v.doublePrecision
          ? text.substr(second, text.find(" ####", second + 10) - second)
          : text.substr(0, second);
  std::istringstream in(real);
  std::string out;
  int section = 0, row = 0; // 1: rates, 2: check values
  for (std::string line; std::getline(in, line);) {
    if (line == " MFLOPS")
      section = 1, row = 0;
    else if (line.rfind(" Results", 0) == 0)
      section = 2, row = 0;
    else if (section && line.size() > 3 && line[2] == 'T') {
      std::istringstream words(line.substr(4));
      std::string rewritten = line.substr(0, 4);
      for (int col = 0; col < 6; ++col) {
        long value = 0;
        words >> value;
        if (section == 1)
          value = std::lround(double(value) * v.scale);
        else if (row * 6 + col == v.zeroCheck)
          value = 0;
        if (row >= 4 - v.notRunRows)
          value = 0;
        char cell[16];
        std::snprintf(cell, sizeof cell, "%8ld", value);
        rewritten += cell;
      }
      line = rewritten;
      if (++row == 4)
        section = 0;
    } else if (v.cut && line == "From File /proc/version")
      break;
    else if (!v.processor.empty() && line.rfind("model name", 0) == 0)
      line = "model name\t: " + v.processor;
    else if (line.rfind("Additional information - ", 0) == 0)
      line = "Additional information - " + v.note;
    out += line + '\n';
  }
  return out;
}
