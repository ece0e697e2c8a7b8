// The forms of the blocks: the comparison table with its thread-scaling
// summary, the wide table, CSV and JSON.
#pragma once

#include "zavrix-report/forms/writer.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace report {

// The output forms, each chosen by the option --name with its help text; the
// first is the default and has no option: table, wide (table.h), csv and
// json (records.h).
struct Format {
  const char *name;
  const char *help;
  std::unique_ptr<Writer> (*make)(std::ostream &out);
};
const std::vector<Format> &formats();

// The writer of the form with this name, or null.
std::unique_ptr<Writer> makeWriter(const std::string &name, std::ostream &out);

} // namespace report
