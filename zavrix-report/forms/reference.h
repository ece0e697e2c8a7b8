// The reference file as --save-reference writes it (read/reference.h reads
// it), and what it leaves out.
#pragma once

#include "zavrix-report/read/reference.h"

#include <iosfwd>
#include <string>

namespace report {

struct FleetSummary;

void writeReference(std::ostream &out, const Reference &r);

// Names on err, in one line, the nodes that are not ok, whose runs the
// reference saved at path leaves out; nothing when there are none.
void sayLeftOut(const std::string &path, const FleetSummary &s,
                std::ostream &err);

} // namespace report
