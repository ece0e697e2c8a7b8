#include "zavrix-report/read/folders.h"

#include "zavrix-report/common/text.h"
#include "zavrix-report/read/screen.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
#include <system_error>

namespace report {

namespace fs = std::filesystem;

namespace {

// Searches the folder dir and every folder under it, one at a time, for
// files named ZAVRIX.txt and zavrix-screen.jsonl; says on messages what
// could not be searched. Returns false then.
bool search(const fs::path &dir, Found &found, std::ostream &messages) {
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
      const fs::file_type type = it->status(typeError).type();
      if (it->path().filename() == screenFileName &&
          type == fs::file_type::regular)
        found.screens.push_back(it->path().string());
      if (it->path().filename() != "ZAVRIX.txt")
        continue;
      // A link that leads nowhere is taken: opening it tells what is wrong.
      if (type == fs::file_type::regular || type == fs::file_type::not_found)
        found.files.push_back(it->path().string());
      else if (type != fs::file_type::directory)
        found.notRegular.push_back(it->path().string());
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

bool expandPaths(const std::vector<std::string> &paths, Found &found,
                 std::ostream &messages) {
  bool allSearched = true;
  for (const std::string &path : paths) {
    std::error_code ec;
    if (path == "-" || !fs::is_directory(path, ec)) {
      // A results file (opening it tells what is wrong with it), with the
      // screens beside it, or the screens' file itself.
      if (path != "-" && fs::path(path).filename() == screenFileName) {
        found.screens.push_back(path);
        continue;
      }
      found.files.push_back(path);
      if (const fs::path beside =
              fs::path(path).replace_filename(screenFileName);
          path != "-" && fs::is_regular_file(beside, ec))
        found.screens.push_back(beside.string());
      continue;
    }
    Found in;
    if (!search(path, in, messages)) {
      allSearched = false;
    } else if (in.files.empty() && in.notRegular.empty() &&
               in.screens.empty()) {
      messages << printableName(path) << ": no ZAVRIX.txt in this folder\n";
      allSearched = false;
    }
    for (auto *list : {&in.files, &in.screens})
      std::sort(list->begin(), list->end());
    found.files.insert(found.files.end(), in.files.begin(), in.files.end());
    found.notRegular.insert(found.notRegular.end(), in.notRegular.begin(),
                            in.notRegular.end());
    found.screens.insert(found.screens.end(), in.screens.begin(),
                         in.screens.end());
  }
  // A screens' file once, however many paths lead to it.
  std::set<std::string> seen;
  found.screens.erase(
      std::remove_if(
          found.screens.begin(), found.screens.end(),
          [&seen](const std::string &p) {
            return !seen.insert(fs::path(p).lexically_normal()).second;
          }),
      found.screens.end());
  return allSearched;
}

} // namespace report
