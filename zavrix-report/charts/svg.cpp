/*
 * Works out where the parts of a chart go and writes them as SVG text to a stream. A panel's title
 * is first broken into lines, panelTops then turns the overflow of those lines into the panels'
 * tops, and writePanelTitle draws the same lines around such a top, so both must be given the same
 * PanelTitle. writeSvgStart and writeGroupPanelStart leave their elements open, and the closing
 * tags have to follow the content. The functions share no changing state: all they need comes in
 * as arguments.
 */
#include "zavrix-report/charts/svg.h"

#include "zavrix-report/common/text.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace report::svg {

std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

std::string columnName(int col) {
  return std::to_string(columnOps[col]) + " Ops/Word, " + columnKB[col] + " KB";
}

std::vector<std::string> brokenLines(const std::string &text,
                                     std::size_t chars) {
  // Starting with one empty line means that empty text still gives one line, which
  // PanelTitle::overflow then counts.
  std::vector<std::string> lines(1);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    // The 1 is the joining space: with chars 5, "ab cd ef" gives "ab cd" (2 + 1 + 2) and "ef". An
    // empty line takes any word, so an overlong one leaves no blank line before it.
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

void writeSvgStart(std::ostream &out, double width, double height,
                   const char *title, const char *subtitle) {
  // title and subtitle are written unescaped, so they must already be valid XML text.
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

double PanelTitle::overflow() const {
  // The maximum is taken before the subtraction because the sizes are unsigned and would wrap
  // below 3. Five lines in all give 32 pixels.
  return 16 *
         double(std::max<std::size_t>(title.size() + subtitle.size(), 3) - 3);
}

PanelTitle panelTitle(const std::string &title, const std::string &subtitle,
                      double width) {
  return {brokenLines(title, static_cast<std::size_t>(width / titleCharWidth)),
          brokenLines(subtitle, static_cast<std::size_t>(width / charWidth))};
}

// The result has one entry more than titles, the foot. perRow must be at least 1, or the loop
// would not advance. With first 64, height 340, perRow 1 and overflows of 16 and 0, the tops are
// 80 and 420 and the foot 760.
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

void writePanelTitle(std::ostream &out, double x, double y,
                     const PanelTitle &t) {
  // From three lines on, the overflow lifts the first line just enough that the last subtitle line
  // stays at y + 50, above plotTop: five lines start at y - 16.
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

PanelTitle groupTitle(const GroupKey &key, const std::string &subtitle) {
  return panelTitle(key.first + " on " + processorName(key.second), subtitle,
                    2 * panelWidth);
}

void writeGroupPanelStart(std::ostream &out, const GroupKey &key, double y,
                          const PanelTitle &title) {
  // The attribute keeps an unknown processor's name empty, while the title spells it out.
  out << "<g class=\"panel\" data-program=\"" << xmlEscaped(key.first)
      << "\" data-processor=\"" << xmlEscaped(key.second) << "\">\n";
  writePanelTitle(out, margin + panelWidth, y, title);
}

std::vector<std::string> legendLines(const std::string &label, double width) {
  // The 30 is the text's offset in writeLegendEntry, so a width of 180 leaves 21 characters. The
  // lower bound keeps a narrow width from casting a negative number to an unsigned type.
  return brokenLines(
      label, static_cast<std::size_t>(std::max(1.0, (width - 30) / charWidth)));
}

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

void writeColumnLegend(std::ostream &out) {
  // palette is indexed directly, so columnCount must not exceed its ten colours.
  for (int col = 0; col < layout::columnCount; ++col)
    writeLegendEntry(out, margin + col * 175, titleHeight + 14, palette[col],
                     col >= layout::sizeCount ? Swatch::dashed : Swatch::line,
                     legendLines(columnName(col), 180));
}

double RatioPlot::y(double ratio) const {
  // SVG's y grows downwards, hence the 1 minus. most must be above low. With low 0.5, most 1.5,
  // top 100 and height 200, a ratio of 1 lies at 200 and one of 2 at 100, the upper edge.
  return top +
         height * (1 - (std::clamp(ratio, low, most) - low) / (most - low));
}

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
  // The label's x counts from margin, not from p.left. Translating before rotating turns the text
  // about its own anchor.
  out << "<text transform=\"translate(" << num(margin + 22) << ","
      << num(p.top + p.height / 2)
      << ") rotate(-90)\" text-anchor=\"middle\" font-size=\"12\">rate / "
      << against << "</text>\n";
}

} // namespace report::svg
