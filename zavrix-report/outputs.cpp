/*
 * Turns failed writes into exceptions, and keeps the chart's blocks up to a cap until end writes
 * them in one go.
 */
#include "zavrix-report/outputs.h"

#include "zavrix-report/chart.h"
#include "zavrix-report/text.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace report {

void checkWritten(std::ostream &out) {
  if (!out)
    throw std::system_error(errno, std::generic_category(),
                            "cannot write standard output");
}

void writeFile(const std::string &path, const char *what,
               const std::function<void(std::ostream &)> &write) {
  // Cleared so that the message cannot give the reason of an earlier failure.
  errno = 0;
  std::ofstream file(path);
  write(file);
  // Closing flushes the buffer, so a failure on the last bytes shows in the test below.
  file.close();
  if (!file)
    throw std::runtime_error(
        printableName(path) + ": cannot write " + what +
        (errno ? std::string(": ") + std::strerror(errno) : ""));
}

void ChartWriter::block(const Block &b) {
  // blocks_ counts past the cap, which is how end knows that some were left out.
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
