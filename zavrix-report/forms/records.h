// The blocks as records, CSV or JSON, each with the same fields.
#pragma once

#include "zavrix-report/forms/writer.h"

#include <iosfwd>
#include <memory>

namespace report {

// A heading record, then one record per block (RFC 4180 quoting; an absent
// value is an empty field).
std::unique_ptr<Writer> makeCsv(std::ostream &out);

// {"format": "zavrix-report", "version": 1, ..., "blocks": [...]}, the
// schema the README describes.
inline constexpr int jsonVersion = 1;
std::unique_ptr<Writer> makeJson(std::ostream &out);

} // namespace report
