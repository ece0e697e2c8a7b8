// --summary: the table of each machine's runs.
#include "zavrix-report/forms/summary.h"

#include "zavrix-report/common/text.h"
#include "zavrix-report/model/fleet.h"

#include <cstdio>
#include <ostream>
#include <string_view>

namespace report {

// Only gathers: a median needs all the runs of its key, so nothing is written before end(). The
// first block of a machine and group creates its entry.
void SummaryWriter::block(const Block &b) {
  addRun(machines_[{nodeKey(b.node), groupOf(b)}], b);
}

void SummaryWriter::end() {
  out_ << "Median rate of each machine's runs, with the lowest and the "
          "highest, MFLOPS\n";
  // The map's order sorts the tables by node, then program, then processor, whatever order the
  // blocks came in.
  for (const auto &[key, runs] : machines_) {
    const auto &[node, group] = key;
    // The machine's names whole, wrapped within the table's width.
    std::string count =
        std::to_string(runs.blocks) + (runs.blocks == 1 ? " run" : " runs");
    // Blocks can outnumber the sets of rates; three blocks with two sets read "3 runs, 2 with
    // rates".
    if (runs.rates.size() != static_cast<std::size_t>(runs.blocks))
      count += ", " + std::to_string(runs.rates.size()) + " with rates";
    out_ << '\n'
         << wrapped("",
                    {{printableName(node), ""},
                     {group.first, "  "},
                     {(group.second.empty() ? "-" : group.second) + ":", "  "},
                     {count, " "}},
                    2)
         // The programs' heading, as far right as this table's values.
         << std::string(9, ' ') << layout::opsHeading << '\n'
         << "          KB";
    for (const char *kb : columnKB)
      out_ << std::string(layout::valueWidth - std::string_view(kb).size(), ' ')
           << kb;
    out_ << '\n';
    const TestStatistics st = statisticsOf(runs.rates);
    // Three lines per thread count. The address of the values tells the median line, which alone
    // carries the thread label.
    for (int row = 0; row < layout::rowCount; ++row)
      for (const auto &[name, values] : {std::pair{"median", &st.median},
                                         {"lowest", &st.lowest},
                                         {"highest", &st.highest}}) {
        // " 1T   median ", as the programs label their rows.
        const std::string label =
            values == &st.median ? std::to_string(threadCounts[row]) + "T" : "";
        out_ << ' ' << fit(label, 4) << fit(name, 7);
        // Tests are numbered row by row: with six columns, row 1 and column 2 give test 8. A test
        // with no count keeps the dash, already padded to the eight characters of a number.
        for (int col = 0; col < layout::columnCount; ++col) {
          char cell[32] = "       -";
          if (const int t = row * layout::columnCount + col; st.count[t])
            std::snprintf(cell, sizeof cell, "%8.0f", (*values)[t]);
          out_ << cell;
        }
        out_ << '\n';
      }
  }
}

} // namespace report
