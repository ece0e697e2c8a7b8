// Writes what the test scripts (tests/e2e.py, tests/deb.sh) know of a report
// and of both builds, from driver/layout.h and driver/builds.h, into a file
// of NAME=VALUE lines: the value is the rest of its line, a list's items
// separated by single spaces. The build runs it into constants.txt of the
// build tree.
//
// usage: constants OUTPUT SINGLE-PROGRAM DOUBLE-PROGRAM
//   the programs' names, of the binary32 build first, go in too.
#include "driver/builds.h"
#include "driver/layout.h"

#include <cstdio>
#include <cstring>

namespace {

// Whether a text could not be written on one line. Set by putText, read by
// main when the file is written.
bool spansLines = false;

void putText(FILE *out, const char *name, const char *value) {
  if (std::strchr(value, '\n')) {
    std::fprintf(stderr, "constants: %s holds a line feed\n", name);
    spansLines = true;
  }
  std::fprintf(out, "%s=%s\n", name, value);
}

void putItem(FILE *out, long long value) { std::fprintf(out, "%lld", value); }
void putItem(FILE *out, const char *value) { std::fputs(value, out); }

template <typename T, std::size_t n>
void putList(FILE *out, const char *name, const T (&items)[n]) {
  std::fprintf(out, "%s=", name);
  for (std::size_t i = 0; i < n; ++i) {
    std::fputs(i ? " " : "", out);
    putItem(out, items[i]);
  }
  std::fputs("\n", out);
}

void putConstants(FILE *out, const char *singleProgram,
                  const char *doubleProgram) {
// The constant NAME of namespace SPACE, under its own name.
#define PUT_TEXT(space, name) putText(out, #name, space::name)
#define PUT_LIST(space, name) putList(out, #name, space::name)
  putText(out, "singleProgram", singleProgram);
  putText(out, "doubleProgram", doubleProgram);
  PUT_TEXT(builds, singleLabel);
  PUT_TEXT(builds, doubleLabel);
  PUT_LIST(builds, singleChecks);
  PUT_LIST(builds, doubleChecks);

  PUT_LIST(layout, threadCounts);
  PUT_LIST(layout, sizeNames);
  long long opsPerWord[layout::kernelCount];
  for (int32_t k = 0; k < layout::kernelCount; ++k)
    opsPerWord[k] = layout::kernels[k].opsPerWord;
  putList(out, "opsPerWord", opsPerWord);
  PUT_TEXT(layout, opsUnit);
  PUT_TEXT(layout, rowLabel);
  std::fprintf(out, "valueWidth=%d\n", layout::valueWidth);

  PUT_TEXT(layout, consoleBanner);
  PUT_TEXT(layout, fileBanner);
  PUT_TEXT(layout, cpuinfoHeading);
  PUT_TEXT(layout, versionHeading);
  PUT_TEXT(layout, titleStart);
  PUT_TEXT(layout, threadsHeading);
  PUT_TEXT(layout, opsHeading);
  PUT_TEXT(layout, sizeHeading);
  PUT_TEXT(layout, unitHeading);
  PUT_TEXT(layout, checkHeading);
  PUT_TEXT(layout, endStart);
  PUT_TEXT(layout, systemHeading);
  PUT_TEXT(layout, prompt);
  PUT_TEXT(layout, noteStart);
#undef PUT_TEXT
#undef PUT_LIST
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fputs("usage: constants OUTPUT SINGLE-PROGRAM DOUBLE-PROGRAM\n",
               stderr);
    return 2;
  }
  FILE *out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  putConstants(out, argv[2], argv[3]);
  const bool written = !std::ferror(out);
  if (std::fclose(out) != 0 || !written || spansLines) {
    std::fprintf(stderr, "constants: %s not written\n", argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
