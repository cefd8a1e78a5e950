// A short binary read is the end; writes resume after partial ones; host failures
// come back with the host's error number. POSIX only: pipes, signals and
// /dev/full.
#include "system/system.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "harness.h"

namespace {

// What a run reads is a regular file, whose read gives fewer bytes than
// asked only at its end: a short read is taken for the end, and no read
// follows it to find nothing. Here the bytes come through a pipe that is
// still open and would refuse a further read (EAGAIN).
TEST(SystemHost, AShortReadIsTheEndAndNoReadFollowsIt) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(fcntl(p[0], F_SETFL, O_NONBLOCK), 0);
  ASSERT_EQ(write(p[1], "twenty bytes written", 20), 20);
  char buf[200];
  unsigned got = 0;
  EXPECT_EQ(sys_read(p[0], buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(buf, got), "twenty bytes written");
  close(p[1]);
  EXPECT_EQ(sys_read(p[0], buf, sizeof buf, &got), 0);
  EXPECT_EQ(got, 0u);  // the end itself
  close(p[0]);
}

void on_alarm(int) {}

TEST(SystemHost, WriteResumesAfterInterruptedPartialWrites) {
  // A slow reader and a timer that interrupts the blocked writer make the
  // system accept the block in pieces.
  struct sigaction sa = {};
  sa.sa_handler = on_alarm;  // no SA_RESTART: writes return early
  struct sigaction old;
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  sigset_t mask, prev;
  sigemptyset(&mask);
  sigaddset(&mask, SIGALRM);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const size_t total = 1 << 20;
  std::string got;
  pthread_sigmask(SIG_BLOCK, &mask, &prev);  // the reader takes no alarms
  std::thread reader([&] {
    char buf[4096];
    long n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) {
      got.append(buf, n);
      usleep(50);
    }
  });
  pthread_sigmask(SIG_SETMASK, &prev, nullptr);
  struct itimerval tv = {{0, 1000}, {0, 1000}};
  setitimer(ITIMER_REAL, &tv, nullptr);
  std::string data(total, '\0');
  for (size_t i = 0; i < total; ++i) data[i] = static_cast<char>(i * 7);
  EXPECT_EQ(sys_write(p[1], data.data(), static_cast<unsigned>(data.size())), 0);
  struct itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
  close(p[1]);
  reader.join();
  close(p[0]);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_TRUE(got == data);
}

TEST(SystemHost, FullDiskFailsTheWrite) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  tree.symlink("/dev/full", "full");
  int fd = open(tree.path("full").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sys_write(fd, "abc", 3), ENOSPC);
  (void)sys_close(fd);
}

}  // namespace
