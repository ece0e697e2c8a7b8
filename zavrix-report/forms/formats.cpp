// The forms of the blocks, each chosen by its option.
#include "zavrix-report/forms/formats.h"

#include "zavrix-report/forms/records.h"
#include "zavrix-report/forms/table.h"

namespace report {

const std::vector<Format> &formats() {
  static const std::vector<Format> all = {
      {"table", nullptr, makeTable}, // the default: no option
      {"wide",
       "The table as one line per block with the 1- and 8-thread rates, "
       "about 200 columns wide",
       makeWideTable},
      {"csv", "One CSV record per block", makeCsv},
      {"json", "One JSON record per block", makeJson},
  };
  return all;
}

std::unique_ptr<Writer> makeWriter(const std::string &name, std::ostream &out) {
  for (const Format &f : formats())
    if (name == f.name)
      return f.make(out);
  return nullptr;
}

} // namespace report
