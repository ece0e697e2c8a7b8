// The results files that the command line names: files as they are, and
// folders searched for ZAVRIX.txt.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace report {

// The files that paths name.
struct Found {
  // Results files, and those named ZAVRIX.txt found that are not regular
  // files (a FIFO would hold the reader for ever), which are not read.
  std::vector<std::string> files, notRegular;
  // The screens' files (screen.h), each once: found in a folder, named, or
  // beside a results file named.
  std::vector<std::string> screens;
};

// Appends to found each path of paths, a folder replaced by every regular
// file named ZAVRIX.txt or zavrix-screen.jsonl under it (at any depth,
// symbolic links to folders not followed), in the order of their paths;
// a path named zavrix-screen.jsonl is a screens' file, and so is the one
// beside another file named, where there is one. A folder that cannot be
// searched, wholly or in part, is skipped and the rest searched. Says on
// messages which folder could not be searched or holds neither file;
// returns false then.
bool expandPaths(const std::vector<std::string> &paths, Found &found,
                 std::ostream &messages);

} // namespace report
