// The reference tool: computes with GNU MPFR (exact.h) the bits of every
// element of the screen's inputs (screen/reference.h) after each
// checkpoint's passes of both kernels, and writes them in the layout of
// screen/reference/table.h. The build runs it on the build machine and links
// its files into the screen. It refuses to write a table whose inputs lead
// any operation out of the normal range.
//
// usage: zavrix_reference_tool SINGLE-FILE DOUBLE-FILE
//   the binary32 entries go to SINGLE-FILE, the binary64 to DOUBLE-FILE.
//   Exits with 0 when both are written, 1 when not, 2 on a usage error.
#include "driver/layout.h"
#include "screen/reference.h"
#include "screen/reference/table.h"
#include "screen/reference/tool/exact.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mpfr.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The most threads the tool computes with: enough that it ends in about a
// second of wall time, few enough to leave a parallel build its cores.
constexpr unsigned maxThreads = 4;

// One precision's entries in file order, filled by the jobs of that
// precision, each writing the entries of its kernel and seed alone, and
// written to its file once every job is done.
template <class T> using Entries = std::vector<reference::Bits<T>>;

// The entries of kernel and seed in table: whether every operation behind
// them stayed in the normal range.
template <class T>
bool compute(int32_t kernel, int32_t seed, Entries<T> &table) {
  T k[22];
  reference::coefficients(seed, k);
  std::vector<T> x(reference::words<T>);
  reference::startValues(seed, x.data());
  return exact::run(kernel, k, x.data(), reference::words<T>,
                    reference::checkpoints, reference::checkpointCount,
                    table.data() + reference::tableOffset<T>(kernel, seed, 0));
}

// Writes table to path, each value little-endian; false, with the reason on
// stderr and no file left, when it cannot.
template <class T> bool write(const char *path, const Entries<T> &table) {
  std::vector<unsigned char> bytes;
  bytes.reserve(table.size() * sizeof(T));
  for (const reference::Bits<T> v : table)
    for (unsigned b = 0; b < sizeof(T); ++b)
      bytes.push_back(static_cast<unsigned char>(v >> (8 * b)));
  FILE *out = std::fopen(path, "wb");
  if (!out) {
    std::perror(path);
    return false;
  }
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "zavrix_reference_tool: %s not written\n", path);
    std::remove(path);
    return false;
  }
  return true;
}

// A job is the entries of one precision, kernel and seed; triadplus2's come
// first, as they take 11 times as long as triad's.
constexpr int32_t perKernel = 2 * reference::seeds;
constexpr int32_t jobs = layout::kernelCount * perKernel;
int32_t kernelOf(int32_t job) {
  return layout::kernelCount - 1 - job / perKernel;
}
int32_t seedOf(int32_t job) { return job % perKernel / 2; }
bool isSingle(int32_t job) { return job % 2 == 0; }

// Runs every job, on up to maxThreads threads: whether all of them stayed
// in the normal range. Names each job that did not on stderr.
bool computeAll(Entries<float> &singles, Entries<double> &doubles) {
  // Each job's verdict, written by the thread that ran it, read after all
  // are joined; the next job to take, taken by every thread.
  std::vector<char> inRange(jobs);
  std::atomic<int32_t> next{0};
  const auto work = [&] {
    for (int32_t job; (job = next++) < jobs;)
      inRange[job] = isSingle(job)
                         ? compute<float>(kernelOf(job), seedOf(job), singles)
                         : compute<double>(kernelOf(job), seedOf(job), doubles);
  };
  // MPFR's exponent range is per thread only where it was built so.
  const unsigned threads =
      mpfr_buildopt_tls_p()
          ? std::clamp(std::thread::hardware_concurrency(), 1U, maxThreads)
          : 1;
  std::vector<std::thread> helpers;
  try {
    for (unsigned t = 1; t < threads; ++t)
      helpers.emplace_back(work);
  } catch (const std::system_error &) {
    // The threads made so far and this one do the work.
  }
  work();
  for (std::thread &helper : helpers)
    helper.join();

  bool all = true;
  for (int32_t job = 0; job < jobs; ++job)
    if (!inRange[job]) {
      std::fprintf(stderr,
                   "zavrix_reference_tool: %s %s seed %d: an operation's "
                   "result is subnormal, infinite or NaN; the drawing of "
                   "screen/reference.h must keep every value normal\n",
                   isSingle(job) ? "binary32" : "binary64",
                   layout::kernels[kernelOf(job)].name, seedOf(job));
      all = false;
    }
  return all;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fputs("usage: zavrix_reference_tool SINGLE-FILE DOUBLE-FILE\n",
               stderr);
    return 2;
  }
  Entries<float> singles(reference::tableWords<float>);
  Entries<double> doubles(reference::tableWords<double>);
  const bool written = computeAll(singles, doubles) &&
                       write<float>(argv[1], singles) &&
                       write<double>(argv[2], doubles);
  return written ? 0 : 1;
}
