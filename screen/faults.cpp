#include "screen/faults.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>

namespace faults {

namespace {

enum class Kind { none, mantissa, rate, exponent, busy, offline, slow };

// The fault: written by configure before any worker, then only read.
struct Fault {
  Kind kind = Kind::none;
  int32_t cpu = -1; // -1: every CPU
  int32_t lane = 5;
  int32_t bit = -1; // -1: the kind's default
  double rate = 1e-6;
  std::string path; // empty: every path
  double after = 0; // seconds from the start before it shows
  std::chrono::steady_clock::time_point start;
} fault;

// The updates of lane elements until the next corrupted one, per worker
// thread (rate).
thread_local std::minstd_rand random{12345};
thread_local int64_t untilNext = -1;

int64_t gap() {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  return static_cast<int64_t>(std::log1p(-u(random)) / std::log1p(-fault.rate));
}

// Whether the fault is on cpu by now.
bool onCpu(int32_t cpu) {
  return (fault.cpu < 0 || fault.cpu == cpu) &&
         (fault.after <= 0 || std::chrono::steady_clock::now() - fault.start >=
                                  std::chrono::duration<double>(fault.after));
}

// Whether the results of this pass are corrupted.
bool corrupts(int32_t cpu, const char *path, int32_t lanes, bool allBusy) {
  const bool bits = fault.kind == Kind::mantissa || fault.kind == Kind::rate ||
                    fault.kind == Kind::exponent ||
                    (fault.kind == Kind::busy && allBusy);
  return bits && onCpu(cpu) && fault.lane < lanes &&
         (fault.path.empty() || fault.path == path);
}

// Busy for twice the time since the last stall on this thread (a pass, when
// passes follow each other; at most 10 ms), so that the CPU runs at a third
// of its speed on every path and kernel, emulated or not.
thread_local std::chrono::steady_clock::time_point lastStall{};

void stall() {
  const auto now = std::chrono::steady_clock::now();
  const auto pass = now - lastStall;
  if (pass < std::chrono::milliseconds(10))
    while (std::chrono::steady_clock::now() < now + 2 * pass) {
    }
  lastStall = std::chrono::steady_clock::now();
}

template <class T, class Bits>
void corrupt(T *x, int32_t n, int32_t lanes, int mantissaBits) {
  const int bit = fault.kind == Kind::exponent
                      ? mantissaBits + (fault.bit < 0 ? 0 : fault.bit)
                      : (fault.bit < 0 ? 12 : fault.bit);
  const Bits mask = Bits{1} << bit;
  auto flip = [&](int32_t i) {
    Bits b;
    std::memcpy(&b, &x[i], sizeof b);
    b ^= mask;
    std::memcpy(&x[i], &b, sizeof b);
  };
  if (fault.kind != Kind::rate) {
    for (int32_t i = fault.lane; i < n; i += lanes)
      flip(i);
    return;
  }
  const int64_t updates = (n - fault.lane + lanes - 1) / lanes;
  if (untilNext < 0)
    untilNext = gap();
  int64_t at = untilNext;
  while (at < updates) {
    flip(fault.lane + static_cast<int32_t>(at) * lanes);
    at += 1 + gap();
  }
  untilNext = at - updates;
}

// The kind that name stands for in ZAVRIX_SCREEN_FAULT, or none.
Kind kindNamed(const std::string &name) {
  static const std::pair<const char *, Kind> kinds[] = {
      {"mantissa", Kind::mantissa}, {"rate", Kind::rate},
      {"exponent", Kind::exponent}, {"busy", Kind::busy},
      {"offline", Kind::offline},   {"slow", Kind::slow}};
  for (const auto &[word, kind] : kinds)
    if (name == word)
      return kind;
  return Kind::none;
}

} // namespace

bool configure(std::string &error) {
  const char *text = std::getenv("ZAVRIX_SCREEN_FAULT");
  if (text == nullptr || *text == 0)
    return true;
  std::string fields = text;
  fields += ',';
  for (size_t start = 0, end;
       (end = fields.find(',', start)) != std::string::npos; start = end + 1) {
    const std::string item = fields.substr(start, end - start);
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string value =
        eq == std::string::npos ? "" : item.substr(eq + 1);
    if (key == "cpu")
      fault.cpu = value == "all" ? -1 : std::atoi(value.c_str());
    else if (key == "lane")
      fault.lane = std::atoi(value.c_str());
    else if (key == "bit")
      fault.bit = std::atoi(value.c_str());
    else if (key == "rate")
      fault.rate = std::atof(value.c_str());
    else if (key == "path")
      fault.path = value;
    else if (key == "after")
      fault.after = std::atof(value.c_str());
    else if (key == "kind" && kindNamed(value) != Kind::none)
      fault.kind = kindNamed(value);
    else {
      error = "ZAVRIX_SCREEN_FAULT: cannot read \"" + item + "\"";
      return false;
    }
  }
  if (fault.kind == Kind::none || !(fault.rate > 0 && fault.rate < 1)) {
    error = "ZAVRIX_SCREEN_FAULT: no kind, or a rate outside (0, 1)";
    return false;
  }
  fault.start = std::chrono::steady_clock::now();
  return true;
}

void afterPass(int32_t cpu, const char *path, int32_t lanes, float *x,
               int32_t n, bool allBusy) {
  if (fault.kind == Kind::slow && onCpu(cpu))
    stall();
  else if (corrupts(cpu, path, lanes, allBusy))
    corrupt<float, uint32_t>(x, n, lanes, 23);
}

void afterPass(int32_t cpu, const char *path, int32_t lanes, double *x,
               int32_t n, bool allBusy) {
  if (fault.kind == Kind::slow && onCpu(cpu))
    stall();
  else if (corrupts(cpu, path, lanes, allBusy))
    corrupt<double, uint64_t>(x, n, lanes, 52);
}

bool pinRefused(int32_t cpu, Phase phase) {
  return fault.kind == Kind::offline && phase == Phase::alone && onCpu(cpu);
}

} // namespace faults
