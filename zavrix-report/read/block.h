// A block: one run of a benchmark program as its results file holds it,
// and what it says: its program, its verdict, the words of its note.
#pragma once

#include "driver/layout.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace report {

// The rows of a block, by thread count, and the six columns of each row:
// 2 ops/word at 12.8, 128 and 12800 KB, then 32 ops/word at the same sizes.
inline constexpr const int32_t (&threadCounts)[4] = layout::threadCounts;
inline constexpr int32_t columnOps[layout::columnCount] = {
    layout::kernels[0].opsPerWord, layout::kernels[0].opsPerWord,
    layout::kernels[0].opsPerWord, layout::kernels[1].opsPerWord,
    layout::kernels[1].opsPerWord, layout::kernels[1].opsPerWord};
inline constexpr const char *columnKB[layout::columnCount] = {
    layout::sizeNames[0], layout::sizeNames[1], layout::sizeNames[2],
    layout::sizeNames[0], layout::sizeNames[1], layout::sizeNames[2]};

// The label of a table row (" 1T "), as the programs write it before its
// values.
std::string rowLabelOf(int row);

// The 24 tests of a block, row by row (threads) and column by column: test
// t is at row t / 6 and column t % 6.
inline constexpr int testCount = layout::testCount;

// "2T 32op 12.8KB": the test at index t.
std::string testName(int t);

// A row of values; an empty one is not in the file.
using Row = std::array<std::optional<int32_t>, layout::columnCount>;
using Rows = std::array<Row, layout::rowCount>; // 1, 2, 4 and 8 threads

// The two programs, known by the build label they print.
struct Build {
  const char *label;
  const char *program;
  const char *elementType;
  const int32_t *checks; // the six check values of an exact run
};

// The build whose label this is, or null.
const Build *buildOf(const std::string &label);

enum class Verdict {
  ok,
  errors,
  differentArithmetic,
  incomplete,
  unknownBuild,
  notRun
};

// "ok", "errors", "different arithmetic", "incomplete", "unknown build" or
// "not run".
const char *verdictName(Verdict v);

struct Block {
  std::string file;    // the name it was read under, as printableName gives it
  long line = 0;       // where the block starts
  std::string label;   // build label of the title; empty when no title
  std::string date;    // title date as ISO 8601 local time, empty if unread
  std::string endDate; // end-of-test date, likewise
  Rows rates;          // MFLOPS, rows for 1, 2, 4 and 8 threads
  Rows checks;         // check values, same layout
  std::string processor; // as the cpuinfo text names it; empty if not
  std::string kernel;    // first line of the version text
  std::optional<std::string> information; // the typed line, when there is one
  // The note's node=NAME word, else the name of the file's folder: the bytes
  // as they are, compared as such; every output writes printableName(node).
  std::string node;
  // The run of zavrix-srun that started it, for a block whose note names
  // no job (cut before the note): set by the reading from started.h's file.
  std::string startedRun;
  bool complete = false; // every value, the end of test and the system texts
  // Set by readResults as the block ends, read by every output; whoever
  // changes a block's values sets them again.
  const Build *build = nullptr;          // buildOf(label)
  Verdict verdict = Verdict::incomplete; // verdictOf(the block)
};

// The program of a block: its program's name, or its label for another
// build ("-" for none).
std::string programName(const Block &b);

// Whether name is the program of one of the two builds, not another build's
// label.
bool isProgram(const std::string &name);

// The programs of the two builds, zavrixg7 first.
std::vector<std::string> programNames();

// A group of runs: one program (programName) on one processor. The fleet,
// the --summary table, a node's history and the reference gather runs so.
using GroupKey = std::pair<std::string, std::string>; // program, processor

// The group of a block.
GroupKey groupOf(const Block &b);

// Whether the test at row and column did not run: a rate of 0 and a check
// value of 0, what the programs write for a test whose workers could not
// start.
bool notRun(const Block &b, int row, int col);

// errors: a check value of a test that ran is 0, or a column's rows disagree
// (also in a block cut short; a value at the cut is not a value). Otherwise,
// where a test did not run (notRun), different arithmetic when the block is
// complete and the tests that ran agree but not with the exact values, else
// not run. Otherwise incomplete when values are missing; unknown build when
// the label names neither program; different arithmetic when the rows agree
// but not with the exact values of the build's element type; else ok.
Verdict verdictOf(const Block &b);

// VALUE of the first word "KEY=VALUE" of a note (words are separated by
// blanks), its bytes as they are, or empty: noteValue(note, "node") is the
// node, noteValue(note, "job") the Slurm job.
std::string noteValue(std::string_view note, std::string_view key);

// The Slurm job, or zavrix-srun's run, of a block: its note's job= word,
// else the run that started it; empty when none.
std::string jobOf(const Block &b);

} // namespace report
