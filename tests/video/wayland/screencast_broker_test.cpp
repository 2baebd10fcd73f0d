// The process's one screencast session against scripted portals: one question at a time,
// the refusal that stands, a new choice that asks afresh, a lost session asked for again with
// the kept token, and a question still open when the program ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "tests/video/wayland/scripted_portal.h"
#include "video/wayland/screencast_broker.h"
#include "video/wayland/screencast_rules.h"

namespace {

// What every portal the broker connects shares with the test.
struct Script {
  std::mutex lock;
  std::string failing;
  PortalReply failure;
  bool waitForStop = false;  // Start waits until the broker's stop flag is raised
  std::vector<std::string> tokensPassed;
  int connections = 0;
};

class ScriptPortal : public ScriptedPortal {
 public:
  explicit ScriptPortal(Script& script) : script_(script) {
    std::lock_guard<std::mutex> guard(script_.lock);
    failing = script_.failing;
    failure = script_.failure;
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) == 0) {
      remoteFd = fds[0];
      close(fds[1]);
    }
  }
  void SetStopFlag(const std::atomic<bool>* stop) override { stop_ = stop; }
  PortalReply SelectSources(const SourceSelection& s) override {
    {
      std::lock_guard<std::mutex> guard(script_.lock);
      script_.tokensPassed.push_back(s.restoreToken);
    }
    return ScriptedPortal::SelectSources(s);
  }
  StartReply Start() override {
    if (script_.waitForStop) {
      while (!stop_->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      StartReply stopped;
      stopped.reply = {PortalReply::Stopped, 0};
      return stopped;
    }
    return ScriptedPortal::Start();
  }

 private:
  Script& script_;
  const std::atomic<bool>* stop_ = nullptr;
};

class ScreenCastBrokerTest : public testing::Test {
 protected:
  ScreenCastBrokerTest()
      : broker_(
            [this] {
              {
                std::lock_guard<std::mutex> guard(script_.lock);
                ++script_.connections;
              }
              return std::make_unique<ScriptPortal>(script_);
            },
            Tokens()) {
    broker_.SetChangeHandler([this] { changes_.fetch_add(1); });
  }
  TokenStore Tokens() {
    TokenStore store;
    store.read = [this] {
      std::lock_guard<std::mutex> guard(tokenLock_);
      return token_;
    };
    store.write = [this](const std::string& t) {
      std::lock_guard<std::mutex> guard(tokenLock_);
      token_ = t;
      return true;
    };
    return store;
  }
  ScreenCastBroker::State Settled() {
    ScreenCastStream stream;
    ScreenCastBroker::State state = broker_.Look(stream);
    for (int i = 0; i < 500 && state == ScreenCastBroker::State::Asking; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      state = broker_.Look(stream);
    }
    return state;
  }
  int Connections() {
    std::lock_guard<std::mutex> guard(script_.lock);
    return script_.connections;
  }

  Script script_;
  std::mutex tokenLock_;
  std::string token_;
  std::atomic<int> changes_{0};
  ScreenCastBroker broker_;
};

TEST_F(ScreenCastBrokerTest, OneQuestionGrantsTheOutputAndEachRunGetsItsOwnRemote) {
  ScreenCastStream stream;
  EXPECT_EQ(broker_.Look(stream), ScreenCastBroker::State::Asking);
  EXPECT_EQ(broker_.ProblemText(), kScreenSharingAskingText);
  broker_.Look(stream);  // asking already: no second question
  ASSERT_EQ(Settled(), ScreenCastBroker::State::Granted);
  EXPECT_EQ(Connections(), 1);
  EXPECT_EQ(changes_.load(), 1);
  EXPECT_EQ(broker_.ProblemText(), "");
  broker_.Look(stream);
  EXPECT_EQ(stream.width, 1920);
  EXPECT_EQ(stream.height, 1080);

  int first = -1, second = -1;
  uint32_t node = 0;
  ASSERT_TRUE(broker_.TakeRemote(first, node));
  ASSERT_TRUE(broker_.TakeRemote(second, node));
  EXPECT_EQ(node, 57u);
  EXPECT_NE(first, second);
  EXPECT_GE(fcntl(first, F_GETFD), 0);
  close(first);
  close(second);

  // A new size is told once; the same size again is nothing new.
  broker_.NoteSize(1280, 720);
  broker_.NoteSize(1280, 720);
  EXPECT_EQ(changes_.load(), 2);
  broker_.Look(stream);
  EXPECT_EQ(stream.width, 1280);
}

TEST_F(ScreenCastBrokerTest, RefusalStandsUntilTheUserChoosesAgainWhichAsksAfresh) {
  token_ = "kept";
  {
    std::lock_guard<std::mutex> guard(script_.lock);
    script_.failing = "Start";
    script_.failure = {PortalReply::Cancelled, 1};
  }
  ASSERT_EQ(Settled(), ScreenCastBroker::State::Refused);
  EXPECT_EQ(broker_.ProblemText(), kScreenSharingRefusedText);
  int fd = -1;
  uint32_t node = 0;
  EXPECT_FALSE(broker_.TakeRemote(fd, node));
  EXPECT_EQ(Settled(), ScreenCastBroker::State::Refused);
  EXPECT_EQ(Connections(), 1);
  EXPECT_EQ(changes_.load(), 1);

  {
    std::lock_guard<std::mutex> guard(script_.lock);
    script_.failing.clear();
  }
  broker_.AskAgain();
  ASSERT_EQ(Settled(), ScreenCastBroker::State::Granted);
  std::lock_guard<std::mutex> guard(script_.lock);
  EXPECT_EQ(script_.tokensPassed, (std::vector<std::string>{"kept", ""}));
}

TEST_F(ScreenCastBrokerTest, LostSessionIsAskedForAgainWithTheKeptToken) {
  ASSERT_EQ(Settled(), ScreenCastBroker::State::Granted);
  EXPECT_FALSE(broker_.SessionEnded());
  broker_.ReportLost();
  int fd = -1;
  uint32_t node = 0;
  EXPECT_FALSE(broker_.TakeRemote(fd, node));  // starts the question
  ASSERT_EQ(Settled(), ScreenCastBroker::State::Granted);
  ASSERT_TRUE(broker_.TakeRemote(fd, node));
  close(fd);
  std::lock_guard<std::mutex> guard(script_.lock);
  EXPECT_EQ(script_.connections, 2);
  EXPECT_EQ(script_.tokensPassed, (std::vector<std::string>{"", "token-1"}));
}

// A portal that failed is asked again, but not at once: a capture run retries its set-up four
// times a second.
TEST(ScreenCastBrokerRetry, FailedPortalIsAskedAgainAfterAWhile) {
  Script script;
  script.failing = "CreateSession";
  script.failure = {PortalReply::Error, 5};
  int connections = 0;
  ScreenCastBroker broker(
      [&] {
        ++connections;
        return std::make_unique<ScriptPortal>(script);
      },
      TokenStore(), std::chrono::milliseconds(300));
  ScreenCastStream stream;
  broker.Look(stream);
  const auto settle = [&] {
    ScreenCastBroker::State state = broker.Look(stream);
    for (int i = 0; i < 500 && state == ScreenCastBroker::State::Asking; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      state = broker.Look(stream);
    }
    return state;
  };
  ASSERT_EQ(settle(), ScreenCastBroker::State::Failed);
  EXPECT_EQ(connections, 1);
  script.failing.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(settle(), ScreenCastBroker::State::Granted);
  EXPECT_EQ(connections, 2);
}

TEST(ScreenCastBrokerEnd, QuestionStillOpenAtTheEndIsTakenBackPromptly) {
  Script script;
  script.waitForStop = true;
  auto broker =
      std::make_unique<ScreenCastBroker>([&] { return std::make_unique<ScriptPortal>(script); }, TokenStore());
  ScreenCastStream stream;
  EXPECT_EQ(broker->Look(stream), ScreenCastBroker::State::Asking);
  const auto start = std::chrono::steady_clock::now();
  broker.reset();
  // Bounded by the stop check, not by the user.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
