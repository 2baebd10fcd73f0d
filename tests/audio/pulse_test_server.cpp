#include "tests/audio/pulse_test_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Runs argv with output to logPath; the child's pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& logPath) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int RunToEnd(const std::vector<std::string>& argv, const std::string& logPath) {
  const pid_t pid = Spawn(argv, logPath);
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void EndProcess(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  pid = -1;
}

}  // namespace

PulseTestServer::PulseTestServer(std::vector<std::string> sinks) : sinks_(std::move(sinks)) {
  char pattern[] = "/tmp/qv-pulse.XXXXXX";
  const char* made = mkdtemp(pattern);
  dir_ = made != nullptr ? made : "/tmp/qv-pulse";
  std::filesystem::create_directories(dir_ + "/pulse");
}

PulseTestServer::~PulseTestServer() {
  Stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

bool PulseTestServer::Start() {
  const std::string socket = dir_ + "/pulse/native";
  // The client library reads these too: our server, our folder, no user cookie needed.
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir_ + "/pulse").c_str(), 1);
  setenv("PULSE_COOKIE", (dir_ + "/cookie").c_str(), 1);
  setenv("HOME", dir_.c_str(), 1);
  std::vector<std::string> argv = {"pulseaudio", "--daemonize=no",   "--exit-idle-time=-1", "--disallow-exit",
                                   "-n",         "--use-pid-file=no"};
  for (const std::string& sink : sinks_) {
    argv.push_back("-L");
    argv.push_back("module-null-sink " + sink);
  }
  argv.push_back("-L");
  argv.push_back("module-native-protocol-unix auth-anonymous=1 socket=" + socket);
  server_ = Spawn(argv, dir_ + "/server.log");
  if (server_ < 0) return false;
  for (int i = 0; i < 100; ++i) {
    if (Pactl({"info"})) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void PulseTestServer::Stop() {
  StopTone();
  EndProcess(server_);
}

bool PulseTestServer::Pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunToEnd(argv, dir_ + "/pactl.log") == 0;
}

bool PulseTestServer::PlayTone(const std::string& sink, double frequency, double amplitude, double seconds) {
  StopTone();
  const std::string path = dir_ + "/tone.raw";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const int frames = static_cast<int>(seconds * 48000);
  for (int i = 0; i < frames; ++i) {
    const float v = static_cast<float>(amplitude * std::sin(2 * kPi * frequency * i / 48000.0));
    const float frame[2] = {v, v};
    std::fwrite(frame, sizeof frame, 1, f);
  }
  std::fclose(f);
  std::vector<std::string> argv = {"pacat",        "--playback",       "--raw", "--format=float32le", "--rate=48000",
                                   "--channels=2", "--latency-msec=20"};
  // Without a device the stream is the server's to place: on the default sink, and moved
  // with it when the default changes.
  if (!sink.empty()) argv.push_back("--device=" + sink);
  argv.push_back(path);
  player_ = Spawn(argv, dir_ + "/pacat.log");
  return player_ > 0;
}

void PulseTestServer::StopTone() { EndProcess(player_); }
