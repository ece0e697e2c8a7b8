// A faulty node for the cluster test, preloaded into the programs: in
// zavrixg7 on the node that ZAVRIX_FAULT_NODE names (SLURMD_NODENAME), the
// first creation of worker 1 fails (the driver passes each worker its index),
// that of the first 2-thread test, so that test's check value is 0: found
// by the worker's index, as other code may start threads of its own.
// Everywhere else it only passes calls on.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

bool faultyHere() {
  const char *node = std::getenv("SLURMD_NODENAME");
  const char *faulty = std::getenv("ZAVRIX_FAULT_NODE");
  return node && faulty && std::strcmp(node, faulty) == 0 &&
         std::strcmp(program_invocation_short_name, "zavrixg7") == 0;
}

// Set by whichever thread creates worker 1 first (the driver's main thread).
std::atomic<bool> failed{false};

} // namespace

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                              void *(*start)(void *), void *arg) {
  using Create =
      int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
  static const auto next =
      reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (arg == reinterpret_cast<void *>(1) && faultyHere() &&
      !failed.exchange(true))
    return EAGAIN;
  return next(thread, attr, start, arg);
}
