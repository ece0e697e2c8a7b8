// Speed of the kernels and of the programs' tests, built once per element
// type (zavrixg7_bench, zavrixdpg7_bench).
//
//   Kernel/<kernel>/<size>     one worker (runTests) in the calling thread,
//                              the real pass count, timed by the steady
//                              clock; the fill is not timed.
//                              GFLOPS and cycles_per_vector.
//   Test/<kernel>/<size>/threads:<n>
//                              the programs' own test (runTest): threads
//                              created, run and joined, timed by the
//                              driver's clock. GFLOPS.
//   Workers/<kernel>/<size>/threads:<n>
//                              the same with every worker timed: last
//                              start, first and last end after start_time,
//                              slowest / fastest worker, core changes.
//   ThreadStart/threads:<n>    runTest with no kernel selected: what creating
//                              and joining n workers costs a test.
//   Pipes/<mix>                the floating-point pipes alone, on registers
//                              as wide as the chosen path's (pipes()):
//                              Ginstructions_per_s, instructions_per_cycle,
//                              and for fma_add triadplus2's ceiling_GFLOPS.
//
// Every kernel result is checked against the exact check value.
// cycles_per_vector uses the core clock measured at start-up (clock_ghz in
// the context): a chain of dependent integer additions, one cycle each on
// current x86-64 and AArch64 cores, timed with the steady clock.
#include "driver/kernels.h"
#include "driver/layout.h"
#include "driver/matrix.h"
#include "driver/paths.h"
#include "platform/cpuidc.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <string>

namespace {

double clockHz = 0; // 0 where the clock cannot be measured

// Additions per second along one dependency chain: the best of 20 runs of
// about 10 ms, so that the core has left its idle clock and a run cut short
// by the scheduler does not count.
double measureClockHz() {
#if defined(__x86_64__) || defined(__aarch64__)
  double best = 0;
  for (int run = 0; run < 20; ++run) {
    uint64_t v = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 30000; ++i)
#if defined(__x86_64__)
      asm volatile(".rept 1000\n\tadd $1, %0\n\t.endr" : "+r"(v));
#else
      asm volatile(".rept 1000\n\tadd %0, %0, #1\n\t.endr" : "+r"(v));
#endif
    const std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    best = std::max(best, 30000 * 1000.0 / took.count());
  }
  return best;
#else
  return 0;
#endif
}

// GFLOPS and (for one worker in the calling thread) cycles_per_vector as
// plain values, from the time of all iterations: a rate counter would print
// them with a unit ("/s", "s") that they do not have.
void setRates(benchmark::State &state, int kernel, int size, double seconds,
              bool kernelOnly = false) {
  if (!(seconds > 0))
    return;
  const double updates = double(defaultWords[size]) *
                         builds::defaultRepeats[size] *
                         static_cast<double>(state.iterations());
  state.counters["GFLOPS"] =
      layout::kernels[kernel].opsPerWord * updates / seconds / 1e9;
  if (clockHz > 0 && kernelOnly)
    state.counters["cycles_per_vector"] =
        seconds * clockHz / (updates / chosenPath.lanes);
}

void checkResult(benchmark::State &state, int kernel, int size) {
  if (checkValue(x_cpu, defaultWords[size]) != exactChecks[kernel * 3 + size])
    state.SkipWithError("the kernel's result is not the exact one");
}

void kernelBench(benchmark::State &state, int kernel, int size) {
  part = kernel;
  xcalcs = {x_cpu, defaultWords[size]};
  runrepeats = builds::defaultRepeats[size];
  double total = 0;
  for (auto _ : state) {
    prepareTest(x_cpu, defaultWords[size], fillValue, 0);
    const auto start = std::chrono::steady_clock::now();
    runTests(nullptr);
    const std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    total += took.count();
  }
  checkResult(state, kernel, size);
  setRates(state, kernel, size, total, true);
}

void testBench(benchmark::State &state, int kernel, int size, int threads) {
  part = kernel;
  double total = 0;
  for (auto _ : state) {
    runTest(threads, size);
    state.SetIterationTime(secs);
    total += secs;
  }
  checkResult(state, kernel, size);
  setRates(state, kernel, size, total);
}

// Per worker of the last test: start and end in seconds after start_time
// (the driver's clock), and the core it started and ended on. Written by
// worker i alone, read by the benchmark after runTest has joined it.
struct WorkerTrace {
  double start, end;
  int startCore, endCore;
};
WorkerTrace traces[layout::maxThreads];

double sinceStart() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return secondsOf(t.tv_sec, t.tv_nsec) - startSecs;
}

void *tracedWorker(void *arg) {
  WorkerTrace &w = traces[reinterpret_cast<intptr_t>(arg)];
  w.start = sinceStart();
  w.startCore = sched_getcpu();
  runTests(arg);
  w.endCore = sched_getcpu();
  w.end = sinceStart();
  return nullptr;
}

// Creates the driver's workers through tracedWorker, which runs runTests
// between two clock readings.
int tracedCreate(pthread_t *t, const pthread_attr_t *attr, void *(*)(void *),
                 void *arg) {
  return pthread_create(t, attr, tracedWorker, arg);
}

// The programs' test with every worker timed: when the last one started,
// when the first and the last ended, how much longer the slowest worker ran
// than the fastest, and how many moved to another core, as means over the
// iterations (microseconds after start_time).
void workersBench(benchmark::State &state, int kernel, int size, int threads) {
  part = kernel;
  createThread = tracedCreate;
  double total = 0, lastStart = 0, firstEnd = 0, lastEnd = 0, ratio = 0;
  int64_t moved = 0;
  for (auto _ : state) {
    runTest(threads, size);
    state.SetIterationTime(secs);
    total += secs;
    double runMin = 1e9, runMax = 0, endMin = 1e9, startMax = 0, endMax = 0;
    for (int i = 0; i < threads; ++i) {
      const WorkerTrace &w = traces[i];
      startMax = std::max(startMax, w.start);
      endMin = std::min(endMin, w.end);
      endMax = std::max(endMax, w.end);
      runMin = std::min(runMin, w.end - w.start);
      runMax = std::max(runMax, w.end - w.start);
      moved += w.startCore != w.endCore;
    }
    lastStart += startMax;
    firstEnd += endMin;
    lastEnd += endMax;
    ratio += runMax / runMin;
  }
  createThread = pthread_create;
  checkResult(state, kernel, size);
  setRates(state, kernel, size, total);
  const double it = static_cast<double>(state.iterations());
  state.counters["last_start_us"] = lastStart / it * 1e6;
  state.counters["first_end_us"] = firstEnd / it * 1e6;
  state.counters["last_end_us"] = lastEnd / it * 1e6;
  state.counters["test_us"] = total / it * 1e6;
  state.counters["slowest_over_fastest"] = ratio / it;
  state.counters["migrations"] = static_cast<double>(moved) / it;
}

void threadStartBench(benchmark::State &state, int threads) {
  part = 2; // no kernel
  for (auto _ : state) {
    runTest(threads, 0);
    state.SetIterationTime(secs);
  }
}

// The floating-point pipes alone, as triadplus2 would use them at best: per
// iteration, 12 fused multiply-adds, each into its own accumulator (12
// independent chains, more than the fma latency times the fma pipes of the
// cores this runs on), and/or 12 additions whose results nothing reads, from
// the same two source registers. triadplus2 needs 22 such instructions per
// vector, half of each kind, so the rate of the two interleaved is its
// ceiling on this core. Registers 0-14 of the given width only; returns
// after n iterations.
#if ZAVRIX_DOUBLE
#define ZAVRIX_X86_TYPE "d" // vaddpd, vfmadd231pd
#define ZAVRIX_NEON_TYPE "2d"
#else
#define ZAVRIX_X86_TYPE "s"
#define ZAVRIX_NEON_TYPE "4s"
#endif
#define ZAVRIX_IRP12 ".irp a,0,1,2,3,4,5,6,7,8,9,10,11\n\t"
#define ZAVRIX_PIPES_X86(R)                                                    \
  asm volatile(                                                                \
      "vmovups %[init], %%" R "12\n\t"                                         \
      "vmovups %[init], %%" R "13\n\t" ZAVRIX_IRP12                            \
      "vxorps %%xmm\\a, %%xmm\\a, %%xmm\\a\n\t"                                \
      ".endr\n"                                                                \
      "1:\n\t" ZAVRIX_IRP12 ".if %c[fma]\n\t"                                  \
      "vfmadd231p" ZAVRIX_X86_TYPE " %%" R "13, %%" R "12, %%" R "\\a\n\t"     \
      ".endif\n\t"                                                             \
      ".if %c[add]\n\t"                                                        \
      "vaddp" ZAVRIX_X86_TYPE " %%" R "13, %%" R "12, %%" R "14\n\t"           \
      ".endif\n\t"                                                             \
      ".endr\n\t"                                                              \
      "dec %[n]\n\t"                                                           \
      "jnz 1b\n\t"                                                             \
      "vzeroupper"                                                             \
      : [n] "+r"(n)                                                            \
      : [init] "m"(init), [fma] "i"(Fma), [add] "i"(Add)                       \
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",        \
        "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "cc")

template <bool Fma, bool Add> void pipes(int64_t n) {
  alignas(64) real init[64 / sizeof(real)];
  std::fill(std::begin(init), std::end(init), real(1e-4));
#if defined(__x86_64__)
  if (chosenPath.lanes * sizeof(real) == 64)
    ZAVRIX_PIPES_X86("zmm");
  else
    ZAVRIX_PIPES_X86("ymm");
#elif defined(__aarch64__)
  asm volatile("ldr q12, %[init]\n\t"
               "ldr q13, %[init]\n\t" ZAVRIX_IRP12 "movi v\\a\\().16b, #0\n\t"
               ".endr\n"
               "1:\n\t" ZAVRIX_IRP12 ".if %c[fma]\n\t"
               "fmla v\\a\\()." ZAVRIX_NEON_TYPE ", v12." ZAVRIX_NEON_TYPE
               ", v13." ZAVRIX_NEON_TYPE "\n\t"
               ".endif\n\t"
               ".if %c[add]\n\t"
               "fadd v14." ZAVRIX_NEON_TYPE ", v12." ZAVRIX_NEON_TYPE
               ", v13." ZAVRIX_NEON_TYPE "\n\t"
               ".endif\n\t"
               ".endr\n\t"
               "subs %[n], %[n], #1\n\t"
               "b.ne 1b"
               : [n] "+r"(n)
               : [init] "m"(init), [fma] "i"(Fma), [add] "i"(Add)
               : "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9",
                 "v10", "v11", "v12", "v13", "v14", "cc");
#endif
}
#undef ZAVRIX_PIPES_X86
#undef ZAVRIX_IRP12
#undef ZAVRIX_NEON_TYPE
#undef ZAVRIX_X86_TYPE

// Where the build has fused vector instructions of the chosen path's width.
#if (defined(__x86_64__) && defined(__FMA__)) || defined(__aarch64__)
constexpr bool pipesBuilt = true;
#else
constexpr bool pipesBuilt = false;
#endif

template <bool Fma, bool Add> void pipesBench(benchmark::State &state) {
  constexpr int64_t iterations = 1 << 20;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pipes<Fma, Add>(iterations);
    const std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    total += took.count();
  }
  const double perSecond = double(iterations) * (12 * Fma + 12 * Add) *
                           static_cast<double>(state.iterations()) / total;
  state.counters["Ginstructions_per_s"] = perSecond / 1e9;
  if (clockHz > 0)
    state.counters["instructions_per_cycle"] = perSecond / clockHz;
  if (Fma && Add) // triadplus2: 22 instructions and 32 operations per lane
    state.counters["ceiling_GFLOPS"] =
        perSecond / 22 * chosenPath.lanes * 32 / 1e9;
}

} // namespace

int main(int argc, char **argv) {
  assignTables();
  clockHz = measureClockHz();
  benchmark::AddCustomContext("element_type",
                              sizeof(real) == 4 ? "binary32" : "binary64");
  benchmark::AddCustomContext("kernel_path", chosenPath.name);
  benchmark::AddCustomContext("lanes", std::to_string(chosenPath.lanes));
  benchmark::AddCustomContext("clock_ghz", std::to_string(clockHz / 1e9));
  for (int kernel = 0; kernel < 2; ++kernel)
    for (int size = 0; size < 3; ++size) {
      const std::string name = std::string(layout::kernels[kernel].name) + "/" +
                               layout::sizeNames[size] + "KB";
      benchmark::RegisterBenchmark(("Kernel/" + name).c_str(), kernelBench,
                                   kernel, size)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime();
      for (int threads = 1; threads <= layout::maxThreads; threads *= 2)
        benchmark::RegisterBenchmark(
            ("Test/" + name + "/threads:" + std::to_string(threads)).c_str(),
            testBench, kernel, size, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
      for (int threads = 2; threads <= layout::maxThreads; threads *= 2)
        benchmark::RegisterBenchmark(
            ("Workers/" + name + "/threads:" + std::to_string(threads)).c_str(),
            workersBench, kernel, size, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
  for (int threads = 1; threads <= layout::maxThreads; threads *= 2)
    benchmark::RegisterBenchmark(
        ("ThreadStart/threads:" + std::to_string(threads)).c_str(),
        threadStartBench, threads)
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime();
  if (pipesBuilt) {
    benchmark::RegisterBenchmark("Pipes/fma", pipesBench<true, false>)
        ->UseManualTime();
    benchmark::RegisterBenchmark("Pipes/add", pipesBench<false, true>)
        ->UseManualTime();
    benchmark::RegisterBenchmark("Pipes/fma_add", pipesBench<true, true>)
        ->UseManualTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
