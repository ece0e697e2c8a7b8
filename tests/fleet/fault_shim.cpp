// A faulty node for the cluster test, preloaded into the programs: in
// zavrixg7 on the node that ZAVRIX_FAULT_NODE names (SLURMD_NODENAME), the
// fault that ZAVRIX_FAULT names:
// - "thread" (the default): the first creation of worker 1 fails (the
//   driver passes each worker its index), that of the first 2-thread test,
//   so that test's check value is 0: found by the worker's index, as other
//   code may start threads of its own;
// - "hang": the program sleeps for ever where it would create worker 1;
// - "nowrite": the results file cannot be opened (EACCES), as on a folder
//   that cannot be written.
// Everywhere else it only passes calls on.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether the fault named kind acts in this process.
bool faultyHere(const char *kind) {
  const char *node = std::getenv("SLURMD_NODENAME");
  const char *faulty = std::getenv("ZAVRIX_FAULT_NODE");
  const char *fault = std::getenv("ZAVRIX_FAULT");
  return node && faulty && std::strcmp(node, faulty) == 0 &&
         std::strcmp(fault && *fault ? fault : "thread", kind) == 0 &&
         std::strcmp(program_invocation_short_name, "zavrixg7") == 0;
}

// Set by whichever thread creates worker 1 first (the driver's main thread).
std::atomic<bool> failed{false};

template <typename F> F next(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                              void *(*start)(void *), void *arg) {
  using Create =
      int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
  static const auto create = next<Create>("pthread_create");
  if (arg == reinterpret_cast<void *>(1)) {
    if (faultyHere("hang"))
      for (;;)
        pause();
    if (faultyHere("thread") && !failed.exchange(true))
      return EAGAIN;
  }
  return create(thread, attr, start, arg);
}

extern "C" FILE *fopen(const char *path, const char *mode) {
  using Open = FILE *(*)(const char *, const char *);
  static const auto open = next<Open>("fopen");
  const char *base = std::strrchr(path, '/');
  if (std::strcmp(base ? base + 1 : path, "ZAVRIX.txt") == 0 &&
      faultyHere("nowrite")) {
    errno = EACCES;
    return nullptr;
  }
  return open(path, mode);
}
