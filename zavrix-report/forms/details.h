// What is said of a node in one of its groups: the words that the fleet's
// text, the nodes' messages and JUnit XML share, each from the group's
// fields.
#pragma once

#include <string>
#include <vector>

namespace report {

struct NodeGroup;
struct NodeScreen;
struct FleetSummary;

// How the details of a group are said: in the text, beside the ratio and
// with how the group was judged; in a node's message, with the ratio of a
// slow group but not how it was judged; in JUnit XML, with that ratio, the
// threshold it is below and how the group was judged ("errors in 2T 2op
// 12.8KB; slow (ratio 0.50, below 0.85)", "the 8-thread tests at 0.01,
// below 0.51" where the node is slow).
enum class Said { text, message, junit };

// What is said of a node in group g, by said, parted by "; "; empty when
// nothing. The word "slow" is left to a status that says it (ofSlow, in a
// message or JUnit XML); slowRatio is the threshold, for JUnit XML.
std::string groupDetails(const NodeGroup &g, Said said, bool ofSlow = false,
                         double slowRatio = 0);

// What is said of a node's screen, on one line: for a faulty node each
// failing CPU ("cpu 17 (core 8, package 0): binary64 triadplus2 AVX-512
// lane 5, mantissa bit 12, fails 7 of 10"), for a slow one each slow CPU
// ("cpu 4 (core 4, package 0): 0.71 of the median of the node's other
// CPUs") and the node against the fleet ("every CPU at 0.62 of the fleet's
// median"), for an incomplete one each CPU not screened; parted by "; ".
// Empty for an ok screen.
std::string screenDetails(const NodeScreen &s);

// What the summary says once where a screen names a vCPU (namesVcpu).
inline constexpr char vcpuNote[] =
    "Under a hypervisor a virtual CPU may move between physical cores: a "
    "vCPU named here is a lead, not a proof.";

// Whether a node of s has a screen that names a vCPU.
bool namesVcpus(const FleetSummary &s);

// what after text, the two parted by "; ".
void appendDetail(std::string &text, const std::string &what);

// A ratio with two decimals, "-" for none (0).
std::string ratioText(double ratio);

// "the 8-thread tests could not start", "the 4- and 8-thread tests ...",
// "the test 4T 2op 12800KB ...": tests (not empty, in order) named by their
// rows where a whole row did not run.
std::string notRunText(const std::vector<int> &tests);

} // namespace report
