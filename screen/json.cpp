/*
 * Turns a finished screen into JSON: an indented document for a stream, or the same document
 * folded to one line for a file that collects such lines. writeJson prints the top level and goes
 * down through each CPU to its rates and failures, the helpers above it giving the text of single
 * values. jsonLine runs writeJson into memory and strips the layout. To append, openJsonLines
 * yields a descriptor and appendJsonLine writes the line and closes it. The screen is only read,
 * so its workers must have been joined.
 */
#include "screen/json.h"

#include "driver/layout.h"
#include "screen/console.h"
#include "screen/paths.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The result includes its quotes. Bytes from 0x20 up, other than the quote and the backslash, pass
// unchanged, so UTF-8 text stays as it was.
std::string jsonString(const std::string &text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and be escaped as a
    // control character.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

namespace {

// UTC, to the millisecond: "2026-12-25T09:14:03.123Z".
std::string isoTime(const timespec &t) {
  std::tm utc{};
  gmtime_r(&t.tv_sec, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                utc.tm_min, utc.tm_sec, static_cast<int>(t.tv_nsec / 1000000));
  return text;
}

// Eight digits for precision 0 (float), else sixteen: 1.0f gives "0x3f800000". A string, since
// many JSON readers hold numbers as doubles and would round 64-bit patterns.
std::string hex(uint64_t bits, int32_t precision) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*" PRIx64, precision == 0 ? 8 : 16,
                bits);
  return jsonString(text);
}

// Six significant digits: 1234567 becomes 1.23457e+06. v must be finite, as JSON has no inf or
// nan.
std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

std::string cpuList(const std::vector<int32_t> &cpus) {
  std::string out = "[";
  for (size_t i = 0; i < cpus.size(); ++i)
    out += (i == 0 ? "" : ", ") + std::to_string(cpus[i]);
  return out + "]";
}

void writeFailure(std::FILE *out, const Failure &f, bool last) {
  // The differing bits: 0x3f800000 against 0x3f801000 leaves 0x00001000, bit 12.
  const uint64_t flipped = f.expected ^ f.actual;
  std::fprintf(
      out,
      "        {\"phase\": %s, \"path\": %s, \"precision\": %s, \"kernel\": "
      "%s, "
      "\"seed\": %d, \"pass\": %d, \"element\": %d, \"lane\": %d, "
      "\"mismatched_elements\": %d, \"expected\": %s, \"actual\": %s, "
      "\"xor\": %s, \"fields\": %s, \"flip\": %s, \"clock_khz\": %s, "
      "\"time\": %s, \"seconds_into_phase\": %s",
      jsonString(f.phase == Phase::alone ? "alone" : "together").c_str(),
      jsonString(screenPaths[f.path].binary32.name).c_str(),
      jsonString(precisionNames[f.precision]).c_str(),
      jsonString(layout::kernels[f.kernel].name).c_str(), f.seed, f.pass,
      f.element, f.lane, f.mismatched, hex(f.expected, f.precision).c_str(),
      hex(f.actual, f.precision).c_str(), hex(flipped, f.precision).c_str(),
      jsonString(flippedFields(flipped, f.precision)).c_str(),
      jsonString(describeFlip(flipped, f.precision)).c_str(),
      f.clockKhz < 0 ? "\"unknown\"" : std::to_string(f.clockKhz).c_str(),
      jsonString(isoTime(f.when)).c_str(), number(f.sinceStart).c_str());
  // Only the first failure of each combination on a CPU is repeated; the other records omit both
  // keys rather than show zero repeats.
  if (f.repeated)
    std::fprintf(out, ", \"repeats\": %d, \"repeats_failed\": %d", f.repeats,
                 f.repeatsFailed);
  std::fprintf(out, "}%s\n", last ? "" : ",");
}

void writeRates(std::FILE *out, const Screen &s, const CpuScreen &c) {
  std::fprintf(out, "      \"rates\": [");
  bool first = true;
  for (size_t slot = 0; slot < s.paths.size(); ++slot)
    for (int32_t precision = 0; precision < 2; ++precision)
      for (int32_t kernel = 0; kernel < 2; ++kernel) {
        // Must match Combination::index in the engine, which filled the cells: slot 1, precision
        // 1, kernel 0 is cell 6.
        const Cell &m =
            c.cells[(static_cast<int32_t>(slot) * 2 + precision) * 2 + kernel];
        // A cell without a timed round, as after an interrupted screen, would divide by zero
        // below. Because cells can be skipped, the comma depends on first, not on the indexes.
        if (m.seconds <= 0)
          continue;
        // mflops is the mean over all timed rounds, best_mflops the fastest single round: 3e9
        // operations in 1.5 s are 2000.
        std::fprintf(
            out,
            "%s\n        {\"path\": %s, \"precision\": %s, "
            "\"kernel\": %s, \"mflops\": %s, \"best_mflops\": %s}",
            first ? "" : ",",
            jsonString(screenPaths[s.paths[slot]].binary32.name).c_str(),
            jsonString(precisionNames[precision]).c_str(),
            jsonString(layout::kernels[kernel].name).c_str(),
            number(m.flops / m.seconds / 1e6).c_str(),
            number(m.best / 1e6).c_str());
        first = false;
      }
  std::fprintf(out, "%s],\n", first ? "" : "\n      ");
}

void writeCpu(std::FILE *out, const Screen &s, const CpuScreen &c, bool last) {
  const Status status = statusOf(c);
  std::fprintf(
      out,
      "    {\"cpu\": %d, \"core\": %d, \"package\": %d, \"status\": %s, "
      "\"line\": %s,\n",
      c.cpu, c.topology.core, c.topology.package,
      jsonString(statusNames[static_cast<int>(status)]).c_str(),
      jsonString(cpuLine(c)).c_str());
  // A negative ratio means none was measured and becomes null, as does the reason of a CPU that
  // was screened.
  std::fprintf(out,
               "      \"reason\": %s, \"speed_ratio\": %s, \"rounds\": %" PRId64
               ", \"kernel_seconds\": %s, \"check_seconds\": %s,\n",
               c.notScreened != nullptr ? jsonString(c.notScreened).c_str()
                                        : "null",
               c.ratio < 0 ? "null" : number(c.ratio).c_str(), c.rounds,
               number(c.kernelSeconds).c_str(), number(c.checkSeconds).c_str());
  writeRates(out, s, c);
  // failed_rounds can exceed the length of failures, which stops at maxFailures: 40 failing rounds
  // leave 16 records.
  std::fprintf(out,
               "      \"failed_rounds\": %" PRId64
               ", \"first_failure_seconds\": %s,"
               " \"failures\": [%s",
               c.failedRounds,
               c.firstFailure < 0 ? "null" : number(c.firstFailure).c_str(),
               c.failureCount > 0 ? "\n" : "");
  for (int32_t i = 0; i < c.failureCount; ++i)
    writeFailure(out, c.failures[i], i + 1 == c.failureCount);
  std::fprintf(out, "%s]}%s\n", c.failureCount > 0 ? "      " : "",
               last ? "" : ",");
}

} // namespace

bool writeJson(std::FILE *out, const Screen &s, int status) {
  std::string paths = "[";
  for (size_t i = 0; i < s.paths.size(); ++i)
    paths += (i == 0 ? "" : ", ") +
             jsonString(screenPaths[s.paths[i]].binary32.name);
  paths += "]";
  std::fprintf(
      out,
      "{\n  \"version\": %d,\n  \"program\": \"zavrix-screen\",\n"
      "  \"node\": %s,\n  \"run\": %s,\n  \"processor\": %s,\n"
      "  \"started\": %s,\n  \"level\": %s,\n"
      "  \"seconds_alone\": %s,\n  \"seconds_together\": %s,\n"
      "  \"wall_seconds\": %s,\n  \"paths\": %s,\n"
      "  \"precisions\": [\"binary32\", \"binary64\"],\n"
      "  \"kernels\": [\"triad\", \"triadplus2\"],\n"
      "  \"seeds\": %d,\n  \"passes\": %d,\n"
      "  \"repeat_failures\": %d,\n  \"hypervisor\": %s,\n"
      "  \"interrupted\": %s,\n  \"all_fail_alike\": %s,\n"
      "  \"left_out\": %s,\n  \"exit_status\": %d,\n  \"cpus\": [\n",
      jsonVersion, jsonString(s.node).c_str(),
      s.run.empty() ? "null" : jsonString(s.run).c_str(),
      jsonString(s.processor).c_str(), jsonString(isoTime(s.started)).c_str(),
      jsonString(s.level).c_str(), number(s.plan.alone).c_str(),
      number(s.plan.together).c_str(), number(s.wallSeconds).c_str(),
      paths.c_str(), reference::seeds, reference::passes, s.repeats,
      s.hypervisor ? "true" : "false", s.interrupted ? "true" : "false",
      allFailAlike(s) ? "true" : "false", cpuList(s.leftOut).c_str(), status);
  for (int32_t i = 0; i < s.count; ++i)
    writeCpu(out, s, s.cpus[i], i + 1 == s.count);
  std::fprintf(out, "  ]\n}\n");
  // Buffered output may fail only when flushed, so the flush comes first; ferror also catches
  // earlier failed writes. out stays open for the caller.
  return std::fflush(out) == 0 && std::ferror(out) == 0;
}

std::string jsonLine(const Screen &s, int status) {
  char *text = nullptr;
  size_t size = 0;
  std::FILE *memory = open_memstream(&text, &size);
  if (memory == nullptr)
    return {};
  const bool written = writeJson(memory, s, status);
  // text and size are sure to be current only after a flush or close, so this precedes the loop.
  // The buffer outlives the stream and must be freed.
  std::fclose(memory);
  // Every line feed of the document is between its values (a string holds
  // none: jsonString escapes them), and so is the indentation after it.
  std::string line;
  bool indent = false;
  for (size_t i = 0; written && i < size; ++i) {
    // Drops line feeds and the spaces right after them, keeping those after colons and commas:
    // "[\n  ]\n}" becomes "[]}".
    if (text[i] == '\n')
      indent = true;
    else if (!indent || text[i] != ' ') {
      indent = false;
      line += text[i];
    }
  }
  std::free(text);
  return written ? line + '\n' : std::string();
}

bool plantedLink(const std::string &path, std::string &error) {
  struct stat entry {};
  // lstat examines the link itself, where stat would follow it. Links of the effective user or
  // root pass; a missing path also returns false, leaving open to create it.
  if (lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode) &&
      entry.st_uid != geteuid() && entry.st_uid != 0) {
    error = "a symbolic link of another user; refused";
    return true;
  }
  return false;
}

int openJsonLines(const std::string &path, std::string &error) {
  if (plantedLink(path, error))
    return -1;
  constexpr int flags = O_WRONLY | O_APPEND | O_CLOEXEC;
  // O_EXCL tells a new file from an existing one: only a new one has its mode set to 0644 whatever
  // the umask, while an existing file keeps its own.
  int fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
  if (fd >= 0 && fchmod(fd, 0644) != 0) {
    // Read before close, which may change errno.
    error = std::strerror(errno);
    close(fd);
    return -1;
  }
  if (fd < 0 && errno == EEXIST)
    fd = open(path.c_str(), flags);
  if (fd < 0)
    error = std::strerror(errno);
  return fd;
}

bool appendJsonLine(int fd, const std::string &line) {
  // A single write on an O_APPEND descriptor, so the line goes to the file's current end in one
  // call. A short write is not resumed but reported as failure, and so is the empty line jsonLine
  // returns on error.
  const ssize_t n = line.empty() ? -1 : write(fd, line.data(), line.size());
  const bool whole = n == static_cast<ssize_t>(line.size());
  // close stands first so that it runs even after a failed write; fd is used up either way.
  return close(fd) == 0 && whole;
}
