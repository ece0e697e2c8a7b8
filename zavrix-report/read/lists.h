// The lists that the command line names: of results files (--files-from)
// and of the nodes that should have results (--expect).
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace report {

// The list at path, for reading; throws std::runtime_error, "PATH: cannot
// open: why", when it cannot be opened.
std::ifstream openList(const std::string &path);

// The paths of a list, one per line (a carriage return before the line feed
// dropped, blank lines skipped), appended to paths.
void readPathList(std::istream &in, std::vector<std::string> &paths);

// The node names of a list, one per line; blank lines and lines starting
// with '#' are skipped.
std::vector<std::string> readNodeList(std::istream &in);

} // namespace report
