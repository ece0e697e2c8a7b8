// zavrix-report: reads results files and compares their runs, as a table,
// CSV, JSON or an SVG chart.
#include "zavrix-report/formats.h"
#include "zavrix-report/run.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

int main(int argc, char **argv) {
  try {
    CLI::App app{"Reads ZAVRIX results files and compares their runs: a table "
                 "by default, or CSV or JSON, and an SVG chart."};
    app.set_version_flag("--version", "zavrix-report " ZAVRIX_VERSION);
    report::Options options;
    app.add_option("FILE", options.files,
                   "A results file, or - for standard input")
        ->required();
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
        "Also draw the runs into this SVG file, one panel per run");
    app.add_flag("--compare", options.compare,
                 "Draw each test across the runs as grouped bars instead")
        ->needs(svgOption);
    CLI11_PARSE(app, argc, argv);

    std::ios::sync_with_stdio(false);
    return report::run(options, std::cin, std::cout, std::cerr);
  } catch (const std::exception &e) {
    std::cerr << "zavrix-report: " << e.what() << '\n';
    return 1;
  }
}
