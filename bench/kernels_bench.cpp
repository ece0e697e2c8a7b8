// Speed of the kernels and of the programs' tests, built once per element
// type (zavrixg7_bench, zavrixdpg7_bench).
//
//   Kernel/<kernel>/<size>     one worker (runTests) in the calling thread,
//                              the real pass count; the fill is not timed.
//                              GFLOPS and cycles_per_vector.
//   Test/<kernel>/<size>/threads:<n>
//                              the programs' own test (runTest): threads
//                              created, run and joined, timed by the
//                              driver's clock. GFLOPS.
//   ThreadStart/threads:<n>    runTest with no kernel selected: what creating
//                              and joining n workers costs a test.
//
// Every kernel result is checked against the exact check value.
// cycles_per_vector uses the core clock measured at start-up (clock_ghz in
// the context): a chain of dependent integer additions, one cycle each on
// current x86-64 and AArch64 cores, timed with the steady clock.
#include "driver/kernels.h"
#include "driver/matrix.h"
#include "driver/vec.h"
#include "platform/cpuidc.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

const char *const kernelNames[2] = {"triad", "triadplus2"};
const char *const sizeNames[3] = {"12.8KB", "128KB", "12800KB"};
const int32_t opsPerWord[2] = {2, 32};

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

void setRates(benchmark::State &state, int kernel, int size) {
  const double updates =
      double(defaultWords[size]) * builds::defaultRepeats[size];
  state.counters["GFLOPS"] =
      benchmark::Counter(opsPerWord[kernel] * updates / 1e9,
                         benchmark::Counter::kIsIterationInvariantRate);
}

void checkResult(benchmark::State &state, int kernel, int size) {
  if (checkValue(x_cpu, defaultWords[size]) != exactChecks[kernel * 3 + size])
    state.SkipWithError("the kernel's result is not the exact one");
}

void kernelBench(benchmark::State &state, int kernel, int size) {
  part = kernel;
  xcalcs = {x_cpu, defaultWords[size]};
  runrepeats = builds::defaultRepeats[size];
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(x_cpu, x_cpu + defaultWords[size], fillValue);
    state.ResumeTiming();
    runTests(nullptr);
  }
  checkResult(state, kernel, size);
  setRates(state, kernel, size);
  if (clockHz > 0) {
    const double vectors =
        double(defaultWords[size]) * builds::defaultRepeats[size] / lanes;
    state.counters["cycles_per_vector"] = benchmark::Counter(
        vectors / clockHz, benchmark::Counter::kIsIterationInvariantRate |
                               benchmark::Counter::kInvert);
  }
}

void testBench(benchmark::State &state, int kernel, int size, int threads) {
  part = kernel;
  for (auto _ : state) {
    runTest(threads, size);
    state.SetIterationTime(secs);
  }
  checkResult(state, kernel, size);
  setRates(state, kernel, size);
}

void threadStartBench(benchmark::State &state, int threads) {
  part = 2; // no kernel
  for (auto _ : state) {
    runTest(threads, 0);
    state.SetIterationTime(secs);
  }
}

} // namespace

int main(int argc, char **argv) {
  assignTables();
  clockHz = measureClockHz();
  benchmark::AddCustomContext("element_type",
                              sizeof(real) == 4 ? "binary32" : "binary64");
  benchmark::AddCustomContext("lanes", std::to_string(lanes));
  benchmark::AddCustomContext("clock_ghz", std::to_string(clockHz / 1e9));
  for (int kernel = 0; kernel < 2; ++kernel)
    for (int size = 0; size < 3; ++size) {
      const std::string name =
          std::string(kernelNames[kernel]) + "/" + sizeNames[size];
      benchmark::RegisterBenchmark(("Kernel/" + name).c_str(), kernelBench,
                                   kernel, size)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      for (int threads = 1; threads <= 8; threads *= 2)
        benchmark::RegisterBenchmark(
            ("Test/" + name + "/threads:" + std::to_string(threads)).c_str(),
            testBench, kernel, size, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
  for (int threads = 1; threads <= 8; threads *= 2)
    benchmark::RegisterBenchmark(
        ("ThreadStart/threads:" + std::to_string(threads)).c_str(),
        threadStartBench, threads)
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
