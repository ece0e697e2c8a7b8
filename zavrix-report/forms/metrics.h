// The fleet summary as metrics for node_exporter's textfile collector.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>

#include <sys/types.h>

namespace report {

struct FleetSummary;

// What a check measured around its programs, for the metrics: taken from
// the script that ran them, as a block's dates hold whole seconds of local
// time and a program that crashed or hung wrote no end, or no block.
struct CheckTimes {
  std::optional<long long> started;      // seconds since the epoch
  std::map<std::string, double> seconds; // program: how long its run took
};

// The metrics of one node's check for node_exporter's textfile collector,
// in Prometheus' text format, numbers with '.' decimals whatever the
// locale: per program (each build's, each other one with blocks, each in
// times) zavrix_verdict{program,status} for every verdict name and
// "missing" (no block), zavrix_rate_flops{program,kernel,threads,bytes}
// per test with a rate, zavrix_reference_ratio{program} where judged
// against a reference, zavrix_run_timestamp_seconds{program} and
// zavrix_run_duration_seconds{program} from times. Throws
// std::runtime_error, having written nothing, when a program has runs in
// more than one group: the blocks of several nodes or processors.
void writeFleetMetrics(std::ostream &out, const FleetSummary &s,
                       const CheckTimes &times);
// node_exporter reads them as its own user.
inline constexpr mode_t metricsMode = 0644;

} // namespace report
