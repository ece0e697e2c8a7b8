// The inputs of a run read through a list of writers.
#pragma once

#include "zavrix-report/forms/writer.h"
#include "zavrix-report/read/inputs.h"

#include <iosfwd>

namespace report {

// Reads the files of inputs (readAll) through the writers: each block and
// screen to every writer between their start and their end. Stops as
// checkWritten does when out, where the writers write, cannot be written.
Reading readThrough(const Writers &writers, const Inputs &inputs,
                    std::istream &in, const ProblemHandler &onProblem,
                    std::ostream &out, std::ostream &messages);

} // namespace report
