#include "zavrix-report/charts/runs_chart.h"

#include "zavrix-report/common/text.h"
#include "zavrix-report/forms/fleet_forms.h"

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
constexpr double plotLeft = 78, plotRight = 24, plotTop = 56, plotBottom = 48;
constexpr double titleHeight = 64, legendRowHeight = 20;
// Widths of text: at 12 pixels a character of a sans-serif font is at most
// about 7 pixels wide on average, in bold at 16 pixels (a panel's title)
// about 10; the lines of wrapped text are lineHeight apart.
constexpr double charWidth = 7, titleCharWidth = 10, lineHeight = 15;

const char *const palette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                               "#9467bd", "#8c564b", "#e377c2", "#7f7f7f",
                               "#bcbd22", "#17becf"};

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

std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

std::string columnName(int col) {
  return std::to_string(columnOps[col]) + " Ops/Word, " + columnKB[col] + " KB";
}

// text broken at its spaces into lines of at most chars characters; a
// word longer than a line stands alone on one, whole.
std::vector<std::string> brokenLines(const std::string &text,
                                     std::size_t chars) {
  std::vector<std::string> lines(1);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    if (!lines.back().empty() &&
        characters(lines.back()) + 1 + characters(word) > chars)
      lines.emplace_back();
    lines.back() += (lines.back().empty() ? "" : " ") + word;
    at = end + 1;
  }
  return lines;
}

std::string processorName(const std::string &processor) {
  return processor.empty() ? "unknown processor" : processor;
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

// The document's start: its size as a viewBox alone, so that a browser
// scales the chart to its window, a white background, the title and the
// line under it, both centred.
void writeSvgStart(std::ostream &out, double width, double height,
                   const char *title, const char *subtitle) {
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

// A panel's title and the line under it, each in lines of at most the
// panel's width, whole, broken at their spaces.
struct PanelTitle {
  std::vector<std::string> title, subtitle;
  // How far above the panel's top the lines reach: the plot leaves room
  // for three, two of the title and one under it.
  double overflow() const {
    return 16 *
           double(std::max<std::size_t>(title.size() + subtitle.size(), 3) - 3);
  }
};

PanelTitle panelTitle(const std::string &title, const std::string &subtitle,
                      double width) {
  return {brokenLines(title, static_cast<std::size_t>(width / titleCharWidth)),
          brokenLines(subtitle, static_cast<std::size_t>(width / charWidth))};
}

// The top of each of the panels of these titles, perRow a row from first
// down, each row height pixels tall and lower by the room its longest title
// needs; then the foot of the last row.
std::vector<double> panelTops(const std::vector<PanelTitle> &titles,
                              std::size_t perRow, double first, double height) {
  std::vector<double> tops;
  double y = first;
  for (std::size_t row = 0; row < titles.size(); row += perRow) {
    const std::size_t end = std::min(row + perRow, titles.size());
    double room = 0;
    for (std::size_t i = row; i < end; ++i)
      room = std::max(room, titles[i].overflow());
    tops.insert(tops.end(), end - row, y + room);
    y += room + height;
  }
  tops.push_back(y);
  return tops;
}

// The title of a panel whose top is at y, centred on x, all above the
// plot: two lines a little lower, more reaching above the top by their
// overflow.
void writePanelTitle(std::ostream &out, double x, double y,
                     const PanelTitle &t) {
  double at =
      y + (t.title.size() + t.subtitle.size() > 2 ? 16 : 20) - t.overflow();
  for (const std::string &line : t.title) {
    out << "<text x=\"" << num(x) << "\" y=\"" << num(at)
        << "\" text-anchor=\"middle\" font-weight=\"bold\">" << xmlEscaped(line)
        << "</text>\n";
    at += 16;
  }
  for (const std::string &line : t.subtitle) {
    out << "<text x=\"" << num(x) << "\" y=\"" << num(at + 2)
        << "\" text-anchor=\"middle\" font-size=\"12\">" << xmlEscaped(line)
        << "</text>\n";
    at += 16;
  }
}

// The title of the panel of a group, two panels wide.
PanelTitle groupTitle(const GroupKey &key, const std::string &subtitle) {
  return panelTitle(key.first + " on " + processorName(key.second), subtitle,
                    2 * panelWidth);
}

// The start of the panel of a group whose top is at y: its element, named
// by the group, and its title.
void writeGroupPanelStart(std::ostream &out, const GroupKey &key, double y,
                          const PanelTitle &title) {
  out << "<g class=\"panel\" data-program=\"" << xmlEscaped(key.first)
      << "\" data-processor=\"" << xmlEscaped(key.second) << "\">\n";
  writePanelTitle(out, margin + panelWidth, y, title);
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

// How a legend entry shows its series: a line, a dashed line, or a box
// filled as the bars are (hatched after the tenth run).
enum class Swatch { line, dashed, box };

// The lines of a legend entry's label in width pixels, beside its swatch.
// The six names of the lines chart fit in 180 pixels, 5 more than their
// spacing: they measure less.
std::vector<std::string> legendLines(const std::string &label, double width) {
  return brokenLines(
      label, static_cast<std::size_t>(std::max(1.0, (width - 30) / charWidth)));
}

// A legend entry whose first line is at y: its swatch in colour and the
// text, whole, in lines.
void writeLegendEntry(std::ostream &out, double x, double y,
                      const std::string &colour, Swatch swatch,
                      const std::vector<std::string> &lines) {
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
  for (std::size_t i = 0; i < lines.size(); ++i)
    out << "<text x=\"" << num(x + 30) << "\" y=\""
        << num(y + double(i) * lineHeight) << "\" font-size=\"12\">"
        << xmlEscaped(lines[i]) << "</text>";
  out << "</g>\n";
}

// The legend of the kernels and sizes: a line each, dashed at 32 Ops/Word.
void writeColumnLegend(std::ostream &out) {
  for (int col = 0; col < layout::columnCount; ++col)
    writeLegendEntry(out, margin + col * 175, titleHeight + 14, palette[col],
                     col >= layout::sizeCount ? Swatch::dashed : Swatch::line,
                     legendLines(columnName(col), 180));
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

namespace {

// A node's bar in the panel of a group.
struct Bar {
  std::string node;    // as printableName writes it
  NodeStatus status;   // in the group: failed, slow, incomplete or ok
  std::string details; // after the status in its tooltip
  double ratio;
};
using FleetBars = std::map<GroupKey, std::vector<Bar>>;

// The statuses of the bars with their colours, the worst first.
constexpr std::pair<NodeStatus, const char *> barColours[] = {
    {NodeStatus::failed, "#d62728"},
    {NodeStatus::slow, "#ff7f0e"},
    {NodeStatus::incomplete, "#7f7f7f"},
    {NodeStatus::ok, "#1f77b4"}};

const char *colourOf(NodeStatus status) {
  for (const auto &[barStatus, colour] : barColours)
    if (barStatus == status)
      return colour;
  return "#000";
}

// How a node did in a group; ok also where too few nodes judge its speed.
NodeStatus barStatus(const NodeGroup &g) {
  return groupFailed(g) ? NodeStatus::failed
         : g.slow       ? NodeStatus::slow
         : g.incomplete ? NodeStatus::incomplete
                        : NodeStatus::ok;
}

// ", errors in 2 tests, 6 tests could not start": what failed.
std::string barDetails(const NodeGroup &g) {
  const auto count = [](const std::vector<int> &tests) {
    return std::to_string(tests.size()) +
           (tests.size() == 1 ? " test" : " tests");
  };
  std::string details;
  if (!g.failedTests.empty())
    details += ", " + g.verdict + " in " + count(g.failedTests);
  if (!g.notRunTests.empty())
    details += ", " + count(g.notRunTests) + " could not start";
  return details;
}

// Per group, a bar per node with a ratio, the lowest ratio first.
FleetBars fleetBars(const FleetSummary &s) {
  FleetBars groups;
  for (const NodeSummary &n : s.nodes)
    for (const NodeGroup &g : n.groups)
      if (g.ratio > 0)
        groups[g.group].push_back(
            {printableName(n.node), barStatus(g), barDetails(g), g.ratio});
  for (auto &[key, bars] : groups)
    std::sort(bars.begin(), bars.end(), [](const Bar &a, const Bar &b) {
      return a.ratio < b.ratio || (a.ratio == b.ratio && a.node < b.node);
    });
  return groups;
}

// A panel of this many bars at most has each node's name under its bar,
// upright, at 11 pixels: about 6.5 pixels a character.
constexpr std::size_t namedBars = 40;
constexpr double nameCharWidth = 6.5, nameGap = 6;

// What the names under the bars need below the plots beyond the space that
// a panel has there.
double nameSpace(const FleetBars &groups) {
  std::size_t longest = 0;
  for (const auto &[key, bars] : groups)
    for (const Bar &b : bars)
      if (bars.size() <= namedBars)
        longest = std::max(longest, characters(b.node));
  return std::max(0.0,
                  nameGap + double(longest) * nameCharWidth + 4 - plotBottom);
}

// "12 nodes: 1 failed, 1 slow, 0 incomplete, 10 ok": the bars of a panel
// per status, and whether their speed was judged.
std::string panelCounts(const std::vector<Bar> &bars) {
  std::string text =
      std::to_string(bars.size()) + (bars.size() == 1 ? " node" : " nodes");
  const char *separator = ": ";
  for (const auto &bar : barColours) {
    const NodeStatus status = bar.first; // a lambda captures it
    text += separator +
            std::to_string(std::count_if(
                bars.begin(), bars.end(),
                [status](const Bar &b) { return b.status == status; })) +
            ' ' + nodeStatusName(status);
    separator = ", ";
  }
  if (static_cast<long>(bars.size()) < minGroupNodes)
    text += " (too few nodes to judge slow ones)";
  return text;
}

// The lines under the panels: the nodes per status, as the text summary
// counts them, then the nodes of each status but ok and not judged, each
// named, in lines of at most chars characters.
std::vector<std::string> statusLines(const FleetSummary &s, std::size_t chars) {
  std::vector<std::string> lines{countsText(s)};
  for (int i = 0; i < nodeStatusCount; ++i) {
    const auto status = static_cast<NodeStatus>(i);
    if (status == NodeStatus::ok || status == NodeStatus::notJudged ||
        !s.counts[i])
      continue;
    std::string text = std::string(nodeStatusName(status)) + " (" +
                       std::to_string(s.counts[i]) + ")";
    const char *separator = ": ";
    for (const NodeSummary &n : s.nodes)
      if (n.status == status) {
        text += separator + printableName(n.node);
        separator = ", ";
      }
    for (std::string &line : brokenLines(text, chars))
      lines.push_back(std::move(line));
  }
  return lines;
}

// The height of the status lines at the chart's foot.
double statusHeight(const std::vector<std::string> &lines) {
  return 24 + double(lines.size() - 1) * 18;
}

// The status lines whose space starts at y: the counts in bold.
void writeStatusLines(std::ostream &out, const std::vector<std::string> &lines,
                      double y) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    out << "<text class=\"status\" x=\"" << num(margin) << "\" y=\""
        << num(y + 16 + double(i) * 18) << "\" font-size=\""
        << (i ? "12\">" : "13\" font-weight=\"bold\">") << xmlEscaped(lines[i])
        << "</text>\n";
}

// The plot of a panel of ratios: from low to most over its height, those
// outside drawn at its edge.
struct RatioPlot {
  double left, top, width, height, low, most;
  double y(double ratio) const {
    return top +
           height * (1 - (std::clamp(ratio, low, most) - low) / (most - low));
  }
};

// The grid at every quarter, labelled at every half; 1 darker.
void writeRatioGrid(std::ostream &out, const RatioPlot &p) {
  for (double r = 0; r <= p.most + 1e-9; r += 0.25) {
    out << "<line x1=\"" << num(p.left) << "\" x2=\"" << num(p.left + p.width)
        << "\" y1=\"" << num(p.y(r)) << "\" y2=\"" << num(p.y(r))
        << "\" stroke=\"" << (r == 1 ? "#888" : "#e4e4e4") << "\"/>\n";
    if (std::fmod(r, 0.5) == 0)
      out << "<text x=\"" << num(p.left - 6) << "\" y=\"" << num(p.y(r) + 4)
          << "\" text-anchor=\"end\" font-size=\"12\">" << num(r)
          << "</text>\n";
  }
}

// The frame of a ratio plot, the caption under it (if any) and its axis's
// label: the rate against what.
void writeRatioFrame(std::ostream &out, const RatioPlot &p, const char *caption,
                     const char *against) {
  out << "<rect x=\"" << num(p.left) << "\" y=\"" << num(p.top) << "\" width=\""
      << num(p.width) << "\" height=\"" << num(p.height)
      << "\" fill=\"none\" stroke=\"#444\"/>\n";
  if (caption)
    out << "<text x=\"" << num(p.left + p.width / 2) << "\" y=\""
        << num(p.top + p.height + 24)
        << "\" text-anchor=\"middle\" font-size=\"12\">" << caption
        << "</text>\n";
  out << "<text transform=\"translate(" << num(margin + 22) << ","
      << num(p.top + p.height / 2)
      << ") rotate(-90)\" text-anchor=\"middle\" font-size=\"12\">rate / "
      << against << "</text>\n";
}

// A bar per node, failed ones marked, and under them each node's name or,
// for too many to name, a caption.
void writeNodeBars(std::ostream &out, const RatioPlot &p,
                   const std::vector<Bar> &bars) {
  const double step = p.width / double(bars.size());
  const double bar = step > 3 ? step * 0.8 : step;
  for (std::size_t b = 0; b < bars.size(); ++b) {
    const Bar &node = bars[b];
    const char *status = nodeStatusName(node.status);
    const double bx = p.left + double(b) * step + (step - bar) / 2;
    const double by = p.y(node.ratio);
    out << "<rect class=\"node " << status << "\" x=\"" << num(bx) << "\" y=\""
        << num(by) << "\" width=\"" << num(bar) << "\" height=\""
        << num(p.y(0) - by) << "\" fill=\"" << colourOf(node.status)
        << "\"><title>" << xmlEscaped(node.node) << ": "
        << num(node.ratio * 100) << " % of the median, " << status
        << xmlEscaped(node.details) << "</title></rect>\n";
    if (node.status == NodeStatus::failed)
      out << "<text x=\"" << num(bx + bar / 2) << "\" y=\"" << num(by - 4)
          << "\" text-anchor=\"middle\" font-size=\"12\" "
             "fill=\"#d62728\">&#x2716;</text>\n";
    if (bars.size() <= namedBars)
      out << "<text transform=\"translate(" << num(bx + bar / 2 + 4) << ","
          << num(p.y(0) + nameGap)
          << ") rotate(-90)\" text-anchor=\"end\" font-size=\"11\">"
          << xmlEscaped(node.node) << "</text>\n";
  }
  if (bars.size() > namedBars)
    out << "<text x=\"" << num(p.left + p.width / 2) << "\" y=\""
        << num(p.y(0) + 20) << "\" text-anchor=\"middle\" font-size=\"12\">"
        << bars.size()
        << " nodes, from the lowest ratio to the highest; those not ok are "
           "named below</text>\n";
}

// The panel of a group whose top is at y, under its title.
void writeFleetPanel(std::ostream &out, const GroupKey &key,
                     const std::vector<Bar> &bars, double slowRatio, double y,
                     const PanelTitle &title) {
  // At least 1.5, at most 3: a node far above its peers is cut off.
  double most = 1.5;
  for (const Bar &b : bars)
    most = std::min(3.0, std::max(most, std::ceil(b.ratio * 4) / 4));
  const RatioPlot p{margin + plotLeft,
                    y + plotTop,
                    2 * panelWidth - plotLeft - plotRight,
                    panelHeight - plotTop - plotBottom,
                    0,
                    most};
  writeGroupPanelStart(out, key, y, title);
  writeRatioGrid(out, p);
  writeNodeBars(out, p, bars);
  out << "<line class=\"threshold\" x1=\"" << num(p.left) << "\" x2=\""
      << num(p.left + p.width) << "\" y1=\"" << num(p.y(slowRatio))
      << "\" y2=\"" << num(p.y(slowRatio))
      << "\" stroke=\"#d62728\" stroke-width=\"1.5\" "
         "stroke-dasharray=\"6 3\"/>\n";
  writeRatioFrame(out, p, nullptr, "group median");
  out << "</g>\n";
}

} // namespace

void writeFleetChart(std::ostream &out, const FleetSummary &s) {
  const FleetBars groups = fleetBars(s);
  // Panels as wide as two of the other charts', one below the other, as
  // tall as the names under their bars need.
  const double width = 2 * panelWidth, panel = panelHeight + nameSpace(groups);
  const std::vector<std::string> status =
      statusLines(s, static_cast<std::size_t>(width / charWidth));
  std::vector<PanelTitle> titles;
  for (const auto &[key, bars] : groups)
    titles.push_back(groupTitle(key, panelCounts(bars)));
  const std::vector<double> tops =
      panelTops(titles, 1, titleHeight + legendRowHeight, panel);
  // An empty fleet keeps the room of one panel.
  const double panels = tops.back() + (groups.empty() ? panel : 0);
  writeSvgStart(out, 2 * margin + width, panels + statusHeight(status) + margin,
                "ZAVRIX fleet: each node's rate against its group's",
                "Median over the 24 tests of the node's rate / the median of "
                "the group's nodes; a group is one program on one processor");
  for (std::size_t i = 0; i < std::size(barColours); ++i)
    writeLegendEntry(out, margin + double(i) * 150, titleHeight + 14,
                     barColours[i].second, Swatch::line,
                     legendLines(nodeStatusName(barColours[i].first), 150));
  char threshold[48];
  std::snprintf(threshold, sizeof threshold, "slow: below %.2f", s.slowRatio);
  writeLegendEntry(out, margin + 4 * 150, titleHeight + 14, "#d62728",
                   Swatch::dashed, legendLines(threshold, 200));
  std::size_t i = 0;
  for (const auto &[key, bars] : groups) {
    writeFleetPanel(out, key, bars, s.slowRatio, tops[i], titles[i]);
    ++i;
  }
  writeStatusLines(out, status, panels);
  out << "</svg>\n";
}

namespace {

// A line over the jobs of a history panel through each job's ratio (0:
// none, no point).
void writeJobLine(std::ostream &out, const RatioPlot &p,
                  const std::vector<double> &ratios, const char *cls,
                  const std::string &colour, double stroke, bool dashed,
                  const std::string &name) {
  const std::size_t jobs = ratios.size();
  std::string points;
  for (std::size_t i = 0; i < jobs; ++i)
    if (ratios[i] > 0)
      points += num(p.left + (jobs > 1 ? double(i) * p.width / double(jobs - 1)
                                       : p.width / 2)) +
                "," + num(p.y(ratios[i])) + " ";
  out << "<polyline class=\"" << cls << "\" data-test=\"" << name
      << "\" points=\"" << points << "\" fill=\"none\" stroke=\"" << colour
      << "\" stroke-width=\"" << num(stroke) << "\""
      << (dashed ? " stroke-dasharray=\"6 3\"" : "") << "/>\n";
}

// The panel of a group of a node's history whose top is at y, under its title:
// a line per test, the median over the tests in bold.
void writeHistoryPanel(std::ostream &out, const GroupKey &key,
                       const HistoryGroup &g, double y,
                       const PanelTitle &title) {
  // At least 0.5 to 1.5, whole quarters around every ratio, at most 3.
  double low = 0.5, most = 1.5;
  for (const HistoryJob &j : g.jobs)
    for (double r : j.ratio)
      if (r > 0) {
        low = std::max(0.0, std::min(low, std::floor(r * 4) / 4));
        most = std::min(3.0, std::max(most, std::ceil(r * 4) / 4));
      }
  const RatioPlot p{margin + plotLeft,
                    y + plotTop,
                    2 * panelWidth - plotLeft - plotRight,
                    panelHeight - plotTop - plotBottom,
                    low,
                    most};
  const std::size_t jobs = g.jobs.size();
  writeGroupPanelStart(out, key, y, title);
  for (double r = low; r <= most + 1e-9; r += 0.25)
    out << "<line x1=\"" << num(p.left) << "\" x2=\"" << num(p.left + p.width)
        << "\" y1=\"" << num(p.y(r)) << "\" y2=\"" << num(p.y(r))
        << "\" stroke=\"" << (r == 1 ? "#888" : "#e4e4e4") << "\"/>\n"
        << "<text x=\"" << num(p.left - 6) << "\" y=\"" << num(p.y(r) + 4)
        << "\" text-anchor=\"end\" font-size=\"12\">" << r << "</text>\n";
  std::vector<double> ratios(jobs);
  for (int t = 0; t < testCount; ++t) {
    for (std::size_t i = 0; i < jobs; ++i)
      ratios[i] = g.jobs[i].ratio[t];
    writeJobLine(out, p, ratios, "test", palette[t % layout::columnCount], 1,
                 t % layout::columnCount >= layout::sizeCount, testName(t));
  }
  for (std::size_t i = 0; i < jobs; ++i)
    ratios[i] = g.jobs[i].medianRatio;
  writeJobLine(out, p, ratios, "median", "#000", 3, false, "median");
  writeRatioFrame(out, p, "jobs in order of time", "baseline");
  out << "</g>\n";
}

} // namespace

void writeHistoryChart(std::ostream &out, const History &history) {
  std::vector<PanelTitle> titles;
  for (const auto &[key, g] : history) {
    const std::size_t jobs = g.jobs.size();
    titles.push_back(groupTitle(
        key, std::to_string(jobs) + (jobs == 1 ? " job" : " jobs") +
                 (jobs ? ", " + readableDate(g.jobs.front().date) + " to " +
                             readableDate(g.jobs.back().date)
                       : std::string())));
  }
  const std::vector<double> tops =
      panelTops(titles, 1, titleHeight + legendRowHeight, panelHeight);
  // A history of no group keeps the room of one panel.
  const double height =
      tops.back() + (history.empty() ? panelHeight : 0) + margin;
  char subtitle[160];
  std::snprintf(subtitle, sizeof subtitle,
                "Each job's median rate per test / the median of the first %zu "
                "jobs; the median over the tests in black",
                baselineJobs);
  writeSvgStart(out, 2 * margin + 2 * panelWidth, height,
                "ZAVRIX: a node's rates over time", subtitle);
  writeColumnLegend(out);
  std::size_t i = 0;
  for (const auto &[key, g] : history) {
    writeHistoryPanel(out, key, g, tops[i], titles[i]);
    ++i;
  }
  out << "</svg>\n";
}

} // namespace report
