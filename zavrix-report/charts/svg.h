// What the charts share: their sizes and colours, the document's start,
// panels' titles and where the panels stand, legends, and the plot of a
// panel of ratios.
#pragma once

#include "zavrix-report/read/block.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace report::svg {

// Sizes in pixels.
inline constexpr double panelWidth = 520, panelHeight = 340, margin = 20;
inline constexpr double plotLeft = 78, plotRight = 24, plotTop = 56,
                        plotBottom = 48;
inline constexpr double titleHeight = 64, legendRowHeight = 20;
// Widths of text: at 12 pixels a character of a sans-serif font is at most
// about 7 pixels wide on average, in bold at 16 pixels (a panel's title)
// about 10; the lines of wrapped text are lineHeight apart.
inline constexpr double charWidth = 7, titleCharWidth = 10, lineHeight = 15;

inline constexpr const char *palette[] = {
    "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
    "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

// A coordinate or a size as the charts write it: one decimal.
std::string num(double v);

// "2 Ops/Word, 12.8 KB": the kernel and size of column col.
std::string columnName(int col);

// text broken at its spaces into lines of at most chars characters; a
// word longer than a line stands alone on one, whole.
std::vector<std::string> brokenLines(const std::string &text,
                                     std::size_t chars);

// A processor's name, "unknown processor" for none.
std::string processorName(const std::string &processor);

// The document's start: its size as a viewBox alone, so that a browser
// scales the chart to its window, a white background, the title and the
// line under it, both centred.
void writeSvgStart(std::ostream &out, double width, double height,
                   const char *title, const char *subtitle);

// A panel's title and the line under it, each in lines of at most the
// panel's width, whole, broken at their spaces.
struct PanelTitle {
  std::vector<std::string> title, subtitle;
  // How far above the panel's top the lines reach: the plot leaves room
  // for three, two of the title and one under it.
  double overflow() const;
};
PanelTitle panelTitle(const std::string &title, const std::string &subtitle,
                      double width);

// The top of each of the panels of these titles, perRow a row from first
// down, each row height pixels tall and lower by the room its longest title
// needs; then the foot of the last row.
std::vector<double> panelTops(const std::vector<PanelTitle> &titles,
                              std::size_t perRow, double first, double height);

// The title of a panel whose top is at y, centred on x, all above the
// plot: two lines a little lower, more reaching above the top by their
// overflow.
void writePanelTitle(std::ostream &out, double x, double y,
                     const PanelTitle &t);

// The title of the panel of a group, two panels wide.
PanelTitle groupTitle(const GroupKey &key, const std::string &subtitle);

// The start of the panel of a group whose top is at y: its element, named
// by the group, and its title.
void writeGroupPanelStart(std::ostream &out, const GroupKey &key, double y,
                          const PanelTitle &title);

// How a legend entry shows its series: a line, a dashed line, or a box
// filled as the bars are (hatched after the tenth run).
enum class Swatch { line, dashed, box };

// The lines of a legend entry's label in width pixels, beside its swatch.
// The six names of the lines chart fit in 180 pixels, 5 more than their
// spacing: they measure less.
std::vector<std::string> legendLines(const std::string &label, double width);

// A legend entry whose first line is at y: its swatch in colour and the
// text, whole, in lines.
void writeLegendEntry(std::ostream &out, double x, double y,
                      const std::string &colour, Swatch swatch,
                      const std::vector<std::string> &lines);

// The legend of the kernels and sizes: a line each, dashed at 32 Ops/Word.
void writeColumnLegend(std::ostream &out);

// The plot of a panel of ratios: from low to most over its height, those
// outside drawn at its edge.
struct RatioPlot {
  double left, top, width, height, low, most;
  double y(double ratio) const;
};

// The frame of a ratio plot, the caption under it (if any) and its axis's
// label: the rate against what.
void writeRatioFrame(std::ostream &out, const RatioPlot &p, const char *caption,
                     const char *against);

} // namespace report::svg
