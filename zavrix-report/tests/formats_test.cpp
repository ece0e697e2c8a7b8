#include "helpers.h"

#include "zavrix-report/formats.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using report::Block;

namespace {

// The files whose every row is whole, so that their numbers can be found
// by tableNumbers.
const char *const wholeRows[] = {"grown.txt", "interrupted.txt", "verdicts.txt",
                                 "aarch64.txt"};

// The blocks as the output form of this name writes them.
std::string written(const std::string &format,
                    const std::vector<Block> &blocks) {
  std::ostringstream out;
  const auto writer = report::makeWriter(format, out);
  writer->start();
  for (const Block &b : blocks)
    writer->block(b);
  writer->end();
  return out.str();
}

nlohmann::json jsonOf(const std::vector<Block> &blocks) {
  return nlohmann::json::parse(written("json", blocks));
}

} // namespace

// Guards against a JSON record that drops, moves or alters a number, or
// writes a missing value as anything but null.
TEST(Json, CarriesEveryNumberOfTheFixtures) {
  for (const char *file : wholeRows) {
    SCOPED_TRACE(file);
    const Read r = readFixture(file);
    const nlohmann::json j = jsonOf(r.blocks);
    ASSERT_EQ(j["blocks"].size(), r.blocks.size());
    std::vector<int32_t> numbers;
    for (const auto &block : j["blocks"])
      for (const char *kind : {"rates", "checks"}) {
        ASSERT_EQ(block[kind].size(), 4u);
        for (const auto &row : block[kind]) {
          ASSERT_EQ(row.size(), 6u);
          for (const auto &v : row)
            if (!v.is_null())
              numbers.push_back(v.get<int32_t>());
        }
      }
    EXPECT_EQ(numbers, tableNumbers(fixtureText(file)));
  }
}

// Guards against a schema that changes under its readers: the version, the
// layout of rows and columns, and the text fields of real blocks.
TEST(Json, SchemaOfVersionOne) {
  const nlohmann::json j = jsonOf(readFixture("interrupted.txt").blocks);
  EXPECT_EQ(j["format"], "zavrix-report");
  EXPECT_EQ(j["version"], 1);
  EXPECT_EQ(j["threads"], nlohmann::json({1, 2, 4, 8}));
  EXPECT_EQ(j["columns"][0],
            nlohmann::json({{"ops_per_word", 2}, {"kb", 12.8}}));
  EXPECT_EQ(j["columns"][5],
            nlohmann::json({{"ops_per_word", 32}, {"kb", 12800.0}}));
  const auto &cut = j["blocks"][0];
  EXPECT_EQ(cut["program"], "zavrixg7");
  EXPECT_EQ(cut["element_type"], "binary32");
  EXPECT_EQ(cut["verdict"], "incomplete");
  EXPECT_EQ(cut["complete"], false);
  EXPECT_TRUE(cut["processor"].is_null());
  EXPECT_TRUE(cut["end_date"].is_null());
  EXPECT_TRUE(cut["rates"][1][2].is_null());
  const auto &whole = j["blocks"][1];
  EXPECT_EQ(whole["file"], "interrupted.txt");
  EXPECT_EQ(whole["line"], 11);
  EXPECT_EQ(whole["label"], "armv8 64Bit gcc7 DP");
  EXPECT_EQ(whole["program"], "zavrixdpg7");
  EXPECT_EQ(whole["element_type"], "binary64");
  EXPECT_EQ(whole["date"], "2026-12-22T06:23:52");
  EXPECT_EQ(whole["processor"], "AMD EPYC");
  EXPECT_EQ(whole["information"], "after the interrupted run");
  EXPECT_EQ(whole["verdict"], "ok");
}

// Guards against CSV that a spreadsheet splits wrongly (commas in a
// processor name) or that drops or moves a number.
TEST(Csv, CarriesEveryNumberOfTheFixtures) {
  for (const char *file : wholeRows) {
    SCOPED_TRACE(file);
    const Read r = readFixture(file);
    const auto records = csvRecords(written("csv", r.blocks));
    ASSERT_EQ(records.size(), r.blocks.size() + 1);
    const auto &heading = records[0];
    EXPECT_EQ(heading[8], "processor");
    EXPECT_EQ(heading[13], "rate_1T_2op_12.8KB");
    EXPECT_EQ(heading.back(), "check_8T_32op_12800KB");
    std::vector<int32_t> numbers;
    for (std::size_t i = 1; i < records.size(); ++i) {
      ASSERT_EQ(records[i].size(), heading.size());
      EXPECT_EQ(records[i][8], r.blocks[i - 1].processor);
      for (std::size_t f = 13; f < heading.size(); ++f)
        if (!records[i][f].empty())
          numbers.push_back(std::stoi(records[i][f]));
    }
    EXPECT_EQ(numbers, tableNumbers(fixtureText(file)));
  }
}

// Guards against a table whose columns slip, or a scaling summary that
// divides the wrong rates or averages over the wrong runs.
TEST(Table, OneLinePerBlockAndTheMeanScalingPerProgram) {
  const std::string text = written("table", readFixture("grown.txt").blocks);
  EXPECT_NE(
      text.find(
          "\n2026-12-22 06:23:32  -             zavrixdpg7  AMD EPYC          "
          "            ok                     11950    6947    5401"
          "   22469   22919   29541     30861   28532   19317   "
          "81350  135214  126516\n"),
      std::string::npos)
      << text;
  // zavrixg7 ran twice: (62224 / 22470 + 58983 / 40604) / 2 = 2.11.
  EXPECT_NE(text.find("\nzavrixg7    AMD EPYC                             2"
                      "    2.11    3.00    3.33    3.49    5.22    5.23\n"),
            std::string::npos)
      << text;
  for (std::size_t at = text.find('\n'); at != std::string::npos;
       at = text.find('\n', at + 1))
    EXPECT_NE(text[at - 1], ' ') << "trailing space before offset " << at;
}

// Guards against a cut row shown as zeros instead of as missing.
TEST(Table, ShowsMissingRatesAsDashes) {
  const Read r = readFixture("interrupted.txt");
  std::string noRow = "  ";
  for (int col = 0; col < 6; ++col)
    noRow += "       -";
  // Its only line, the block having no 8-thread rate to scale.
  const std::string line = written("table", {r.blocks[0]});
  EXPECT_EQ(line.substr(line.size() - noRow.size() - 1), noRow + "\n");
}
