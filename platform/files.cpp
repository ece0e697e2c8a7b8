#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool openStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // open returns the lowest free descriptor: this one.
    const int opened = open("/dev/null", O_RDWR);
    if (opened != fd) {
      if (opened >= 0)
        close(opened);
      return false;
    }
  }
  return true;
}

std::FILE *openResults(const char *path, bool &nobodyReads) {
  nobodyReads = false;
  struct stat status {};
  if (stat(path, &status) != 0 || !S_ISFIFO(status.st_mode))
    return std::fopen(path, "a+");
  // Without a reader a non-blocking open for writing fails with ENXIO.
  const int fd = open(path, O_WRONLY | O_NONBLOCK);
  if (fd < 0) {
    nobodyReads = errno == ENXIO;
    return nullptr;
  }
  // Then writes wait for a slow reader, as on any pipe.
  const int flags = fcntl(fd, F_GETFL);
  std::FILE *file = nullptr;
  if (flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
    file = fdopen(fd, "a");
  if (!file) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

namespace {

// The whole file, for writing.
struct flock wholeFile() {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return whole;
}

// Locks the whole file for writing; waits when wait is set. Retries a wait
// that a signal interrupted.
int lockWhole(int fd, bool wait) {
  struct flock whole = wholeFile();
  int result;
  do
    result = fcntl(fd, wait ? F_SETLKW : F_SETLK, &whole);
  while (result == -1 && wait && errno == EINTR);
  return result;
}

// Says that another process holds the lock, naming it where F_GETLK does:
// not when it let go in the meantime, nor for a holder the system cannot
// name here (another NFS client, another PID namespace).
void sayWaiting(int fd, const char *name, std::FILE *errors) {
  struct flock holder = wholeFile();
  if (fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK &&
      holder.l_pid > 0)
    std::fprintf(errors, "%s is in use by another run (process %ld); waiting\n",
                 name, static_cast<long>(holder.l_pid));
  else
    std::fprintf(errors, "%s is in use by another run; waiting\n", name);
  std::fflush(errors);
}

} // namespace

LockResult lockExclusive(std::FILE *file, const char *name, std::FILE *errors) {
  const int fd = fileno(file);
  struct stat status {};
  if (fstat(fd, &status) == 0 && !S_ISREG(status.st_mode))
    return LockResult::notRegular;
  if (lockWhole(fd, false) == 0)
    return LockResult::locked;
  if (errno == EACCES || errno == EAGAIN) {
    sayWaiting(fd, name, errors);
    if (lockWhole(fd, true) == 0)
      return LockResult::waited;
  }
  std::fprintf(errors, "%s cannot be locked (%s); running on\n", name,
               std::strerror(errno));
  return LockResult::unsupported;
}
