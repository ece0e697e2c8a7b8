// What the report tests share: fixtures, reading them, and the numbers of a
// results file found without the reader under test.
#pragma once

#include "zavrix-report/results.h"

#include <cstdint>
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
  r.count = report::readResults(
      in, name, [&r](const report::Block &b) { r.blocks.push_back(b); },
      messages);
  r.messages = messages.str();
  return r;
}

inline Read readText(const std::string &text) {
  std::istringstream in(text);
  return readStream(in, "text");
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
