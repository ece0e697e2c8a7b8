/*
 * Opens the lists that the command line names and reads them line by line, keeping their order and
 * any duplicates.
 */
#include "zavrix-report/read/lists.h"

#include "zavrix-report/common/text.h"

#include <cerrno>
#include <cstring>
#include <istream>
#include <stdexcept>

namespace report {

std::ifstream openList(const std::string &path) {
  std::ifstream list(path);
  if (!list)
    throw std::runtime_error(printableName(path) +
                             ": cannot open: " + std::strerror(errno));
  return list;
}

void readPathList(std::istream &in, std::vector<std::string> &paths) {
  for (std::string line; std::getline(in, line);) {
    // Blanks stay, since a path may hold them, and a '#' is part of the path here.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.empty())
      paths.push_back(line);
  }
}

std::vector<std::string> readNodeList(std::istream &in) {
  std::vector<std::string> nodes;
  for (std::string line; std::getline(in, line);) {
    // For "  n1 \r", first is 2 and last is 3, giving "n1"; an indented '#' line is skipped too.
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#')
      continue;
    const auto last = line.find_last_not_of(" \t\r");
    nodes.push_back(line.substr(first, last - first + 1));
  }
  return nodes;
}

} // namespace report
