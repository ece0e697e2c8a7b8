/*
 * Turns path arguments into the files to read: readPathList appends the paths listed in a stream,
 * and expandPaths replaces each folder among its paths by the ZAVRIX.txt files found under it.
 */
#include "zavrix-report/inputs.h"

#include <algorithm>
#include <filesystem>
#include <istream>
#include <ostream>
#include <system_error>

namespace report {

namespace fs = std::filesystem;

bool expandPaths(const std::vector<std::string> &paths,
                 std::vector<std::string> &files, std::ostream &messages) {
  bool allSearched = true;
  for (const std::string &path : paths) {
    std::error_code ec;
    if (path == "-" || !fs::is_directory(path, ec)) {
      files.push_back(path); // opening it tells what is wrong with it
      continue;
    }
    std::vector<std::string> found;
    fs::recursive_directory_iterator it(path, ec), end;
    // increment(ec) reports an error instead of throwing; that ends this folder's search, but the
    // files already found are kept.
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code typeError;
      if (it->path().filename() == "ZAVRIX.txt" && !it->is_directory(typeError))
        found.push_back(it->path().string());
    }
    if (ec) {
      messages << path << ": cannot search: " << ec.message() << '\n';
      allSearched = false;
    } else if (found.empty()) {
      messages << path << ": no ZAVRIX.txt in this folder\n";
      allSearched = false;
    }
    // Directory order is unspecified, so each folder's files are sorted, while the folders keep
    // the order given.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return allSearched;
}

void readPathList(std::istream &in, std::vector<std::string> &paths) {
  for (std::string line; std::getline(in, line);) {
    // Lines ending in CRLF lose the '\r' first, so a blank one is skipped too.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.empty())
      paths.push_back(line);
  }
}

} // namespace report
