// The screens of a fleet judged: each node's latest of the job, its CPUs'
// rates against the fleet's of its processor.
#pragma once

#include "zavrix-report/model/fleet_summary.h"

#include <map>
#include <string>

namespace report {

struct Fleet;

// What the screen says of its node: faulty where a CPU failed (failed where
// every CPU failed alike, the build or the reference suspect), slow where
// one was slow or every one is against the fleet, incomplete where one
// was not screened (left out of its affinity mask too) or the screen was
// interrupted, else ok.
NodeStatus screenStatus(const NodeScreen &s);

// Whether the screen names a CPU under a hypervisor: a vCPU, which may
// move between physical cores.
bool namesVcpu(const NodeScreen &s);

// The latest screen of each node in job's runs (as summarize picks the
// blocks) and in none, by node; each CPU's rates against the median over
// the nodes of its processor of each node's median CPU rate per path,
// precision and kernel, where minGroupNodes nodes or more have one.
std::map<std::string, NodeScreen>
judgedScreens(const Fleet &fleet, const std::string &job, double slowRatio);

} // namespace report
