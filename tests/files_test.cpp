#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The text written to a memory stream by f.
template <class F> std::string captured(F f) {
  char *text = nullptr;
  size_t size = 0;
  FILE *errors = open_memstream(&text, &size);
  f(errors);
  std::fclose(errors);
  std::string out(text, size);
  std::free(text);
  return out;
}

class Lock : public testing::Test {
protected:
  void SetUp() override {
    char name[] = "/tmp/zavrix-lock-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path = name;
  }
  void TearDown() override { std::remove(path.c_str()); }
  std::string path;
};

// Guards against a second run that writes into the block of a run still in
// progress: it must wait, and say so once, naming the process it waits for,
// until the first one lets go.
TEST_F(Lock, WaitsForAnotherProcessAndSaysSoOnce) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) { // holds the lock for a while, as a first run does
    FILE *file = std::fopen(path.c_str(), "a+");
    const bool locked =
        file && lockExclusive(file, "held", stderr) == LockResult::locked;
    const char byte = locked ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1)
      _exit(1);
    usleep(300000);
    _exit(0); // exiting lets go of the lock
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  ASSERT_EQ(byte, 'y');

  FILE *file = std::fopen(path.c_str(), "a+");
  ASSERT_NE(file, nullptr);
  LockResult result{};
  const std::string said = captured([&](FILE *errors) {
    result = lockExclusive(file, "ZAVRIX.txt", errors);
  });
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_EQ(result, LockResult::waited);
  EXPECT_EQ(said, "ZAVRIX.txt is in use by another run (process " +
                      std::to_string(holder) + "); waiting\n");
  std::fclose(file);
}

// Guards against a run that stops, or hangs, where the file cannot be
// locked: it must run on and say why; and against runs that wait for each
// other on a device.
TEST_F(Lock, RunsOnWhereTheFileCannotBeLocked) {
  char buffer[16];
  const struct {
    const char *name;
    FILE *file;
    LockResult result;
    std::string said;
  } cases[] = {
      {"free", std::fopen(path.c_str(), "a+"), LockResult::locked, ""},
      // Two runs that both write to /dev/null need not wait for each other.
      {"null", std::fopen("/dev/null", "a+"), LockResult::notRegular, ""},
      {"mem", fmemopen(buffer, sizeof buffer, "w"), // no descriptor
       LockResult::unsupported,
       "mem cannot be locked (Bad file descriptor); running on\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.file, nullptr);
    LockResult result{};
    EXPECT_EQ(captured([&](FILE *errors) {
                result = lockExclusive(c.file, c.name, errors);
              }),
              c.said);
    EXPECT_EQ(result, c.result);
    std::fclose(c.file);
  }
}

} // namespace
