#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "video/display_list.h"

extern char** environ;

namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr int kStartLimitMs = 20000;

// Runs a program to its end; its exit status, or -1 when it could not be started.
int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An Xvfb of the test's own, on the display number it picks itself; ended by its pid.
class XvfbDisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    const char* old = std::getenv("DISPLAY");
    hadDisplay_ = old != nullptr;
    if (old) oldDisplay_ = old;

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(fds[1], 3);
      if (fds[0] != 3) close(fds[0]);
      if (fds[1] != 3) close(fds[1]);
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execl(kXvfb, "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, kStartLimitMs) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display number";
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (hadDisplay_) {
      setenv("DISPLAY", oldDisplay_.c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

  pid_t pid_ = -1;
  std::string display_;
  bool hadDisplay_ = false;
  std::string oldDisplay_;
};

TEST_F(XvfbDisplayTest, ListsRandrMonitorsPrimaryFirst) {
  // A fresh server reports one monitor covering its screen.
  std::vector<DisplayInfo> one = ListDisplays();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].id, 1);
  EXPECT_EQ(one[0].name, "Main display");
  EXPECT_EQ(one[0].width, 1920);
  EXPECT_EQ(one[0].height, 1080);

  // Two monitors side by side; the right one is primary (the * marks it), so it comes first.
  ASSERT_EQ(RunProgram({"xrandr", "--setmonitor", "MON-A", "960/254x1080/286+0+0", "screen"}), 0);
  ASSERT_EQ(RunProgram({"xrandr", "--setmonitor", "*MON-B", "960/254x1080/286+960+0", "none"}), 0);
  const std::vector<DisplayInfo> two = ListDisplays();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].id, 1);
  EXPECT_EQ(two[0].name, "Main display");
  EXPECT_EQ(two[0].left, 960);
  EXPECT_EQ(two[0].top, 0);
  EXPECT_EQ(two[0].width, 960);
  EXPECT_EQ(two[0].height, 1080);
  EXPECT_EQ(two[1].id, 2);
  EXPECT_EQ(two[1].name, "Display 2");
  EXPECT_EQ(two[1].left, 0);
  EXPECT_EQ(two[1].width, 960);

  // The capture view has the same entries in the same order.
  const std::vector<DisplayTarget> targets = EnumerateDisplays();
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].left, 960);
  EXPECT_EQ(targets[1].name, "Display 2");
}

TEST(DisplayListX11, NoReachableDisplayGivesAnEmptyList) {
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  unsetenv("DISPLAY");
  EXPECT_TRUE(ListDisplays().empty());
  if (old) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
