// Each node's message, and the messages of the fleet for scripts.
#include "zavrix-report/forms/messages.h"

#include "zavrix-report/common/text.h"
#include "zavrix-report/forms/details.h"
#include "zavrix-report/model/fleet_summary.h"

#include <ostream>

namespace report {

std::string nodeMessage(const NodeSummary &n) {
  std::string text = n.screen ? screenDetails(*n.screen) : std::string();
  // A group with empty details is skipped whole, so its program's name never stands before a colon
  // with nothing after it.
  for (const NodeGroup &g : n.groups)
    if (const std::string d =
            groupDetails(g, Said::message, n.status == NodeStatus::slow);
        !d.empty())
      appendDetail(text, g.group.first + ": " + d);
  if (!n.reason.empty())
    appendDetail(text, n.reason);
  // Without screen details, group details or a reason, text is still empty and the status stands
  // alone, with no colon after it.
  return nodeStatusName(n.status) + (text.empty() ? "" : ": " + text);
}

void writeFleetMessages(std::ostream &out, const FleetSummary &s) {
  // No heading is written, so a summary without nodes gives no output.
  for (const NodeSummary &n : s.nodes)
    out << printableName(n.node) << '\t' << nodeStatusName(n.status) << '\t'
        << nodeMessage(n) << '\n';
}

} // namespace report
