#include "screen/engine.h"

#include "driver/features.h"
#include "driver/layout.h"
#include "screen/paths.h"
#include "screen/speed.h"
#if ZAVRIX_SCREEN_FAULTS
#include "screen/faults.h"
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <sched.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

// Set by SIGINT and SIGTERM, read by the workers between rounds.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void requestStop(int) { stopRequested.store(true); }

// The inputs of every seed: its start values and coefficients
// (screen/reference.h). Written by setupInputs before any worker, then
// only read.
template <class T> struct Inputs {
  alignas(64) T start[reference::seeds][reference::words<T>];
  T coefficients[reference::seeds][22];
  T triad[reference::seeds][2];
};
Inputs<float> inputs32;
Inputs<double> inputs64;

template <class T> Inputs<T> &inputs() {
  if constexpr (sizeof(T) == sizeof(float))
    return inputs32;
  else
    return inputs64;
}

template <class T> T *data(CpuScreen &c) {
  if constexpr (sizeof(T) == sizeof(float))
    return c.x32;
  else
    return c.x64;
}

// A combination of the round index r: path, precision and kernel, the
// kernels of one path and precision side by side, widest path first; the
// seed advances once every combination has run.
struct Combination {
  int32_t slot; // in Screen::paths
  int32_t precision, kernel, seed;
  int32_t index() const { return (slot * 2 + precision) * 2 + kernel; }
};
int32_t combinations(const Screen &s) {
  return static_cast<int32_t>(s.paths.size()) * 4;
}
Combination combinationOf(const Screen &s, int64_t r) {
  const int32_t n = combinations(s);
  const auto c = static_cast<int32_t>(r % n);
  return {c / 4, c / 2 % 2, c % 2,
          static_cast<int32_t>(r / n % reference::seeds)};
}

// One pass of kernel over x.
template <class T>
void pass(const KernelTable<T> &t, int32_t kernel, int32_t seed, T *x) {
  constexpr int32_t n = reference::words<T>;
  if (kernel == 0)
    t.triad(n, x, inputs<T>().triad[seed]);
  else
    t.triadplus2(n, x, inputs<T>().coefficients[seed]);
}

// What a round does with what it sees.
struct RoundUse {
  Phase phase;
  bool timed; // add its kernel time to the CPU's cells
  Clock::time_point phaseStart;
};

// passes passes of the round's kernel, each followed by the fault seam in
// its test build.
template <class T>
void passes(Screen &s, const CpuScreen &c, const KernelTable<T> &t,
            const Combination &k, T *x, int32_t count, Phase phase) {
  for (int32_t p = 0; p < count; ++p) {
    pass(t, k.kernel, k.seed, x);
#if ZAVRIX_SCREEN_FAULTS
    faults::afterPass(c.cpu, t.name, t.lanes, x, reference::words<T>,
                      phase == Phase::together &&
                          s.busy.load(std::memory_order_relaxed) == s.count);
#else
    static_cast<void>(s);
    static_cast<void>(c);
    static_cast<void>(phase);
#endif
  }
}

// One round of k on CPU c: the seed's start values copied in, one pass,
// every element compared with checkpoint 0, the other passes, compared with
// checkpoint 1. Fills failure (without its times and repeats) and returns
// true when an element differs. Allocates nothing.
template <class T>
bool round(Screen &s, CpuScreen &c, const Combination &k, const RoundUse &use,
           Failure &failure) {
  constexpr int32_t n = reference::words<T>;
  const KernelTable<T> &t = tableOf<T>(screenPaths[s.paths[k.slot]]);
  T *x = data<T>(c);
  const auto t0 = Clock::now();
  std::copy(inputs<T>().start[k.seed], inputs<T>().start[k.seed] + n, x);
  const auto t1 = Clock::now();
  // The first failing checkpoint, and its first differing element's bits.
  int32_t at = 0;
  reference::Bits<T> actual = 0;
  passes(s, c, t, k, x, reference::checkpoints[0], use.phase);
  const auto t2 = Clock::now();
  Mismatch m = compareBits(x, reference::expected<T>(k.kernel, k.seed, 0), n);
  if (m.first >= 0)
    std::memcpy(&actual, &x[m.first], sizeof actual);
  const auto t3 = Clock::now();
  passes(s, c, t, k, x, reference::checkpoints[1] - reference::checkpoints[0],
         use.phase);
  const auto t4 = Clock::now();
  if (m.first < 0) {
    at = 1;
    m = compareBits(x, reference::expected<T>(k.kernel, k.seed, at), n);
    if (m.first >= 0)
      std::memcpy(&actual, &x[m.first], sizeof actual);
  }
  const auto t5 = Clock::now();
  const double kernel = secondsSince(t1, t2) + secondsSince(t3, t4);
  c.kernelSeconds += kernel;
  c.checkSeconds +=
      secondsSince(t0, t1) + secondsSince(t2, t3) + secondsSince(t4, t5);
  ++c.rounds;
  if (use.timed) {
    Cell &cell = c.cells[k.index()];
    const double flops =
        double(n) * reference::passes * layout::kernels[k.kernel].opsPerWord;
    cell.seconds += kernel;
    cell.flops += flops;
    if (kernel > 0)
      cell.best = std::max(cell.best, flops / kernel);
  }
  if (m.first < 0)
    return false;
  failure.path = s.paths[k.slot];
  failure.precision = k.precision;
  failure.kernel = k.kernel;
  failure.seed = k.seed;
  failure.pass = reference::checkpoints[at];
  failure.element = m.first;
  failure.lane = m.first % t.lanes;
  failure.mismatched = m.count;
  failure.actual = actual;
  failure.expected = reference::expected<T>(k.kernel, k.seed, at)[m.first];
  failure.phase = use.phase;
  return true;
}

bool roundOf(Screen &s, CpuScreen &c, const Combination &k, const RoundUse &use,
             Failure &failure) {
  return k.precision == 0 ? round<float>(s, c, k, use, failure)
                          : round<double>(s, c, k, use, failure);
}

// Records a failing round of c, and screens it again s.repeats times on the
// same inputs the first time its combination fails.
void recordFailure(Screen &s, CpuScreen &c, const Combination &k,
                   const RoundUse &use, Failure &failure) {
  failure.clockKhz = readClockKhz(s.sysRoot.c_str(), c.cpu);
  clock_gettime(CLOCK_REALTIME, &failure.when);
  failure.sinceStart = secondsSince(use.phaseStart, Clock::now());
  if (c.firstFailure < 0)
    c.firstFailure = failure.sinceStart;
  const uint32_t bit = uint32_t{1} << k.index();
  if ((c.repeatedCombos & bit) == 0) {
    c.repeatedCombos |= bit;
    failure.repeated = true;
    failure.repeats = s.repeats;
    s.repeating.fetch_add(1);
    const RoundUse again = {use.phase, false, use.phaseStart};
    Failure ignored;
    for (int32_t i = 0; i < s.repeats; ++i)
      failure.repeatsFailed += roundOf(s, c, k, again, ignored) ? 1 : 0;
    s.repeating.fetch_sub(1);
  }
  if (c.failureCount < maxFailures)
    c.failures[c.failureCount++] = failure;
  c.failedAlone += use.phase == Phase::alone ? 1 : 0;
  c.failing.store(++c.failedRounds, std::memory_order_relaxed);
}

// Pins the calling thread to cpu alone; false when the CPU cannot be had.
bool pinTo(int32_t cpu, Phase phase) {
#if ZAVRIX_SCREEN_FAULTS
  if (faults::pinRefused(cpu, phase))
    return false;
#else
  static_cast<void>(phase);
#endif
  cpu_set_t set;
  CPU_ZERO(&set);
  if (cpu >= CPU_SETSIZE)
    return false;
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0 && sched_getcpu() == cpu;
}

// The rounds of one phase on c, from round 0, for seconds and at least one
// round of every combination; all together, also until no worker repeats a
// failure. Stops early on a signal, or when the thread is found on another
// CPU (c's went offline). Returns whether it ran to its end.
bool screenPhase(Screen &s, CpuScreen &c, Phase phase, double seconds,
                 bool timed) {
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(seconds));
  const int32_t all = combinations(s);
  const RoundUse use = {phase, timed, start};
  for (int64_t r = 0;; ++r) {
    if (stopRequested.load(std::memory_order_relaxed))
      return false;
    if (r >= all && Clock::now() >= end &&
        (phase == Phase::alone || s.repeating.load() == 0))
      return true;
    const Combination k = combinationOf(s, r);
    Failure failure;
    if (roundOf(s, c, k, use, failure))
      recordFailure(s, c, k, use, failure);
    if (sched_getcpu() != c.cpu) {
      c.notScreened = "it went offline during the screen";
      return false;
    }
  }
}

// The worker of c all together: pinned, then waits for the others.
void togetherWorker(Screen &s, CpuScreen &c) {
  const bool pinned = pinTo(c.cpu, Phase::together);
  if (pinned)
    s.busy.fetch_add(1);
  s.ready.fetch_add(1);
  if (!pinned) {
    c.notScreened = "it could not be pinned (offline?)";
  } else {
    while (!s.go.load())
      std::this_thread::yield();
    c.togetherDone = screenPhase(s, c, Phase::together, s.plan.together, false);
    s.busy.fetch_sub(1);
  }
  s.finished.fetch_add(1);
}

// The worker of c alone, for seconds.
void aloneWorker(Screen &s, CpuScreen &c, double seconds) {
  if (!pinTo(c.cpu, Phase::alone)) {
    c.notScreened = "it went offline during the screen";
    c.aloneDone = false;
    return;
  }
  c.aloneDone = screenPhase(s, c, Phase::alone, seconds, true);
}

// The best round rate of each CPU in each cell.
std::vector<std::vector<double>> bestRates(const Screen &s) {
  std::vector<std::vector<double>> rates(s.count,
                                         std::vector<double>(maxCells, 0));
  for (int32_t i = 0; i < s.count; ++i)
    for (int32_t cell = 0; cell < maxCells; ++cell)
      if (s.cpus[i].aloneDone)
        rates[i][cell] = s.cpus[i].cells[cell].best;
  return rates;
}

bool together(Screen &s, const std::function<void(const Progress &)> &progress,
              std::string &error) {
  std::vector<std::thread> workers;
  try {
    for (int32_t i = 0; i < s.count; ++i)
      workers.emplace_back(togetherWorker, std::ref(s), std::ref(s.cpus[i]));
  } catch (const std::system_error &e) {
    error = std::string("cannot start a worker thread: ") + e.what();
    s.ready.fetch_add(s.count); // lets the started ones through
    stopRequested.store(true);
    s.go.store(true);
    for (auto &w : workers)
      w.join();
    return false;
  }
  while (s.ready.load() < s.count)
    std::this_thread::yield();
  const auto start = Clock::now();
  s.go.store(true);
  while (s.finished.load() < s.count) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    progress(
        {Phase::together, 0,
         std::max(0.0, s.plan.together - secondsSince(start, Clock::now()))});
  }
  for (auto &w : workers)
    w.join();
  return true;
}

// One at a time, for seconds: c alone busy. False when no thread could run.
bool alone(Screen &s, CpuScreen &c, double seconds, std::string &error) {
  try {
    std::thread worker(aloneWorker, std::ref(s), std::ref(c), seconds);
    worker.join();
  } catch (const std::system_error &e) {
    error = std::string("cannot start a worker thread: ") + e.what();
    return false;
  }
  return true;
}

// Measures c alone again for seconds: rates, its best round of each cell in
// this measurement, also kept in its cells; rates empty when the measurement
// did not end (a signal, or c went offline). c stays done, as it was before,
// unless it went offline. False, with error, when no thread could run.
bool measureAgain(Screen &s, CpuScreen &c, double seconds,
                  std::vector<double> &rates, std::string &error) {
  double before[maxCells];
  for (int32_t cell = 0; cell < maxCells; ++cell) {
    before[cell] = c.cells[cell].best;
    c.cells[cell].best = 0;
  }
  const bool ran = alone(s, c, seconds, error);
  rates.assign(maxCells, 0);
  for (int32_t cell = 0; cell < maxCells; ++cell) {
    rates[cell] = c.cells[cell].best;
    c.cells[cell].best = std::max(before[cell], rates[cell]);
  }
  if (!c.aloneDone)
    rates.clear();
  c.aloneDone = c.notScreened == nullptr;
  return ran;
}

// Waits seconds, or until a signal.
void waitFor(double seconds) {
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds));
  while (!stopRequested.load() && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The slow verdicts. A CPU below slowBelow of the others (its best round of
// each cell against the median of theirs) is a candidate; but so is one
// measured while the host's load slowed the whole machine for a moment,
// which measuring it again alone would confirm. So the candidates are
// measured again in rounds spaced apart, each a peer (a CPU not a
// candidate, nearest the median first, in turn) and then each candidate
// left for the same time, and a candidate is named slow only when below
// slowBelow of the peer in every round. Seven candidates of 15 CPUs add
// 7 s to a quick screen.
constexpr int32_t confirmRounds = 3;
constexpr double roundSpacing = 0.5; // seconds between two rounds

// The CPUs that can be peers, nearest the median first, and the
// candidates.
void peersAndCandidates(const Screen &s, std::vector<int32_t> &peers,
                        std::vector<int32_t> &candidates) {
  for (int32_t i = 0; i < s.count; ++i) {
    const CpuScreen &c = s.cpus[i];
    if (c.aloneDone && c.failedRounds == 0 && c.ratio >= 0)
      (c.ratio >= slowBelow ? peers : candidates).push_back(i);
  }
  std::sort(peers.begin(), peers.end(), [&](int32_t a, int32_t b) {
    return std::abs(s.cpus[a].ratio - 1) < std::abs(s.cpus[b].ratio - 1);
  });
  if (peers.empty())
    candidates.clear(); // none to confirm them against: not named
}

bool judgeSpeed(Screen &s, std::string &error) {
  const std::vector<std::vector<double>> best = bestRates(s);
  for (int32_t i = 0; i < s.count; ++i)
    s.cpus[i].ratio = speedRatio(best, i);
  std::vector<int32_t> peers, candidates;
  peersAndCandidates(s, peers, candidates);
  const double seconds = std::min(std::max(s.plan.alone, 0.25), 1.0);
  for (int32_t k = 0; k < confirmRounds && !candidates.empty(); ++k) {
    if (k > 0)
      waitFor(roundSpacing);
    std::vector<std::vector<double>> rates(2); // a candidate's, the peer's
    if (!measureAgain(s, s.cpus[peers[k % peers.size()]], seconds, rates[1],
                      error))
      return false;
    std::vector<int32_t> slower; // below slowBelow of the peer this round
    for (const int32_t i : candidates) {
      CpuScreen &c = s.cpus[i];
      rates[0].clear();
      if (!rates[1].empty() && !measureAgain(s, c, seconds, rates[0], error))
        return false;
      const double ratio = rates[0].empty() ? -1 : speedRatio(rates, 0);
      if (ratio < 0)
        continue; // not measured (a signal, or offline): not named
      c.ratio = k == 0 ? ratio : std::max(c.ratio, ratio);
      if (ratio < slowBelow)
        slower.push_back(i);
    }
    candidates = slower;
  }
  for (const int32_t i : candidates)
    s.cpus[i].slow = true;
  return true;
}

} // namespace

void setupInputs() {
  for (int32_t seed = 0; seed < reference::seeds; ++seed) {
    reference::startValues(seed, inputs32.start[seed]);
    reference::startValues(seed, inputs64.start[seed]);
    reference::coefficients(seed, inputs32.coefficients[seed]);
    reference::coefficients(seed, inputs64.coefficients[seed]);
    for (int32_t i = 0; i < 2; ++i) {
      inputs32.triad[seed][i] = inputs32.coefficients[seed][i];
      inputs64.triad[seed][i] = inputs64.coefficients[seed][i];
    }
  }
}

std::vector<int32_t> runnablePaths() {
  const uint32_t features = cpuFeatures();
  std::vector<int32_t> paths;
  for (int32_t p = 0; p < screenPathCount; ++p)
    if ((screenPaths[p].binary32.needs & ~features) == 0)
      paths.push_back(p);
  return paths;
}

void stopOnSignals() {
  struct sigaction action {};
  action.sa_handler = requestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool runScreen(Screen &s, const std::function<void(const Progress &)> &progress,
               std::string &error) {
#if ZAVRIX_SCREEN_FAULTS
  if (!faults::configure(error))
    return false;
#endif
  const auto start = Clock::now();
  clock_gettime(CLOCK_REALTIME, &s.started);
  if (!together(s, progress, error))
    return false;
  for (int32_t i = 0; i < s.count; ++i) {
    if (stopRequested.load())
      break;
    CpuScreen &c = s.cpus[i];
    if (c.notScreened != nullptr)
      continue;
    if (!alone(s, c, s.plan.alone, error))
      return false;
    progress({Phase::alone, i + 1, 0});
  }
  if (!judgeSpeed(s, error))
    return false;
  s.interrupted = stopRequested.load();
  s.wallSeconds = secondsSince(start, Clock::now());
  return true;
}
