#include "helpers.h"

#include "zavrix-report/common/text.h"
#include "zavrix-report/forms/formats.h"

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

// Guards against a table that wraps in a terminal of 80 columns or makes
// two machines look alike: each block as the programs show it under a
// header that names program, processor, node, date, verdict and note whole
// (wrapped, not cut), the check values only where one is not the exact
// value, and the thread scaling under each processor's whole name.
TEST(Table, EachBlockAsTheProgramsShowItWithin80Columns) {
  const std::string xeon80 = "Intel(R) Xeon(R) Platinum 8380 CPU @ 2.30GHz",
                    xeon58 = "Intel(R) Xeon(R) Platinum 8358 CPU @ 2.60GHz";
  Variant first, second;
  first.processor = xeon80;
  first.note = "node=gpu-node-101 job=4711";
  second.processor = xeon58;
  second.note = "node=gpu-node-102";
  second.zeroCheck = 9;
  // A processor's name longer than a line: broken at its spaces.
  Variant third = first;
  third.processor = xeon80 + " and a remark of its vendor that runs on past "
                             "the end of a line";
  const std::string text = written(
      "table",
      readText(blockText(first) + blockText(second) + blockText(third)).blocks);
  const std::string firstBlock =
      "zavrixg7  " + xeon80 +
      "  gpu-node-101\n"
      "  2026-12-22 06:23:32  ok  node=gpu-node-101 job=4711\n\n"
      "        2 Ops/Word              32 Ops/Word\n"
      " KB     12.8     128   12800    12.8     128   12800\n"
      " MFLOPS\n"
      " 1T    22470   18798   12031   65586   49590   65581\n"
      " 2T    19962   24998   21891   97989  129784   73940\n"
      " 4T    59467   32283   19983  150241  168331  141944\n"
      " 8T    62224   56787   36561  200147  255136  267199\n"
      "\nzavrixg7  " +
      xeon58 +
      "  gpu-node-102\n"
      "  2026-12-22 06:23:32  errors  node=gpu-node-102\n\n";
  EXPECT_EQ(text.rfind(firstBlock, 0), 0u) << text;
  EXPECT_NE(text.find(" Results x 100000, 0 indicates ERRORS\n"
                      " 1T    76406   97075   99969   66015   95363   99951\n"
                      " 2T    76406   97075   99969       0   95363   99951\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Results"), text.rfind("Results")) << text;
  EXPECT_NE(text.find("\n" + xeon58 +
                      "\nzavrixg7       1    2.77    3.02"
                      "    3.04    3.05    5.14    4.07\n" +
                      xeon80 + "\nzavrixg7       1"),
            std::string::npos)
      << text;
  expectWithin80Columns(text);
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    EXPECT_TRUE(end == at || text[end - 1] != ' ')
        << "trailing space at " << at;
  }
}

// Guards against a name longer than a line that runs past 80 columns, or
// one cut or run into the next to fit: a piece too long for a line of its
// own is broken at its spaces, every other piece moves whole.
TEST(Text, WrappedBreaksOnlyAPieceLongerThanALine) {
  const std::string v35(35, 'v'), v30(30, 'v'), word(90, 'w');
  // 76 characters: on a line of its own after the indent of 2 it fits.
  const std::string fits = "CPU " + v35 + " " + v30 + "-- end";
  const std::string name =
      "Intel(R) Xeon(R) Platinum 8380 " + v30 + "  " + v30 + " tail";
  const struct {
    std::vector<report::Piece> pieces;
    std::string expected;
  } cases[] = {
      // A piece that passes the line but fits one of its own moves whole.
      {{{"node", ""}, {fits, "  "}}, "node\n  " + fits + "\n"},
      // Longer than a line of its own: broken at its spaces, none lost.
      {{{"node", ""}, {name, "  "}},
       "node  Intel(R) Xeon(R) Platinum 8380 " + v30 + "\n   " + v30 +
           " tail\n"},
      // A word longer than a line stands alone, whole.
      {{{"node", ""}, {word, "  "}, {"ok", "  "}},
       "node\n  " + word + "\n  ok\n"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(report::wrapped("", c.pieces, 2), c.expected);
}

// Guards against XML that a reader rejects: every character XML 1.0 cannot
// hold (a control character but tab, line feed and carriage return, U+FFFE,
// U+FFFF, a surrogate) and every byte that is not UTF-8 is written as '?';
// the rest as it is, XML's special characters escaped.
TEST(Text, XmlEscapedWritesWhatXmlCannotHoldAsQuestionMark) {
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"n\xef\xbf\xbex\xef\xbf\xbf", "n?x?"},
      {"a\x01"
       "b\x1b[2J\x7f",
       "a?b?[2J\x7f"},
      {"\t\n\r", "\t\n\r"},
      {"\xed\xa0\x80 \xff \xc3", "??? ? ?"},
      {"\xef\xbf\xbd \xc2\x85 \xf0\x9f\x98\x80 \xc5\x93",
       "\xef\xbf\xbd \xc2\x85 \xf0\x9f\x98\x80 \xc5\x93"},
      {"a&b<c>\"d", "a&amp;b&lt;c&gt;&quot;d"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(report::xmlEscaped(c.text), c.escaped) << c.text;
}

// Guards against --wide losing the one line per block that compares many
// runs at a glance, or cutting a name to its column.
TEST(Table, WideHasOneLinePerBlockWithNamesWhole) {
  const std::string text = written("wide", readFixture("grown.txt").blocks);
  EXPECT_NE(
      text.find(
          "\n2026-12-22 06:23:32  -             zavrixdpg7  AMD EPYC          "
          "            ok                     11950    6947    5401"
          "   22469   22919   29541     30861   28532   19317   "
          "81350  135214  126516\n"),
      std::string::npos)
      << text;
  Variant v;
  v.processor = "Intel(R) Xeon(R) Platinum 8380 CPU @ 2.30GHz";
  v.note = "node=gpu-node-101-long";
  EXPECT_NE(
      written("wide", readText(blockText(v)).blocks)
          .find("  gpu-node-101-long  zavrixg7    " + v.processor + "  ok  "),
      std::string::npos);
  // zavrixg7 ran twice: (62224 / 22470 + 58983 / 40604) / 2 = 2.11.
  EXPECT_NE(text.find("\nAMD EPYC\nzavrixdpg7     1    2.58    4.11    3.58"
                      "    3.62    5.90    4.28\nzavrixg7       2    2.11    "
                      "3.00    3.33    3.49    5.22    5.23\n"),
            std::string::npos)
      << text;
}

// Guards against a cut row shown as zeros instead of as missing.
TEST(Table, ShowsMissingRatesAsDashes) {
  const Read r = readFixture("interrupted.txt");
  std::string noRow;
  for (int col = 0; col < 6; ++col)
    noRow += "       -";
  const std::string table = written("table", {r.blocks[0]});
  EXPECT_NE(table.find("\n 8T " + noRow + "\n"), std::string::npos) << table;
  // The wide table's only line, the block having no 8-thread rate to scale.
  const std::string line = written("wide", {r.blocks[0]});
  EXPECT_EQ(line.substr(line.size() - noRow.size() - 3), "  " + noRow + "\n");
}
