#include "zavrix-report/forms/outputs.h"

#include "zavrix-report/common/text.h"
#include "zavrix-report/read/inputs.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace report {

void checkWritten(std::ostream &out) {
  if (!out)
    throw std::system_error(errno, std::generic_category(),
                            "cannot write standard output");
}

namespace {

// Writes text to fd whole, then (sync) to its disk, and closes it; returns
// 0, or the errno of what failed.
int writeAndClose(int fd, std::string_view text, bool sync) {
  int error = 0;
  while (!error && !text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n >= 0)
      text.remove_prefix(static_cast<std::size_t>(n));
    else if (errno != EINTR)
      error = errno;
  }
  if (!error && sync && fsync(fd) != 0)
    error = errno;
  if (close(fd) != 0 && !error)
    error = errno;
  return error;
}

// What the umask leaves of 0666, the mode of a file the program creates.
// Sets the umask back at once: the program writes its files from one
// thread.
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Writes text to the file at path; returns empty, or what failed.
// A device, a FIFO and what a symbolic link of the user's own or root's
// leads to (/dev/stdout, a link to the latest reference) are written in
// place; a link of another user is refused: planted where others may
// write, it would have the user write any file it likes. Anything else
// goes to a new file beside path, with the mode of the file there or of a
// new one, renamed over path once on disk whole: what was at path stays as
// it was until then, and the new file is removed when it cannot be
// written. mode, when given, is that of the new file.
std::string replaceWith(const std::string &path, std::string_view text,
                        std::optional<mode_t> mode) {
  struct stat target {
  }, entry{};
  const bool exists = stat(path.c_str(), &target) == 0;
  const bool link = lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
  if (link && entry.st_uid != geteuid() && entry.st_uid != 0)
    return "a symbolic link of another user; refused";
  const auto failed = [](int error) {
    return error ? std::string(std::strerror(error)) : std::string();
  };
  if (link || (exists && !S_ISREG(target.st_mode))) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                        newFileMode());
    return failed(fd < 0 ? errno : writeAndClose(fd, text, false));
  }
  const std::string folder = std::filesystem::path(path).parent_path();
  std::string temporary =
      (folder.empty() ? "." : folder) + "/.zavrix-report-XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0)
    return failed(errno);
  if (!mode)
    mode = exists ? target.st_mode & 07777 : newFileMode();
  int error = fchmod(fd, *mode) != 0 ? errno : 0;
  if (const int written = writeAndClose(fd, text, true); !error)
    error = written;
  if (!error && rename(temporary.c_str(), path.c_str()) != 0)
    error = errno;
  if (error)
    unlink(temporary.c_str());
  return failed(error);
}

// Whether the file at path reads as SVG: an XML document whose first
// kilobyte holds an svg element.
bool isSvg(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string start(1024, '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  start.resize(static_cast<std::size_t>(in.gcount()));
  std::size_t at = start.rfind("\xef\xbb\xbf", 0) == 0 ? 3 : 0; // a BOM
  at = start.find_first_not_of(" \t\r\n", at);
  return at != std::string::npos && start[at] == '<' &&
         start.find("<svg", at) != std::string::npos;
}

} // namespace

void writeFile(const std::string &path, const char *what,
               const std::function<void(std::ostream &)> &write,
               std::optional<mode_t> mode) {
  std::ostringstream text;
  std::string error;
  try {
    write(text);
  } catch (const std::runtime_error &e) { // nothing to write
    error = e.what();
  }
  if (error.empty())
    error = replaceWith(path, text.str(), mode);
  if (!error.empty())
    throw std::runtime_error(printableName(path) + ": cannot write " + what +
                             ": " + error);
}

std::string writeRefusal(const std::string &path, const char *option,
                         bool chart, const Inputs &inputs) {
  struct stat written {};
  if (stat(path.c_str(), &written) != 0 || !S_ISREG(written.st_mode))
    return {}; // a new file, or not a file; the writing says when it fails
  for (const auto *files :
       {&inputs.paths, &inputs.found.files, &inputs.found.screens})
    for (const std::string &file : *files) {
      struct stat input {};
      if ((file == "-" ? fstat(STDIN_FILENO, &input)
                       : stat(file.c_str(), &input)) == 0 &&
          input.st_dev == written.st_dev && input.st_ino == written.st_ino)
        return printableName(path) + ": is the input " +
               (file == "-" ? "on standard input" : printableName(file)) +
               "; " + option + " never writes over an input";
    }
  if (chart && written.st_size > 0 && !isSvg(path))
    return printableName(path) + ": exists and is not an SVG file; " + option +
           " never writes over one";
  return {};
}

} // namespace report
