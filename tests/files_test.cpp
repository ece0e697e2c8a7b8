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
// progress: it must wait, and say so once, until the first one lets go.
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
  EXPECT_EQ(said, "ZAVRIX.txt is in use by another run; waiting\n");
  std::fclose(file);
}

// Guards against a run that stops, or hangs, where the file cannot be
// locked: it must run on and say why; and against runs that wait for each
// other on a device.
TEST_F(Lock, RunsOnWhereTheFileCannotBeLocked) {
  FILE *file = std::fopen(path.c_str(), "a+");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(captured([&](FILE *errors) {
              EXPECT_EQ(lockExclusive(file, "ZAVRIX.txt", errors),
                        LockResult::locked);
            }),
            "");
  std::fclose(file);

  // Two runs that both write to /dev/null need not wait for each other.
  FILE *device = std::fopen("/dev/null", "a+");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(captured([&](FILE *errors) {
              EXPECT_EQ(lockExclusive(device, "null", errors),
                        LockResult::notRegular);
            }),
            "");
  std::fclose(device);

  char buffer[16];
  FILE *memory = fmemopen(buffer, sizeof buffer, "w"); // no descriptor
  ASSERT_NE(memory, nullptr);
  LockResult result{};
  const std::string said = captured(
      [&](FILE *errors) { result = lockExclusive(memory, "mem", errors); });
  EXPECT_EQ(result, LockResult::unsupported);
  EXPECT_EQ(said, "mem cannot be locked (Bad file descriptor); running on\n");
  std::fclose(memory);
}

} // namespace
