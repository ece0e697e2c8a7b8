// A node's history as text.
#pragma once

#include "zavrix-report/model/history.h"

#include <iosfwd>

namespace report {

// Per group, a line per job: its date, name, runs, verdict, median ratio
// and its lowest test, then each test's ratio as the programs lay out
// their rates. h is judged (judgeHistory).
void writeHistoryText(std::ostream &out, const History &h);

} // namespace report
