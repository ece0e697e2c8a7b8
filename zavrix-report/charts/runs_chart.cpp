// The chart of the runs: a panel per run with a line per kernel and size,
// or (--compare) a panel per kernel and size with a bar per run.
#include "zavrix-report/charts/runs_chart.h"

#include "zavrix-report/charts/svg.h"
#include "zavrix-report/common/text.h"
#include "zavrix-report/forms/outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

namespace report {

using namespace svg;

namespace {

// The fill of run i of the bars: the palette's colours in turn, plain for
// the first ten runs, then hatched one way, the other way and crossed, so
// that no two of the at most 32 runs look alike.
std::string fillOf(std::size_t i) {
  return i < std::size(palette) ? palette[i]
                                : "url(#run" + std::to_string(i + 1) + ")";
}

// The hatch patterns of the runs after the tenth.
void writePatterns(std::ostream &out, std::size_t runs) {
  const char *const hatches[] = {"M0,8 L8,0", "M0,0 L8,8",
                                 "M0,8 L8,0 M0,0 L8,8"};
  if (runs <= std::size(palette))
    return;
  out << "<defs>\n";
  for (std::size_t i = std::size(palette); i < runs; ++i)
    out << "<pattern id=\"run" << i + 1
        << "\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\">"
        << "<rect width=\"8\" height=\"8\" fill=\""
        << palette[i % std::size(palette)] << "\"/><path d=\""
        << hatches[(i / std::size(palette) - 1) % std::size(hatches)]
        << "\" stroke=\"white\" stroke-width=\"2\"/></pattern>\n";
  out << "</defs>\n";
}

std::string blockName(const Block &b) {
  return std::string(b.build ? b.build->program : "unknown build") + " on " +
         processorName(b.processor);
}

// Node, date, verdict and what the user typed after the run.
std::string blockDetails(const Block &b) {
  std::string details =
      (b.node.empty() ? std::string() : printableName(b.node) + " · ") +
      readableDate(b.date) + " · " + verdictName(b.verdict);
  if (b.information && !b.information->empty())
    details += " · " + shortened(*b.information, 40);
  return details;
}

// A scale of MFLOPS: logarithmic over whole decades around every positive
// rate (the lines), or linear from 0 (the bars, whose lengths compare).
struct Scale {
  double low = 1, high = 10; // log: powers of ten; linear: 0 and the top
  bool linear = false;
  double step = 0; // linear: between grid lines
  double y(double value, double top, double height) const {
    return top + height * (1 - (linear ? value / high
                                       : std::log10(value / low) /
                                             std::log10(high / low)));
  }
};

// A linear scale from 0 to a round top over every rate of column col: grid
// lines at 1, 2 or 5 times a power of ten, four to ten of them.
Scale linearScaleOf(const std::vector<Block> &blocks, int col) {
  double most = 0;
  for (const Block &b : blocks)
    for (const Row &row : b.rates)
      if (row[col])
        most = std::max<double>(most, *row[col]);
  Scale s;
  s.linear = true;
  s.low = 0;
  const double power =
      std::pow(10, std::floor(std::log10(std::max(most, 1.0))));
  for (double m : {0.1, 0.2, 0.5, 1.0, 2.0})
    if (most <= power * m * 10 || m == 2.0) {
      s.step = power * m;
      break;
    }
  s.high = std::max(1.0, std::ceil(most / s.step)) * s.step;
  return s;
}

Scale scaleOf(const std::vector<Block> &blocks) {
  double least = 0, most = 0;
  for (const Block &b : blocks)
    for (const Row &row : b.rates)
      for (const auto &v : row)
        if (v && *v > 0) {
          least = least > 0 ? std::min<double>(least, *v) : *v;
          most = std::max<double>(most, *v);
        }
  Scale s;
  if (most > 0) {
    s.low = std::pow(10, std::floor(std::log10(least)));
    s.high = std::pow(10, std::ceil(std::log10(most)));
    if (s.high <= s.low)
      s.high = s.low * 10;
  }
  return s;
}

std::string tickLabel(double v) {
  static const char *const suffix[] = {"", "k", "M", "G"};
  int k = 0;
  while (v >= 1000 && k < 3)
    v /= 1000, ++k;
  char text[16];
  std::snprintf(text, sizeof text, "%g%s", v, suffix[k]);
  return text;
}

// Frame, grid, ticks and axis labels of a panel whose top left corner is at
// (x, y); draws the title lines above the plot.
void writeAxes(std::ostream &out, double x, double y, const Scale &s,
               const PanelTitle &title) {
  const double left = x + plotLeft, top = y + plotTop;
  const double width = panelWidth - plotLeft - plotRight;
  const double height = panelHeight - plotTop - plotBottom;
  writePanelTitle(out, x + panelWidth / 2, y, title);
  for (double v = s.step; s.linear && v <= s.high * 1.0001; v += s.step) {
    const double gy = s.y(v, top, height);
    out << "<line x1=\"" << num(left) << "\" x2=\"" << num(left + width)
        << "\" y1=\"" << num(gy) << "\" y2=\"" << num(gy)
        << "\" stroke=\"#ddd\"/>\n<text x=\"" << num(left - 6) << "\" y=\""
        << num(gy + 4) << "\" text-anchor=\"end\" font-size=\"12\">"
        << tickLabel(v) << "</text>\n";
  }
  if (s.linear)
    out << "<text x=\"" << num(left - 6) << "\" y=\"" << num(top + height + 4)
        << "\" text-anchor=\"end\" font-size=\"12\">0</text>\n";
  for (double decade = s.low; !s.linear && decade <= s.high * 1.0001;
       decade *= 10) {
    for (int step : {1, 2, 5}) {
      const double v = decade * step;
      if (v > s.high * 1.0001)
        break;
      const double gy = s.y(v, top, height);
      out << "<line x1=\"" << num(left) << "\" x2=\"" << num(left + width)
          << "\" y1=\"" << num(gy) << "\" y2=\"" << num(gy) << "\" stroke=\""
          << (step == 1 ? "#bbb" : "#e4e4e4") << "\"/>\n";
      // Every line labelled where the scale spans 3 decades or fewer (the
      // runs of a machine or two), else the decades alone.
      if (step == 1 || s.high <= s.low * 1000.0001)
        out << "<text x=\"" << num(left - 6) << "\" y=\"" << num(gy + 4)
            << "\" text-anchor=\"end\" font-size=\"12\">" << tickLabel(v)
            << "</text>\n";
    }
  }
  out << "<rect x=\"" << num(left) << "\" y=\"" << num(top) << "\" width=\""
      << num(width) << "\" height=\"" << num(height)
      << "\" fill=\"none\" stroke=\"#444\"/>\n";
  for (int t = 0; t < layout::rowCount; ++t)
    out << "<text x=\"" << num(left + (t + 0.5) * width / layout::rowCount)
        << "\" y=\"" << num(top + height + 18)
        << "\" text-anchor=\"middle\" font-size=\"12\">" << threadCounts[t]
        << "</text>\n";
  out << "<text x=\"" << num(left + width / 2) << "\" y=\""
      << num(top + height + 38)
      << "\" text-anchor=\"middle\" font-size=\"12\">threads</text>\n"
      << "<text transform=\"translate(" << num(x + 22) << ","
      << num(top + height / 2)
      << ") rotate(-90)\" text-anchor=\"middle\" font-size=\"12\">"
      << (s.linear ? "MFLOPS" : "MFLOPS (log scale)") << "</text>\n";
}

// The legend of --compare, two entries a row over the three panels: each
// run's lines, and the top of each row and of the panels after the last.
struct RunLegend {
  std::vector<std::vector<std::string>> entries;
  std::vector<double> rowTops;
};
constexpr double legendColumn = 3 * panelWidth / 2;

RunLegend runLegend(const std::vector<Block> &blocks) {
  RunLegend legend;
  for (std::size_t i = 0; i < blocks.size(); ++i)
    legend.entries.push_back(legendLines(std::to_string(i + 1) + ": " +
                                             blockName(blocks[i]) + ", " +
                                             blockDetails(blocks[i]),
                                         legendColumn));
  double y = titleHeight;
  for (std::size_t i = 0; i < legend.entries.size(); i += 2) {
    legend.rowTops.push_back(y);
    std::size_t lines = legend.entries[i].size();
    if (i + 1 < legend.entries.size())
      lines = std::max(lines, legend.entries[i + 1].size());
    y += legendRowHeight + double(lines - 1) * lineHeight;
  }
  legend.rowTops.push_back(y);
  return legend;
}

// The panels of the blocks whose titles and tops are given (panelTops).
void writeLines(std::ostream &out, const std::vector<Block> &blocks,
                const Scale &s, const std::vector<PanelTitle> &titles,
                const std::vector<double> &tops) {
  writeColumnLegend(out);
  const double width = panelWidth - plotLeft - plotRight;
  const double height = panelHeight - plotTop - plotBottom;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block &b = blocks[i];
    const double x = margin + double(i % 2) * panelWidth;
    const double y = tops[i];
    out << "<g class=\"panel\" data-block=\"" << i + 1 << "\">\n";
    writeAxes(out, x, y, s, titles[i]);
    for (int col = 0; col < layout::columnCount; ++col) {
      out << "<g class=\"series\" data-ops=\"" << columnOps[col]
          << "\" data-kb=\"" << columnKB[col] << "\" stroke=\"" << palette[col]
          << "\" fill=\"" << palette[col] << "\">\n<polyline fill=\"none\" "
          << "stroke-width=\"2\""
          << (col >= layout::sizeCount ? " stroke-dasharray=\"6 3\"" : "")
          << " points=\"";
      std::string marks;
      for (int t = 0; t < layout::rowCount; ++t) {
        const auto &v = b.rates[t][col];
        if (!v || *v <= 0)
          continue;
        const std::string px =
            num(x + plotLeft + (t + 0.5) * width / layout::rowCount);
        const std::string py = num(s.y(*v, y + plotTop, height));
        out << px << ',' << py << ' ';
        marks += "<circle cx=\"" + px + "\" cy=\"" + py +
                 "\" r=\"3.5\"><title>" + xmlEscaped(columnName(col)) + ", " +
                 std::to_string(threadCounts[t]) +
                 " threads: " + std::to_string(*v) +
                 " MFLOPS</title></circle>\n";
      }
      out << "\"/>\n" << marks << "</g>\n";
    }
    out << "</g>\n";
  }
}

// The legend and the panels of each test, whose titles and tops are given
// (panelTops).
void writeBars(std::ostream &out, const std::vector<Block> &blocks,
               const RunLegend &legend, const std::vector<PanelTitle> &titles,
               const std::vector<double> &tops) {
  const std::size_t n = blocks.size();
  writePatterns(out, n);
  for (std::size_t i = 0; i < n; ++i)
    writeLegendEntry(out, margin + double(i % 2) * legendColumn,
                     legend.rowTops[i / 2] + 14, fillOf(i), Swatch::box,
                     legend.entries[i]);
  const double width = panelWidth - plotLeft - plotRight;
  const double height = panelHeight - plotTop - plotBottom;
  const double group = width / layout::rowCount,
               bar = group * 0.8 / double(std::max<std::size_t>(n, 1));
  for (int col = 0; col < layout::columnCount; ++col) {
    const double x = margin + (col % 3) * panelWidth;
    const double y = tops[col];
    out << "<g class=\"panel\" data-ops=\"" << columnOps[col] << "\" data-kb=\""
        << columnKB[col] << "\">\n";
    const Scale s = linearScaleOf(blocks, col);
    writeAxes(out, x, y, s, titles[col]);
    const double bottom = y + plotTop + height;
    for (std::size_t i = 0; i < n; ++i) {
      out << "<g class=\"series\" data-block=\"" << i + 1 << "\" fill=\""
          << fillOf(i) << "\">\n";
      for (int t = 0; t < layout::rowCount; ++t) {
        const auto &v = blocks[i].rates[t][col];
        if (!v || *v <= 0)
          continue;
        const double bx =
            x + plotLeft + t * group + group * 0.1 + double(i) * bar;
        const double by = s.y(*v, y + plotTop, height);
        out << "<rect x=\"" << num(bx) << "\" y=\"" << num(by) << "\" width=\""
            << num(bar) << "\" height=\"" << num(bottom - by) << "\"><title>"
            << i + 1 << ", " << threadCounts[t] << " threads: " << *v
            << " MFLOPS</title></rect>\n";
      }
      out << "</g>\n";
    }
    out << "</g>\n";
  }
}

} // namespace

void writeChart(std::ostream &out, const std::vector<Block> &blocks,
                bool compare) {
  const std::size_t columns = compare ? 3 : 2;
  const RunLegend legend = compare ? runLegend(blocks) : RunLegend();
  std::vector<PanelTitle> titles;
  if (compare)
    for (int col = 0; col < layout::columnCount; ++col)
      titles.push_back(panelTitle(columnName(col),
                                  "MFLOPS of each run by threads", panelWidth));
  else
    for (const Block &b : blocks)
      titles.push_back(panelTitle(blockName(b), blockDetails(b), panelWidth));
  const std::vector<double> tops =
      panelTops(titles, columns,
                compare ? legend.rowTops.back() : titleHeight + legendRowHeight,
                panelHeight);
  const double width = 2 * margin + double(columns) * panelWidth;
  writeSvgStart(out, width, tops.back() + margin,
                compare ? "ZAVRIX: each test across runs"
                        : "ZAVRIX: MFLOPS against threads, one panel per run",
                "FPU add and multiply, 2 and 32 operations per word, at 12.8, "
                "128 and 12800 KB");
  if (compare)
    writeBars(out, blocks, legend, titles, tops);
  else
    writeLines(out, blocks, scaleOf(blocks), titles, tops);
  out << "</svg>\n";
}

void ChartWriter::block(const Block &b) {
  if (charted_.size() < maxChartBlocks)
    charted_.push_back(b);
  ++blocks_;
}

void ChartWriter::end() {
  if (charted_.size() < static_cast<std::size_t>(blocks_))
    messages_ << printableName(path_) << ": the chart shows the first "
              << maxChartBlocks << " of " << blocks_ << " blocks\n";
  writeFile(path_, "the chart",
            [this](std::ostream &out) { writeChart(out, charted_, compare_); });
}

} // namespace report
