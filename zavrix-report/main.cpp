// zavrix-report: reads results files and compares their runs, as a table,
// CSV, JSON or an SVG chart.
#include "zavrix-report/chart.h"
#include "zavrix-report/fleet.h"
#include "zavrix-report/formats.h"
#include "zavrix-report/inputs.h"
#include "zavrix-report/results.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char **argv) {
  CLI::App app{"Reads ZAVRIX results files and compares their runs: a table "
               "by default, or CSV or JSON, and an SVG chart."};
  std::vector<std::string> files;
  bool csv = false, json = false, compare = false;
  std::string svg;
  std::string filesFrom, expect;
  bool fleetFlag = false;
  double slow = 0.75;
  app.add_option("FILE", files, "A results file, or - for standard input");
  app.add_option("--files-from", filesFrom, "Paths, one per line");
  auto *fleetOption = app.add_flag("--fleet", fleetFlag, "Fleet summary");
  app.add_option("--slow", slow, "slow ratio")->needs(fleetOption);
  app.add_option("--expect", expect, "node list")->needs(fleetOption);
  auto *csvFlag = app.add_flag("--csv", csv, "One CSV record per block");
  app.add_flag("--json", json, "One JSON record per block")->excludes(csvFlag);
  auto *svgOption = app.add_option(
      "--svg", svg, "Also draw the runs into this SVG file, one panel per run");
  app.add_flag("--compare", compare,
               "Draw each test across the runs as grouped bars instead")
      ->needs(svgOption);
  CLI11_PARSE(app, argc, argv);

  std::ios::sync_with_stdio(false);
  std::ostream &out = std::cout;
  std::vector<std::string> paths = files;
  if (!filesFrom.empty()) {
    std::ifstream list(filesFrom);
    report::readPathList(filesFrom == "-" ? std::cin : list, paths);
  }
  files.clear();
  int status = report::expandPaths(paths, files, std::cerr) ? 0 : 1;
  report::Fleet fleet;
  report::Scaling scaling;
  std::vector<report::Block> charted;
  long blocks = 0, notCharted = 0;
  const auto onBlock = [&](const report::Block &b) {
    if (fleetFlag)
      report::addToFleet(fleet, b);
    else if (json)
      report::writeJsonBlock(out, b, blocks == 0);
    else if (csv)
      report::writeCsvRecord(out, b);
    else {
      if (blocks == 0)
        report::writeTableHeading(out);
      report::writeTableLine(out, b);
      report::addScaling(scaling, b);
    }
    ++blocks;
    if (!svg.empty()) {
      if (charted.size() < report::maxChartBlocks)
        charted.push_back(b);
      else
        ++notCharted;
    }
  };

  if (fleetFlag) {
  } else if (json)
    report::writeJsonStart(out);
  else if (csv)
    report::writeCsvHeading(out);
  for (const std::string &file : files) {
    std::ifstream stream;
    if (file != "-") {
      if (std::error_code ec; std::filesystem::is_directory(file, ec)) {
        std::cerr << file << ": is a directory\n";
        status = 1;
        continue;
      }
      stream.open(file, std::ios::binary);
      if (!stream) {
        std::cerr << file << ": cannot open: " << std::strerror(errno) << '\n';
        status = 1;
        continue;
      }
    }
    std::istream &in = file == "-" ? std::cin : stream;
    // A read error ends the file early: what was read is shown, but the
    // file was not read, and the status says so.
    if (report::readResults(in, file == "-" ? "(standard input)" : file,
                            onBlock, std::cerr,
                            file == "-" ? "" : report::folderOf(file)) == 0 ||
        in.bad())
      status = 1;
  }
  if (fleetFlag) {
    std::vector<std::string> expected;
    if (!expect.empty()) {
      std::ifstream e(expect);
      expected = report::readNodeList(e);
    }
    const auto summary = report::summarize(fleet, slow, expected);
    if (json)
      report::writeFleetJson(out, summary);
    else
      report::writeFleetText(out, summary);
    if (status == 0)
      status = report::fleetStatus(summary);
  } else if (json)
    report::writeJsonEnd(out);
  else if (!csv)
    report::writeScaling(out, scaling);
  out.flush();

  if (!svg.empty()) {
    if (notCharted)
      std::cerr << svg << ": the chart shows the first "
                << report::maxChartBlocks << " of " << blocks << " blocks\n";
    std::ofstream chart(svg);
    report::writeChart(chart, charted, compare);
    chart.close();
    if (!chart) {
      std::cerr << svg << ": cannot write the chart\n";
      status = 1;
    }
  }
  return status;
}
