#include "zavrix-report/read/folders.h"

#include "zavrix-report/common/text.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <system_error>

namespace report {

namespace fs = std::filesystem;

namespace {

// Searches the folder dir and every folder under it, one at a time, for
// files named ZAVRIX.txt; says on messages what could not be searched.
// Returns false then.
bool search(const fs::path &dir, std::vector<std::string> &found,
            std::vector<std::string> &notRegular, std::ostream &messages) {
  bool whole = true;
  std::vector<fs::path> folders{dir}; // still to be searched
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code typeError;
      if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
        folders.push_back(it->path());
        continue;
      }
      if (it->path().filename() != "ZAVRIX.txt")
        continue;
      // A link that leads nowhere is taken: opening it tells what is wrong.
      const fs::file_type type = it->status(typeError).type();
      if (type == fs::file_type::regular || type == fs::file_type::not_found)
        found.push_back(it->path().string());
      else if (type != fs::file_type::directory)
        notRegular.push_back(it->path().string());
    }
    if (ec) {
      messages << printableName(folder.string())
               << ": cannot search: " << ec.message() << '\n';
      whole = false;
    }
  }
  return whole;
}

} // namespace

bool expandPaths(const std::vector<std::string> &paths,
                 std::vector<std::string> &files,
                 std::vector<std::string> &notRegular, std::ostream &messages) {
  bool allSearched = true;
  for (const std::string &path : paths) {
    std::error_code ec;
    if (path == "-" || !fs::is_directory(path, ec)) {
      files.push_back(path); // opening it tells what is wrong with it
      continue;
    }
    std::vector<std::string> found;
    const std::size_t regularBefore = notRegular.size();
    if (!search(path, found, notRegular, messages)) {
      allSearched = false;
    } else if (found.empty() && notRegular.size() == regularBefore) {
      messages << printableName(path) << ": no ZAVRIX.txt in this folder\n";
      allSearched = false;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return allSearched;
}

} // namespace report
