/*
 * Takes the inputs through all writers in one call of readAll, whose callbacks hand each block and
 * screen to every writer in list order.
 */
#include "zavrix-report/forms/reading.h"

#include "zavrix-report/forms/outputs.h"

#include <ostream>

namespace report {

Reading readThrough(const Writers &writers, const Inputs &inputs,
                    std::istream &in, const ProblemHandler &onProblem,
                    std::ostream &out, std::ostream &messages) {
  for (const auto &w : writers)
    w->start();
  checkWritten(out);
  const Reading reading = readAll(
      inputs, in,
      [&](const Block &b) {
        for (const auto &w : writers)
          w->block(b);
        checkWritten(out);
      },
      onProblem, messages,
      [&](const Screen &s) {
        for (const auto &w : writers)
          w->screen(s);
      });
  for (const auto &w : writers) {
    w->end();
    // Flushed before the check: text still in the buffer could otherwise fail to be written
    // unnoticed.
    out.flush();
    checkWritten(out);
  }
  return reading;
}

} // namespace report
