// zavrix-report: reads results files and compares their runs, as a table,
// CSV, JSON or an SVG chart.
#include "zavrix-report/formats.h"
#include "zavrix-report/run.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <exception>
#include <iostream>

int main(int argc, char **argv) {
  // Over a file-size limit a write fails with EFBIG, which is reported,
  // instead of killing the program without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    CLI::App app{"Reads ZAVRIX results files and compares their runs: a table "
                 "by default, or CSV or JSON, and an SVG chart."};
    app.set_version_flag("--version", "zavrix-report " ZAVRIX_VERSION);
    report::Options options;
    app.add_option("FILE", options.files,
                   "A results file, - for standard input, or a folder: every "
                   "ZAVRIX.txt in it");
    app.add_option("--files-from", options.filesFrom,
                   "Read the paths of results files from this file, one per "
                   "line (- for standard input)");
    // A flag per output form but the default, each excluding the others.
    std::vector<CLI::Option *> formatFlags;
    for (const report::Format &f : report::formats()) {
      if (&f == &report::formats().front())
        continue;
      CLI::Option *flag = app.add_flag_callback(
          "--" + std::string(f.name),
          [&options, &f] { options.format = f.name; }, f.help);
      for (CLI::Option *other : formatFlags)
        flag->excludes(other);
      formatFlags.push_back(flag);
    }
    auto *svgOption = app.add_option(
        "--svg", options.svg,
        "Also draw the runs into this SVG file, one panel per run (with "
        "--fleet: each node against its group)");
    app.add_flag("--compare", options.compare,
                 "Draw each test across the runs as grouped bars instead")
        ->needs(svgOption);
    auto *fleet = app.add_flag(
        "--fleet", options.fleet,
        "A summary per node instead: failed, missing, slow, incomplete or ok");
    app.add_option("--slow", options.slow,
                   "With --fleet: a node is slow below this ratio of its "
                   "group's median rate (default " +
                       std::to_string(report::defaultSlowRatio).substr(0, 4) +
                       ")")
        ->needs(fleet)
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--expect", options.expect,
                   "With --fleet: the nodes that should have results, one "
                   "name per line")
        ->needs(fleet);
    app.add_option("--job", options.job,
                   "With --fleet: judge the blocks of this Slurm job (the "
                   "job= word of their note) instead of the latest job's")
        ->needs(fleet);
    app.add_option("--reference", options.reference,
                   "With --fleet: judge each group against the per-test "
                   "medians of this reference (--save-reference), however "
                   "few its nodes")
        ->needs(fleet);
    app.add_option("--save-reference", options.saveReference,
                   "With --fleet: write each group's per-test medians of the "
                   "job judged to this file, a reference for later runs")
        ->needs(fleet);
    app.add_flag("--junit", options.junit,
                 "With --fleet: the summary as JUnit XML, a test suite per "
                 "group and a test case per node")
        ->needs(fleet)
        ->excludes(app.get_option("--json"));
    auto *summary = app.add_flag(
        "--summary", options.summary,
        "The median rate per test of each machine's runs, with the lowest "
        "and the highest, instead");
    summary->excludes(fleet);
    auto *history = app.add_flag(
        "--history", options.history,
        "One node's jobs over time instead: per job the median rate of each "
        "test against the median of its first 3 jobs (with --svg: a chart)");
    history->excludes(fleet)->excludes(summary);
    for (CLI::Option *flag : formatFlags) {
      summary->excludes(flag);
      history->excludes(flag);
    }
    app.get_option("--csv")->excludes(fleet);
    app.get_option("--compare")->excludes(fleet);
    app.get_option("--compare")->excludes(history);
    CLI11_PARSE(app, argc, argv);
    if (options.files.empty() && options.filesFrom.empty())
      return app.exit(CLI::RequiredError("FILE, a folder or --files-from"));

    std::ios::sync_with_stdio(false);
    return report::run(options, std::cin, std::cout, std::cerr);
  } catch (const std::exception &e) {
    std::cerr << "zavrix-report: " << e.what() << '\n';
    return 1;
  }
}
