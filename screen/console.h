// What a screen says on the console: one line per CPU, the notes, the
// summary, and the progress line on a terminal. Also each CPU's verdict,
// which the JSON document gives too.
#pragma once

#include "screen/engine.h"

#include <cstdio>
#include <string>

enum class Status { ok, failed, slow, notScreened };
inline constexpr const char *statusNames[] = {"ok", "failed", "slow",
                                              "not screened"};

// A CPU's verdict: failed wherever it failed, else not screened unless both
// of its passes ran to their end, else slow or ok.
Status statusOf(const CpuScreen &c);

// Whether every screened CPU, two or more, failed alike: the first failure
// of each in the same round with the same bits.
bool allFailAlike(const Screen &s);

// The combination's names: "binary64 triadplus2 AVX-512".
std::string combinationName(const Failure &f);

// "cpu 17 (core 8, package 0): ok", or FAILED and the first failure, or
// slow, or not screened and why.
std::string cpuLine(const CpuScreen &c);

// The notes and the summary line, after the CPUs' lines.
void printSummary(std::FILE *out, const Screen &s);

// The progress line, drawn over itself; clearProgress erases it.
void printProgress(std::FILE *out, const Screen &s, const Progress &p);
void clearProgress(std::FILE *out);
