/*
 * Draws benchmark runs, a fleet's nodes or a node's history as an SVG document, written straight
 * to a stream as text. Each of the three entry points computes the page size first, because the
 * viewBox precedes the content, then writes the legend and the panels and closes the svg element.
 * That height and the panels' later positions are worked out separately from the same constants,
 * so a layout change has to be made in both places. In the run charts a Scale chosen from the
 * rates places both the grid and the data; the two ratio charts do this with local lambdas. Text
 * that comes from the data is XML-escaped on its way out.
 */
#include "zavrix-report/chart.h"

#include "zavrix-report/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>

namespace report {

namespace {

// Sizes in pixels.
constexpr double panelWidth = 520, panelHeight = 340, margin = 20;
// Space inside a panel around its plot: titles go above, tick labels to the left, thread counts or
// node names below. A 520 by 340 panel leaves a plot of 418 by 236.
constexpr double plotLeft = 78, plotRight = 24, plotTop = 56, plotBottom = 48;
constexpr double titleHeight = 64, legendRowHeight = 20;

// Indexed by run in the bars chart and by column in the line charts, which use the first six.
const char *const palette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                               "#9467bd", "#8c564b", "#e377c2", "#7f7f7f",
                               "#bcbd22", "#17becf"};

// The fill of run i of the bars: the palette's colours in turn, plain for
// the first ten runs, then hatched one way, the other way and crossed, so
// that no two of the at most 32 runs look alike.
std::string fillOf(std::size_t i) {
  // The id has to match the one writePatterns gives the same run: i = 10 yields url(#run11).
  return i < std::size(palette) ? palette[i]
                                : "url(#run" + std::to_string(i + 1) + ")";
}

// The hatch patterns of the runs after the tenth.
void writePatterns(std::ostream &out, std::size_t runs) {
  const char *const hatches[] = {"M0,8 L8,0", "M0,0 L8,8",
                                 "M0,8 L8,0 M0,0 L8,8"};
  // Up to ten runs use plain colours, so no pattern would be referenced.
  if (runs <= std::size(palette))
    return;
  out << "<defs>\n";
  // Colour and hatch follow from the index: i = 10 is colour 0 with hatch 0, i = 25 is colour 5
  // with hatch 1. Ten plain fills and three hatches of ten give 40 different looks before one
  // repeats.
  for (std::size_t i = std::size(palette); i < runs; ++i)
    out << "<pattern id=\"run" << i + 1
        << "\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\">"
        << "<rect width=\"8\" height=\"8\" fill=\""
        << palette[i % std::size(palette)] << "\"/><path d=\""
        << hatches[(i / std::size(palette) - 1) % std::size(hatches)]
        << "\" stroke=\"white\" stroke-width=\"2\"/></pattern>\n";
  out << "</defs>\n";
}

// The chart's texts as XML writes them.
std::string escaped(const std::string &s) { return xmlEscaped(s); }

// One decimal is a tenth of a pixel, enough for coordinates and keeping the document small. Ratios
// in quarters would be rounded by it, so it suits only those that are multiples of a half.
std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// Returned unescaped, as are blockName and blockDetails; whoever writes the text into the document
// escapes it.
std::string columnName(int col) {
  return std::to_string(columnOps[col]) + " Ops/Word, " + columnKB[col] + " KB";
}

// A block may lack a known build or a processor name, so both have a fallback and a title is never
// left half empty.
std::string blockName(const Block &b) {
  return std::string(b.build ? b.build->program : "unknown build") + " on " +
         shortened(b.processor.empty() ? "unknown processor" : b.processor, 48);
}

// Date, verdict and what the user typed after the run.
std::string blockDetails(const Block &b) {
  std::string details = readableDate(b.date) + " · " + verdictName(b.verdict);
  // The information is optional and may also be present but empty; either way no trailing
  // separator is added.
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
  // Gives the pixel row of a value in a plot that starts at top. SVG's y grows downwards, hence
  // the 1 minus the fraction. On a log scale from 100 to 10000 the value 1000 is at fraction 0.5,
  // the middle of the plot. The log form needs a positive value, so writeLines skips the others
  // before calling it.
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
  // The power of ten at or below the highest rate. Raising the rate to at least 1 keeps log10 away
  // from 0 when the column has no rates.
  const double power =
      std::pow(10, std::floor(std::log10(std::max(most, 1.0))));
  // Takes the smallest step whose ten multiples reach the highest rate. For 3400 the power is
  // 1000: steps of 100 and 200 reach only 1000 and 2000, 500 reaches 5000 and is taken. The last
  // step is accepted without the test, so a step is set even if rounding spoils the comparisons.
  for (double m : {0.1, 0.2, 0.5, 1.0, 2.0})
    if (most <= power * m * 10 || m == 2.0) {
      s.step = power * m;
      break;
    }
  // Rounds up to a whole number of steps: 3400 / 500 = 6.8 becomes 7 steps, a top of 3500. At
  // least one step keeps the top above 0, which y() divides by.
  s.high = std::max(1.0, std::ceil(most / s.step)) * s.step;
  return s;
}

// One logarithmic scale over the rates of all blocks and columns, so that the panels of writeLines
// can be compared with each other. Missing and non-positive rates are passed over, as they have no
// logarithm.
Scale scaleOf(const std::vector<Block> &blocks) {
  double least = 0, most = 0;
  for (const Block &b : blocks)
    for (const Row &row : b.rates)
      for (const auto &v : row)
        if (v && *v > 0) {
          // A least of 0 means that no rate has been seen yet, so the first one is taken as it is.
          least = least > 0 ? std::min<double>(least, *v) : *v;
          most = std::max<double>(most, *v);
        }
  Scale s;
  // Without a positive rate the default scale from 1 to 10 stands. Rates from 340 to 5200 give 100
  // to 10000.
  if (most > 0) {
    s.low = std::pow(10, std::floor(std::log10(least)));
    s.high = std::pow(10, std::ceil(std::log10(most)));
    // If the only rate is exactly a power of ten, such as 1000, floor and ceil agree and y() would
    // divide by log10(1) = 0; the scale is widened by a decade.
    if (s.high <= s.low)
      s.high = s.low * 10;
  }
  return s;
}

// Shortens a tick to a thousands suffix: 2500 becomes 2.5k and 20000 becomes 20k. The division
// stops at G, so larger values keep more digits.
std::string tickLabel(double v) {
  static const char *const suffix[] = {"", "k", "M", "G"};
  int k = 0;
  while (v >= 1000 && k < 3)
    v /= 1000, ++k;
  char text[16];
  std::snprintf(text, sizeof text, "%g%s", v, suffix[k]);
  return text;
}

// The document's start: its size as a viewBox alone, so that a browser
// scales the chart to its window, a white background, the title and the
// line under it, both centred.
void writeSvgStart(std::ostream &out, double width, double height,
                   const char *title, const char *subtitle) {
  // The title and subtitle are written as they are, without escaping, so callers must pass text
  // that is already valid in XML. The svg element stays open; each caller closes it after its
  // panels.
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 "
      << num(width) << ' ' << num(height) << "\" font-family=\"sans-serif\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << num(width / 2)
      << "\" y=\"32\" text-anchor=\"middle\" font-size=\"20\" "
         "font-weight=\"bold\">"
      << title << "</text>\n<text x=\"" << num(width / 2)
      << "\" y=\"52\" text-anchor=\"middle\" font-size=\"13\">" << subtitle
      << "</text>\n";
}

// Frame, grid, ticks and axis labels of a panel whose top left corner is at
// (x, y); draws the title lines above the plot.
void writeAxes(std::ostream &out, double x, double y, const Scale &s,
               const std::string &title, const std::string &subtitle) {
  const double left = x + plotLeft, top = y + plotTop;
  const double width = panelWidth - plotLeft - plotRight;
  const double height = panelHeight - plotTop - plotBottom;
  out << "<text x=\"" << num(x + panelWidth / 2) << "\" y=\"" << num(y + 20)
      << "\" text-anchor=\"middle\" font-weight=\"bold\">" << escaped(title)
      << "</text>\n<text x=\"" << num(x + panelWidth / 2) << "\" y=\""
      << num(y + 38) << "\" text-anchor=\"middle\" font-size=\"12\">"
      << escaped(subtitle) << "</text>\n";
  // The linear test belongs in the loop's condition: on a log scale step is 0 and v would never
  // advance. The small factor on the top lets the last line through when repeated addition has
  // drifted slightly above it.
  for (double v = s.step; s.linear && v <= s.high * 1.0001; v += s.step) {
    const double gy = s.y(v, top, height);
    out << "<line x1=\"" << num(left) << "\" x2=\"" << num(left + width)
        << "\" y1=\"" << num(gy) << "\" y2=\"" << num(gy)
        << "\" stroke=\"#ddd\"/>\n<text x=\"" << num(left - 6) << "\" y=\""
        << num(gy + 4) << "\" text-anchor=\"end\" font-size=\"12\">"
        << tickLabel(v) << "</text>\n";
  }
  // The linear loop starts at the first step, so 0 gets its label here; the frame's bottom edge
  // serves as its line.
  if (s.linear)
    out << "<text x=\"" << num(left - 6) << "\" y=\"" << num(top + height + 4)
        << "\" text-anchor=\"end\" font-size=\"12\">0</text>\n";
  // Skipped for a linear scale, whose low of 0 would stay 0 however often it is multiplied by 10.
  for (double decade = s.low; !s.linear && decade <= s.high * 1.0001;
       decade *= 10) {
    // Lines at 1, 2 and 5 times each decade. At the top decade the break drops 2 and 5, which
    // would lie above the plot.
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
  // Each thread count is centred in its quarter of the plot. writeLines puts its points at the
  // same (t + 0.5) * width / 4, and the groups of writeBars are centred there too, so the three
  // must change together.
  for (int t = 0; t < 4; ++t)
    out << "<text x=\"" << num(left + (t + 0.5) * width / 4) << "\" y=\""
        << num(top + height + 18)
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

// How a legend entry shows its series: a line, a dashed line, or a box
// filled as the bars are (hatched after the tenth run).
enum class Swatch { line, dashed, box };

// A legend entry: its swatch in colour and the text, cut to what fits in
// width pixels: at 12 pixels a character of a sans-serif font is at most
// about 7 wide on average. The six names of the lines chart fit in 180
// pixels, 5 more than their spacing: they measure less.

void writeLegendEntry(std::ostream &out, double x, double y,
                      const std::string &colour, Swatch swatch,
                      const std::string &label, double width) {
  // The text starts 30 pixels in, after the 24 pixel swatch and a gap. A width of 180 allows (180
  // - 30) / 7 = 21 characters where 175 would allow 20, one too few for a name such as "32
  // Ops/Word, 12800 KB". The minimum of 4 keeps narrow or negative widths from giving a useless
  // count.
  const auto fits = static_cast<std::size_t>(std::max(4.0, (width - 30) / 7));
  out << "<g class=\"legend\">";
  if (swatch == Swatch::box)
    out << "<rect x=\"" << num(x) << "\" y=\"" << num(y - 10)
        << "\" width=\"24\" height=\"12\" fill=\"" << colour << "\"/>";
  else
    out << "<line x1=\"" << num(x) << "\" x2=\"" << num(x + 24) << "\" y1=\""
        << num(y - 4) << "\" y2=\"" << num(y - 4) << "\" stroke=\"" << colour
        << "\" stroke-width=\"3\""
        << (swatch == Swatch::dashed ? " stroke-dasharray=\"6 3\"" : "")
        << "/>";
  // The label is cut before it is escaped, so the cut cannot fall inside an entity such as &amp;
  // and break the XML.
  out << "<text x=\"" << num(x + 30) << "\" y=\"" << num(y)
      << "\" font-size=\"12\">" << escaped(shortened(label, fits))
      << "</text></g>\n";
}

// One panel per block, two to a row, with six lines of rate against threads in each. The scale s
// is shared by the panels.
void writeLines(std::ostream &out, const std::vector<Block> &blocks,
                const Scale &s) {
  for (int col = 0; col < 6; ++col)
    writeLegendEntry(out, margin + col * 175, titleHeight + 14, palette[col],
                     col >= 3 ? Swatch::dashed : Swatch::line, columnName(col),
                     180);
  const double width = panelWidth - plotLeft - plotRight;
  const double height = panelHeight - plotTop - plotBottom;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block &b = blocks[i];
    // Even blocks go left, odd ones right, and a row starts every two blocks: i = 3 is at x = 20 +
    // 520 = 540 and y = 64 + 20 + 340 = 424.
    const double x = margin + (i % 2) * panelWidth;
    const double y = titleHeight + legendRowHeight + (i / 2) * panelHeight;
    out << "<g class=\"panel\" data-block=\"" << i + 1 << "\">\n";
    writeAxes(out, x, y, s, blockName(b), blockDetails(b));
    for (int col = 0; col < 6; ++col) {
      // The circles take their stroke and fill from this group; the polyline turns its own fill
      // off, or the area under the line would be coloured.
      out << "<g class=\"series\" data-ops=\"" << columnOps[col]
          << "\" data-kb=\"" << columnKB[col] << "\" stroke=\"" << palette[col]
          << "\" fill=\"" << palette[col] << "\">\n<polyline fill=\"none\" "
          << "stroke-width=\"2\""
          << (col >= 3 ? " stroke-dasharray=\"6 3\"" : "") << " points=\"";
      // Circles are collected here because the polyline's points attribute is still open while the
      // loop runs; they are written once it is closed.
      std::string marks;
      for (int t = 0; t < 4; ++t) {
        const auto &v = b.rates[t][col];
        // A missing rate has no value and a rate of 0 no logarithm. The point is left out and the
        // line joins its neighbours directly.
        if (!v || *v <= 0)
          continue;
        const std::string px = num(x + plotLeft + (t + 0.5) * width / 4);
        const std::string py = num(s.y(*v, y + plotTop, height));
        out << px << ',' << py << ' ';
        marks +=
            "<circle cx=\"" + px + "\" cy=\"" + py + "\" r=\"3.5\"><title>" +
            escaped(columnName(col)) + ", " + std::to_string(threadCounts[t]) +
            " threads: " + std::to_string(*v) + " MFLOPS</title></circle>\n";
      }
      out << "\"/>\n" << marks << "</g>\n";
    }
    out << "</g>\n";
  }
}

// One panel per column of the rates, three to a row, with a group of bars for each thread count
// and one bar per run in each group. The legend numbers the runs from 1, as do the bars' tooltips.
void writeBars(std::ostream &out, const std::vector<Block> &blocks) {
  const std::size_t n = blocks.size();
  writePatterns(out, n);
  // Two columns over the three panels.
  const double column = 3 * panelWidth / 2;
  for (std::size_t i = 0; i < n; ++i)
    writeLegendEntry(
        out, margin + double(i % 2) * column,
        titleHeight + 14 + double(i / 2) * legendRowHeight, fillOf(i),
        Swatch::box,
        std::to_string(i + 1) + ": " + blockName(blocks[i]) + ", " +
            (blocks[i].node.empty() ? std::string()
                                    : printableName(blocks[i].node) + " · ") +
            blockDetails(blocks[i]),
        column);
  // Two legend entries share a row, so 5 runs take 3 rows and the panels start at 64 + 60 = 124.
  // writeChart reserves the same height.
  const double top = titleHeight + legendRowHeight * double((n + 1) / 2);
  const double width = panelWidth - plotLeft - plotRight;
  const double height = panelHeight - plotTop - plotBottom;
  // The bars share 80 % of a group's width: with 5 runs each is 104.5 * 0.8 / 5 = 16.7 pixels
  // wide. Counting at least one run avoids a division by zero when there are none.
  const double group = width / 4,
               bar = group * 0.8 / double(std::max<std::size_t>(n, 1));
  for (int col = 0; col < 6; ++col) {
    const double x = margin + (col % 3) * panelWidth;
    const double y = top + (col / 3) * panelHeight;
    out << "<g class=\"panel\" data-ops=\"" << columnOps[col] << "\" data-kb=\""
        << columnKB[col] << "\">\n";
    // Each panel gets its own scale, so bar lengths compare within a panel but not between panels.
    const Scale s = linearScaleOf(blocks, col);
    writeAxes(out, x, y, s, columnName(col), "MFLOPS of each run by threads");
    const double bottom = y + plotTop + height;
    for (std::size_t i = 0; i < n; ++i) {
      out << "<g class=\"series\" data-block=\"" << i + 1 << "\" fill=\""
          << fillOf(i) << "\">\n";
      for (int t = 0; t < 4; ++t) {
        // A run without a positive rate leaves its slot empty instead of moving the later bars up,
        // so a run keeps its place in each group.
        const auto &v = blocks[i].rates[t][col];
        if (!v || *v <= 0)
          continue;
        // A tenth of the group stays free on each side, which separates neighbouring thread
        // counts.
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

// Writes either the bars chart, when compare is set, or the line chart. The legend height and
// number of panel rows computed here must agree with how writeBars and writeLines place things, or
// the viewBox cuts off the bottom or leaves a gap.
void writeChart(std::ostream &out, const std::vector<Block> &blocks,
                bool compare) {
  const std::size_t n = blocks.size();
  const std::size_t columns = compare ? 3 : 2;
  const double legend =
      compare ? legendRowHeight * double((n + 1) / 2) : legendRowHeight;
  // The bars chart has six panels whatever the number of runs; the line chart has one per run, so
  // 5 runs need 3 rows.
  const std::size_t panelRows = compare ? 2 : (n + 1) / 2;
  const double width = 2 * margin + double(columns) * panelWidth;
  const double height =
      titleHeight + legend + double(panelRows) * panelHeight + margin;
  writeSvgStart(out, width, height,
                compare ? "ZAVRIX: each test across runs"
                        : "ZAVRIX: MFLOPS against threads, one panel per run",
                "FPU add and multiply, 2 and 32 operations per word, at 12.8, "
                "128 and 12800 KB");
  if (compare)
    writeBars(out, blocks);
  else
    writeLines(out, blocks, scaleOf(blocks));
  out << "</svg>\n";
}

// One panel per group of nodes, each node a bar whose height is its rate relative to the group's
// median. Nodes are first sorted into groups, since the page height depends on how many groups
// there are.
void writeFleetChart(std::ostream &out, const FleetSummary &s) {
  struct Bar {
    std::string node, status, details;
    double ratio;
  };
  // The map's order sets the order of the panels, so the same data gives the same chart.
  std::map<GroupKey, std::vector<Bar>> groups;
  for (const NodeSummary &n : s.nodes)
    for (const NodeGroup &g : n.groups) {
      // Nodes without a positive ratio get no bar and are also missing from the node, failed and
      // slow counts in the panel's subtitle.
      if (g.ratio <= 0)
        continue;
      // A node has one status, the first that applies: one that both failed and is slow is shown
      // and counted as failed only.
      const char *status = groupFailed(g) ? "failed"
                           : g.slow       ? "slow"
                           : g.incomplete ? "incomplete"
                                          : "ok";
      const auto count = [](const std::vector<int> &tests) {
        return std::to_string(tests.size()) +
               (tests.size() == 1 ? " test" : " tests");
      };
      // Each part begins with a comma because the tooltip appends the details directly to the
      // status.
      std::string details;
      if (!g.failedTests.empty())
        details += ", " + g.verdict + " in " + count(g.failedTests);
      if (!g.notRunTests.empty())
        details += ", " + count(g.notRunTests) + " could not start";
      groups[g.group].push_back(
          {printableName(n.node), status, details, g.ratio});
    }
  const std::pair<const char *, const char *> colours[] = {
      {"ok", "#1f77b4"},
      {"slow", "#ff7f0e"},
      {"failed", "#d62728"},
      {"incomplete", "#7f7f7f"}};
  const auto colour = [&colours](const std::string &status) {
    for (const auto &[name, c] : colours)
      if (status == name)
        return c;
    return "#000";
  };

  // Panels as wide as two of the other charts', one below the other.
  const double width = 2 * panelWidth, plotWidth = width - plotLeft - plotRight;
  const double plotHeight = panelHeight - plotTop - plotBottom;
  const double total = 2 * margin + width;
  // Room for at least one panel is kept, so the page has a sensible size even without groups.
  const double height =
      titleHeight + legendRowHeight +
      double(std::max<std::size_t>(groups.size(), 1)) * panelHeight + margin;
  writeSvgStart(out, total, height,
                "ZAVRIX fleet: each node's rate against its group's",
                "Median over the 24 tests of the node's rate / the median of "
                "the group's nodes; a group is one program on one processor");
  for (std::size_t i = 0; i < std::size(colours); ++i)
    writeLegendEntry(out, margin + double(i) * 150, titleHeight + 14,
                     colours[i].second, Swatch::line, colours[i].first, 150);
  char threshold[48];
  std::snprintf(threshold, sizeof threshold, "slow: below %.2f", s.slowRatio);
  writeLegendEntry(out, margin + 4 * 150, titleHeight + 14, "#d62728",
                   Swatch::dashed, threshold, 200);

  double y = titleHeight + legendRowHeight;
  for (auto &[key, bars] : groups) {
    // Sorted from the lowest ratio, so the nodes needing attention stand at the left. Equal ratios
    // are ordered by name, because std::sort does not keep the order of equal elements.
    std::sort(bars.begin(), bars.end(), [](const Bar &a, const Bar &b) {
      return a.ratio < b.ratio || (a.ratio == b.ratio && a.node < b.node);
    });
    // At least 1.5, at most 3: a node far above its peers is cut off.
    double top = 1.5;
    // Rounds the top up to a quarter, so that it falls on a grid line: 1.6 gives 1.75, while 4.2
    // is held at 3.
    for (const Bar &b : bars)
      top = std::min(3.0, std::max(top, std::ceil(b.ratio * 4) / 4));
    const double left = margin + plotLeft, plotTopY = y + plotTop;
    // A ratio above the top is drawn at the top edge; the tooltip still gives its real value.
    // yOf(0) is the baseline the bars stand on.
    const auto yOf = [&](double ratio) {
      return plotTopY + plotHeight * (1 - std::min(ratio, top) / top);
    };
    long failed = 0, slow = 0;
    for (const Bar &b : bars) {
      failed += b.status == "failed";
      slow += b.status == "slow";
    }
    out << "<g class=\"panel\" data-program=\"" << escaped(key.first)
        << "\" data-processor=\"" << escaped(key.second) << "\">\n"
        << "<text x=\"" << num(margin + width / 2) << "\" y=\"" << num(y + 20)
        << "\" text-anchor=\"middle\" font-weight=\"bold\">"
        << escaped(key.first + " on " +
                   (key.second.empty() ? "unknown processor" : key.second))
        << "</text>\n<text x=\"" << num(margin + width / 2) << "\" y=\""
        << num(y + 38) << "\" text-anchor=\"middle\" font-size=\"12\">"
        << bars.size() << " nodes, " << failed << " failed, " << slow << " slow"
        << (static_cast<long>(bars.size()) < minGroupNodes
                ? " (too few nodes to judge slow ones)"
                : "")
        << "</text>\n";
    // Quarters are exact in binary, so adding them up gathers no error and the comparisons with 1
    // and with multiples of 0.5 below can be exact.
    for (double r = 0; r <= top + 1e-9; r += 0.25) {
      out << "<line x1=\"" << num(left) << "\" x2=\"" << num(left + plotWidth)
          << "\" y1=\"" << num(yOf(r)) << "\" y2=\"" << num(yOf(r))
          << "\" stroke=\"" << (r == 1 ? "#888" : "#e4e4e4") << "\"/>\n";
      // Only halves are labelled, since num keeps one decimal and could not show 0.25.
      if (std::fmod(r, 0.5) == 0)
        out << "<text x=\"" << num(left - 6) << "\" y=\"" << num(yOf(r) + 4)
            << "\" text-anchor=\"end\" font-size=\"12\">" << num(r)
            << "</text>\n";
    }
    // A group exists only once a bar has been added to it, so the size is at least 1.
    const double step = plotWidth / double(bars.size());
    // With 938 pixels of plot, more than 312 nodes leave 3 pixels or fewer each; the gaps are then
    // dropped and the bars touch.
    const double bar = step > 3 ? step * 0.8 : step;
    for (std::size_t b = 0; b < bars.size(); ++b) {
      const Bar &node = bars[b];
      const double bx = left + double(b) * step + (step - bar) / 2;
      const double by = yOf(node.ratio);
      out << "<rect class=\"node " << node.status << "\" x=\"" << num(bx)
          << "\" y=\"" << num(by) << "\" width=\"" << num(bar) << "\" height=\""
          << num(yOf(0) - by) << "\" fill=\"" << colour(node.status)
          << "\"><title>" << escaped(node.node) << ": " << num(node.ratio * 100)
          << " % of the median, " << node.status << escaped(node.details)
          << "</title></rect>\n";
      // The cross marks a failed node by shape as well as colour, just above its bar.
      if (node.status == "failed")
        out << "<text x=\"" << num(bx + bar / 2) << "\" y=\"" << num(by - 4)
            << "\" text-anchor=\"middle\" font-size=\"12\" "
               "fill=\"#d62728\">&#x2716;</text>\n";
      // Names fit under the bars of a small fleet.
      if (bars.size() <= 40)
        out << "<text transform=\"translate(" << num(bx + bar / 2) << ","
            << num(yOf(0) + 12) << ") rotate(45)\" font-size=\"11\">"
            << escaped(shortened(node.node, 8)) << "</text>\n";
    }
    if (bars.size() > 40)
      out << "<text x=\"" << num(left + plotWidth / 2) << "\" y=\""
          << num(yOf(0) + 20) << "\" text-anchor=\"middle\" font-size=\"12\">"
          << bars.size()
          << " nodes, from the lowest ratio to the highest</text>\n";
    // Drawn after the bars, because SVG paints later elements over earlier ones and the threshold
    // must stay visible across them.
    out << "<line class=\"threshold\" x1=\"" << num(left) << "\" x2=\""
        << num(left + plotWidth) << "\" y1=\"" << num(yOf(s.slowRatio))
        << "\" y2=\"" << num(yOf(s.slowRatio))
        << "\" stroke=\"#d62728\" stroke-width=\"1.5\" "
           "stroke-dasharray=\"6 3\"/>\n"
        << "<rect x=\"" << num(left) << "\" y=\"" << num(plotTopY)
        << "\" width=\"" << num(plotWidth) << "\" height=\"" << num(plotHeight)
        << "\" fill=\"none\" stroke=\"#444\"/>\n"
        << "<text transform=\"translate(" << num(margin + 22) << ","
        << num(plotTopY + plotHeight / 2)
        << ") rotate(-90)\" text-anchor=\"middle\" font-size=\"12\">rate / "
           "group median</text>\n</g>\n";
    y += panelHeight;
  }
  out << "</svg>\n";
}

// One panel per group of the history, with a thin line for each test and a thick one for the
// median, over the jobs in their stored order.
void writeHistoryChart(std::ostream &out, const History &history) {
  const double width = 2 * panelWidth, plotWidth = width - plotLeft - plotRight;
  const double plotHeight = panelHeight - plotTop - plotBottom;
  const double height =
      titleHeight + legendRowHeight +
      double(std::max<std::size_t>(history.size(), 1)) * panelHeight + margin;
  char subtitle[160];
  std::snprintf(subtitle, sizeof subtitle,
                "Each job's median rate per test / the median of the first %zu "
                "jobs; the median over the tests in black",
                baselineJobs);
  writeSvgStart(out, 2 * margin + width, height,
                "ZAVRIX: a node's rates over time", subtitle);
  for (int col = 0; col < 6; ++col)
    writeLegendEntry(out, margin + col * 175, titleHeight + 14, palette[col],
                     col >= 3 ? Swatch::dashed : Swatch::line, columnName(col),
                     180);
  double y = titleHeight + legendRowHeight;
  for (const auto &entry : history) {
    // Named, not bound: the lambdas below capture them.
    const GroupKey &key = entry.first;
    const HistoryGroup &g = entry.second;
    // At least 0.5 to 1.5, whole quarters around every ratio, at most 3.
    double low = 0.5, top = 1.5;
    for (const HistoryJob &j : g.jobs)
      for (double r : j.ratio)
        if (r > 0) {
          // Widens the range to whole quarters: a ratio of 0.4 lowers low to 0.25, and 1.6 raises
          // top to 1.75.
          low = std::max(0.0, std::min(low, std::floor(r * 4) / 4));
          top = std::min(3.0, std::max(top, std::ceil(r * 4) / 4));
        }
    const double left = margin + plotLeft, plotTopY = y + plotTop;
    // Ratios outside the range are drawn on the plot's edge. The range starts as 0.5 to 1.5 and
    // only widens, so the divisor is at least 1.
    const auto yOf = [&](double r) {
      return plotTopY +
             plotHeight * (1 - (std::clamp(r, low, top) - low) / (top - low));
    };
    const std::size_t jobs = g.jobs.size();
    // Jobs are spaced evenly by position, not by date: 5 jobs stand 234.5 pixels apart, from edge
    // to edge. A single job goes in the middle, where jobs - 1 would be a division by zero.
    const auto xOf = [&](std::size_t i) {
      return left + (jobs > 1 ? double(i) * plotWidth / double(jobs - 1)
                              : plotWidth / 2);
    };
    out << "<g class=\"panel\" data-program=\"" << escaped(key.first)
        << "\" data-processor=\"" << escaped(key.second) << "\">\n"
        << "<text x=\"" << num(margin + width / 2) << "\" y=\"" << num(y + 20)
        << "\" text-anchor=\"middle\" font-weight=\"bold\">"
        << escaped(key.first + " on " +
                   (key.second.empty() ? "unknown processor" : key.second))
        << "</text>\n<text x=\"" << num(margin + width / 2) << "\" y=\""
        << num(y + 38) << "\" text-anchor=\"middle\" font-size=\"12\">" << jobs
        << (jobs == 1 ? " job" : " jobs");
    // front() and back() need a job to exist. The range reads correctly only if the jobs are
    // already sorted by date; nothing here sorts them.
    if (jobs)
      out << ", " << escaped(readableDate(g.jobs.front().date)) << " to "
          << escaped(readableDate(g.jobs.back().date));
    out << "</text>\n";
    // The labels are streamed directly rather than through num, which would round quarters such as
    // 0.25 to one decimal.
    for (double r = low; r <= top + 1e-9; r += 0.25) {
      out << "<line x1=\"" << num(left) << "\" x2=\"" << num(left + plotWidth)
          << "\" y1=\"" << num(yOf(r)) << "\" y2=\"" << num(yOf(r))
          << "\" stroke=\"" << (r == 1 ? "#888" : "#e4e4e4") << "\"/>\n"
          << "<text x=\"" << num(left - 6) << "\" y=\"" << num(yOf(r) + 4)
          << "\" text-anchor=\"end\" font-size=\"12\">" << r << "</text>\n";
    }
    // points: the jobs with a ratio, as a polyline's points.
    const auto line = [&](const char *cls, const std::string &colour,
                          double stroke, bool dashed, const std::string &name,
                          const auto &ratioOf) {
      // Jobs without a positive ratio for this line are left out, and the line runs straight from
      // the job before to the one after.
      std::string points;
      for (std::size_t i = 0; i < jobs; ++i)
        if (const double r = ratioOf(g.jobs[i]); r > 0)
          points += num(xOf(i)) + "," + num(yOf(r)) + " ";
      out << "<polyline class=\"" << cls << "\" data-test=\"" << name
          << "\" points=\"" << points << "\" fill=\"none\" stroke=\"" << colour
          << "\" stroke-width=\"" << num(stroke) << "\""
          << (dashed ? " stroke-dasharray=\"6 3\"" : "") << "/>\n";
    };
    // Colour and dash repeat every six tests to match the legend: tests 3 and 9 both get
    // palette[3] and a dashed line. The tests that share a look are told apart by data-test.
    for (int t = 0; t < testCount; ++t)
      line("test", palette[t % 6], 1, t % 6 >= 3, testName(t),
           [t](const HistoryJob &j) { return j.ratio[t]; });
    // Written after the tests so that it lies on top of their lines.
    line("median", "#000", 3, false, "median",
         [](const HistoryJob &j) { return j.medianRatio; });
    out << "<rect x=\"" << num(left) << "\" y=\"" << num(plotTopY)
        << "\" width=\"" << num(plotWidth) << "\" height=\"" << num(plotHeight)
        << "\" fill=\"none\" stroke=\"#444\"/>\n"
        << "<text x=\"" << num(left + plotWidth / 2) << "\" y=\""
        << num(plotTopY + plotHeight + 24)
        << "\" text-anchor=\"middle\" font-size=\"12\">jobs in order of "
           "time</text>\n"
        << "<text transform=\"translate(" << num(margin + 22) << ","
        << num(plotTopY + plotHeight / 2)
        << ") rotate(-90)\" text-anchor=\"middle\" font-size=\"12\">rate / "
           "baseline</text>\n</g>\n";
    y += panelHeight;
  }
  out << "</svg>\n";
}

} // namespace report
