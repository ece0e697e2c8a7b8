// A faulty node for the cluster test, preloaded into the programs: in
// zavrixg7 on the nodes that ZAVRIX_FAULT_NODE names (SLURMD_NODENAME; a
// list separated by ':', as srun's --export takes commas), the fault that
// ZAVRIX_FAULT names:
// - "thread" (the default): the first creation of worker 1 fails (the
//   driver passes each worker its index), that of the first 2-thread test,
//   so that test's check value is 0: found by the worker's index, as other
//   code may start threads of its own;
// - "hang": the program sleeps for ever where it would create worker 1;
// - "nowrite": the results file cannot be opened (EACCES), as on a folder
//   that cannot be written;
// - "slow": CLOCK_REALTIME, by which the programs time their tests, runs 4
//   times as fast from its first reading on, so every rate is a quarter;
//   ZAVRIX_FAULT_FACTOR, a whole number from 2, says how many times instead
//   (a rate far below what any load makes of a healthy node's);
// - "crash": zavrixdpg7 too, both die of SIGILL as they start, before they
//   open their results files, as on a processor without an instruction of
//   the build;
// - "slowfirst": as "slow" in the node's first run only, where its
//   ZAVRIX.txt is still empty (or not there) at that first reading.
// Everywhere else it only passes calls on.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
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
  if (!node || !faulty)
    return false;
  const std::size_t length = std::strlen(node);
  bool named = false;
  for (const char *at = faulty; !named && at; at = std::strchr(at, ':')) {
    at += *at == ':';
    named = std::strncmp(at, node, length) == 0 &&
            (at[length] == ':' || at[length] == '\0');
  }
  const bool program =
      std::strcmp(program_invocation_short_name, "zavrixg7") == 0 ||
      (std::strcmp(kind, "crash") == 0 &&
       std::strcmp(program_invocation_short_name, "zavrixdpg7") == 0);
  return named && std::strcmp(fault && *fault ? fault : "thread", kind) == 0 &&
         program;
}

__attribute__((constructor)) void crashAtStart() {
  if (faultyHere("crash"))
    raise(SIGILL);
}

// Set by whichever thread creates worker 1 first (the driver's main thread).
std::atomic<bool> failed{false};

template <typename F> F next(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Whether the slow fault acts in this process: read at the first reading.
bool slowHere() {
  struct stat results;
  static const bool slow =
      faultyHere("slow") ||
      (faultyHere("slowfirst") &&
       (stat("ZAVRIX.txt", &results) != 0 || results.st_size == 0));
  return slow;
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

extern "C" int clock_gettime(clockid_t clock, struct timespec *tp) {
  using Get = int (*)(clockid_t, struct timespec *);
  static const auto get = next<Get>("clock_gettime");
  const int result = get(clock, tp);
  if (result != 0 || clock != CLOCK_REALTIME || !slowHere())
    return result;
  // The first reading, in nanoseconds; 0 until then. Any thread may be
  // first: the programs read the clock from their main thread.
  static const long long factor = [] {
    const char *text = std::getenv("ZAVRIX_FAULT_FACTOR");
    const long long n = text ? std::atoll(text) : 0;
    return n >= 2 ? n : 4;
  }();
  static std::atomic<long long> first{0};
  const long long now = tp->tv_sec * 1000000000LL + tp->tv_nsec;
  // 0 when this is the first reading, else the first one.
  long long start = 0;
  if (first.compare_exchange_strong(start, now))
    start = now;
  const long long scaled = start + (now - start) * factor;
  tp->tv_sec = static_cast<time_t>(scaled / 1000000000LL);
  tp->tv_nsec = static_cast<long>(scaled % 1000000000LL);
  return result;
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
