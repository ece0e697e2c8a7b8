// The results files that the command line names: files as they are, and
// folders searched for ZAVRIX.txt.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace report {

// Appends to files each path of paths, a folder replaced by every regular
// file named ZAVRIX.txt under it (at any depth, symbolic links to folders
// not followed), in the order of their paths. A ZAVRIX.txt found that is
// not a regular file (a FIFO would hold the reader for ever) is appended to
// notRegular instead. A folder that cannot be searched, wholly or in part,
// is skipped and the rest searched. Says on messages which folder could not
// be searched or holds no such file; returns false then.
bool expandPaths(const std::vector<std::string> &paths,
                 std::vector<std::string> &files,
                 std::vector<std::string> &notRegular, std::ostream &messages);

} // namespace report
