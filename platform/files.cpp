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

// Locks the whole file for writing; waits when wait is set. Retries a wait
// that a signal interrupted.
static int lockWhole(int fd, bool wait) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  int result;
  do
    result = fcntl(fd, wait ? F_SETLKW : F_SETLK, &whole);
  while (result == -1 && wait && errno == EINTR);
  return result;
}

LockResult lockExclusive(std::FILE *file, const char *name, std::FILE *errors) {
  const int fd = fileno(file);
  struct stat status {};
  if (fstat(fd, &status) == 0 && !S_ISREG(status.st_mode))
    return LockResult::notRegular;
  if (lockWhole(fd, false) == 0)
    return LockResult::locked;
  if (errno == EACCES || errno == EAGAIN) {
    std::fprintf(errors, "%s is in use by another run; waiting\n", name);
    std::fflush(errors);
    if (lockWhole(fd, true) == 0)
      return LockResult::waited;
  }
  std::fprintf(errors, "%s cannot be locked (%s); running on\n", name,
               std::strerror(errno));
  return LockResult::unsupported;
}
