// A faulty node for the cluster test, preloaded into the programs: in
// zavrixg7 on the node that ZAVRIX_FAULT_NODE names (SLURMD_NODENAME), the
// seventh thread creation fails, the first of the first 2-thread test, so
// that test's check value is 0. Everywhere else it only passes calls on.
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

// Written and read by whichever thread creates threads (the driver's main
// thread), counted atomically all the same.
std::atomic<int> calls{0};

} // namespace

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                              void *(*start)(void *), void *arg) {
  using Create =
      int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
  static const auto next =
      reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (++calls == 7 && faultyHere())
    return EAGAIN;
  return next(thread, attr, start, arg);
}
