// Capture on a headless Wayland desktop of the test's own (with_wayland_stack.sh): the
// screencast portal's permission, the PipeWire stream's pictures and their times, the idle
// repeat, the kept token and a refusal, against the real portal, backend and compositor.
// The compositor paints the whole output in one colour on request, so every pixel is known.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "tests/video/x11/xvfb_server.h"
#include "video/convert/frame_convert.h"
#include "video/linux/screen_system_linux.h"
#include "video/screen_capture.h"
#include "video/screen_device.h"
#include "video/video_source.h"
#include "video/wayland/restore_token_file.h"
#include "video/wayland/screencast_broker.h"
#include "video/wayland/screencast_portal_sdbus.h"

namespace {

// The backend's stale screencopy request after a cast ends can swallow one change; a change
// not seen is made again at this pace.
constexpr double kRepaintEvery = 0.3;
constexpr double kWaitLimit = 5.0;

std::string StackFile(const char* name) {
  const char* dir = std::getenv("QV_STACK_DIR");
  return dir ? std::string(dir) + "/" + name : std::string();
}

void Paint(uint32_t rgb) {
  char colour[16];
  std::snprintf(colour, sizeof(colour), "#%06x", static_cast<unsigned>(rgb & 0xffffff));
  RunProgram({"/usr/bin/swaymsg", "output", "HEADLESS-1", "bg", colour, "solid_color"});
}

void Resize(const char* mode) { RunProgram({"/usr/bin/swaymsg", "output", "HEADLESS-1", "resolution", mode}); }

void ChooserAnswers(const std::string& output) { std::ofstream(StackFile("chooser-answer")) << output; }

// How often the desktop put its question (its chooser ran).
int Questions() {
  std::ifstream in(StackFile("chooser.log"));
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

bool WaitFor(const std::function<bool()>& condition, double limit = kWaitLimit) {
  const double end = MonotonicSeconds() + limit;
  while (!condition()) {
    if (MonotonicSeconds() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool CanvasIs(const uint8_t* canvas, int32_t w, int32_t h, uint32_t rgb) {
  const uint8_t b = rgb & 0xff, g = (rgb >> 8) & 0xff, r = (rgb >> 16) & 0xff;
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    if (canvas[i * 4] != b || canvas[i * 4 + 1] != g || canvas[i * 4 + 2] != r) return false;
  }
  return true;
}

std::vector<uint8_t> SolidNv12(int32_t w, int32_t h, uint32_t rgb) {
  std::vector<uint8_t> bgrx(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < bgrx.size(); i += 4) {
    bgrx[i] = rgb & 0xff;
    bgrx[i + 1] = (rgb >> 8) & 0xff;
    bgrx[i + 2] = (rgb >> 16) & 0xff;
  }
  std::vector<uint8_t> nv12(Nv12FrameBytes(w, h));
  ConvertToNV12(bgrx.data(), w * 4, w, h, nv12.data());
  return nv12;
}

struct Frame {
  double sentAt;
  std::vector<uint8_t> nv12;
};

class RecordingSink : public FrameSink {
 public:
  void SubmitFrame(const uint8_t* data, int32_t width, int32_t height, double) override {
    frames.push_back({MonotonicSeconds(), std::vector<uint8_t>(data, data + Nv12FrameBytes(width, height))});
  }
  std::vector<Frame> frames;
};

// A capture run over the session's system, as the program has it, recording what it sends.
struct CaptureRun {
  explicit CaptureRun(const DisplayTarget& display) : d(display) {}
  // Paints rgb (again every 300 ms while unseen), passing, until a frame of it was sent.
  bool PaintUntilSent(uint32_t rgb) {
    const std::vector<uint8_t> expected = SolidNv12(d.width, d.height, rgb);
    const double end = MonotonicSeconds() + kWaitLimit;
    double lastPaint = -1.0;
    while (MonotonicSeconds() < end) {
      if (!sink.frames.empty() && sink.frames.back().nv12 == expected) return true;
      if (lastPaint < 0 || MonotonicSeconds() - lastPaint >= kRepaintEvery) {
        lastPaint = MonotonicSeconds();
        Paint(rgb);
      }
      capture.Pass();
    }
    return false;
  }
  const DisplayTarget d;
  RecordingSink sink;
  std::atomic<bool> resend{false};
  SourceStatus status;
  const ScreenSystem system{EnumerateDisplays, CreateScreenDevice, SessionScreenSourceNames(), NoScreenText};
  ScreenCapture capture{system, &sink, resend, status, SystemPacingClock()};
};

class WaylandCapture : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(StackFile("chooser.log").empty()) << "run under with_wayland_stack.sh";
    ChooserAnswers("HEADLESS-1");
    ASSERT_EQ(SelectScreenBackend().backend, ScreenBackend::Portal);
    SetScreenChangeHandler([] { changes.fetch_add(1); });
  }
  // The process's own session: granted once, shared by every test of the suite.
  DisplayTarget Granted() {
    std::vector<DisplayTarget> displays;
    EXPECT_TRUE(WaitFor([&] { return !(displays = EnumerateDisplays()).empty(); }));
    return displays.empty() ? DisplayTarget() : displays.front();
  }
  // Paints rgb (again every 300 ms while unseen) until the device holds a frame of exactly
  // that colour: the frame's time, when it was acquired, and the start of the paint it shows.
  bool PaintUntilSeen(ScreenDevice& device, const DisplayTarget& d, uint32_t rgb, double& presentTime,
                      double& arrivedAt, double& paintedAt) {
    const double end = MonotonicSeconds() + kWaitLimit;
    double lastPaint = -1.0;
    std::vector<double> paints;
    while (MonotonicSeconds() < end) {
      if (lastPaint < 0 || MonotonicSeconds() - lastPaint >= kRepaintEvery) {
        lastPaint = MonotonicSeconds();
        paints.push_back(lastPaint);
        Paint(rgb);
      }
      const AcquireResult a = device.AcquireFrame(30);
      arrivedAt = MonotonicSeconds();
      if (a.kind == AcquireResult::Lost) return false;
      if (a.kind != AcquireResult::Acquired || !a.newImage || !device.CopyImageToCanvas()) continue;
      if (!CanvasIs(device.CanvasPixels(), d.width, d.height, rgb)) continue;
      presentTime = a.presentTime;
      paintedAt = paints.front();
      for (double p : paints) {
        if (p <= presentTime) paintedAt = p;
      }
      return true;
    }
    return false;
  }

  static std::atomic<int> changes;
};

std::atomic<int> WaylandCapture::changes{0};

// Each colour reaches the canvas exactly (no channel swapped, no row shifted, no pointer
// drawn over it), stamped with the compositor's time of the frame, and arrives within 100 ms
// of that time. (From the paint command to the frame the compositor also restarts its
// background client, which a loaded machine makes slow: that part is not ours to bound.)
TEST_F(WaylandCapture, PaintedColoursArriveExactlyAndPromptly) {
  const DisplayTarget d = Granted();
  ASSERT_EQ(d.width, 1920);
  ASSERT_EQ(d.height, 1080);
  std::unique_ptr<ScreenDevice> device = CreateScreenDevice(d);
  ASSERT_TRUE(device->OpenCanvas(d.width, d.height));
  ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
  for (uint32_t rgb : {0xff0000u, 0x00ff00u, 0x0000ffu, 0x123456u, 0xfedcbau, 0x000000u, 0xffffffu}) {
    SCOPED_TRACE(rgb);
    double presentTime = 0.0;
    double arrivedAt = 0.0;
    double paintedAt = 0.0;
    ASSERT_TRUE(PaintUntilSeen(*device, d, rgb, presentTime, arrivedAt, paintedAt));
    EXPECT_GT(presentTime, paintedAt);
    EXPECT_LE(presentTime, arrivedAt);
    EXPECT_LT(arrivedAt - presentTime, 0.1);
  }
  device->ReleaseDuplication();
}

// A still screen sends nothing through PipeWire; the capture loop repeats the last picture
// half a second after it and then every quarter second, as on any system.
TEST_F(WaylandCapture, StillScreenIsRepeatedAtTheIdlePace) {
  CaptureRun run(Granted());
  ASSERT_TRUE(run.capture.Begin(1));
  EXPECT_EQ(run.status.SourceName(), u"PipeWire");
  ASSERT_TRUE(run.PaintUntilSent(0x336699));
  const std::vector<Frame>& frames = run.sink.frames;
  const std::vector<uint8_t> expected = frames.back().nv12;
  const size_t first = frames.size() - 1;
  const double seen = frames.back().sentAt;
  while (MonotonicSeconds() < seen + 2.05) run.capture.Pass();
  run.capture.End();
  // 0.5, 0.75, ... 2.0 after the picture: seven repeats of it.
  const size_t repeats = frames.size() - 1 - first;
  EXPECT_GE(repeats, 6u);
  EXPECT_LE(repeats, 8u);
  for (size_t i = first + 1; i < frames.size(); ++i) EXPECT_EQ(frames[i].nv12, expected);
  if (repeats > 0) {
    EXPECT_GE(frames[first + 1].sentAt - seen, 0.45);
  }
}

// The PipeWire node of the output the backend shares now, from pw-cli's listing; 0 if none.
uint32_t SharedNode() {
  FILE* list = popen("pw-cli ls Node", "r");
  if (!list) return 0;
  uint32_t id = 0;
  uint32_t shared = 0;
  char line[512];
  while (std::fgets(line, sizeof(line), list)) {
    unsigned value = 0;
    if (std::sscanf(line, " id %u,", &value) == 1) id = value;
    if (std::strstr(line, "node.name = \"xdg-desktop-portal-wlr\"")) shared = id;
  }
  pclose(list);
  return shared;
}

// The shared output's node going away (its backend restarted, say) is a lost capture: the run
// sets up again through a new session, restored from the kept permission without a question,
// and the pictures go on.
TEST_F(WaylandCapture, LostCaptureIsRecoveredWithoutAQuestion) {
  CaptureRun run(Granted());
  ASSERT_TRUE(run.capture.Begin(1));
  ASSERT_TRUE(run.PaintUntilSent(0x204060));
  const uint32_t node = SharedNode();
  ASSERT_NE(node, 0u);
  const int asked = Questions();
  RunProgram({"/usr/bin/pw-cli", "destroy", std::to_string(node)});
  EXPECT_TRUE(run.PaintUntilSent(0x604020));
  EXPECT_NE(SharedNode(), node);
  EXPECT_EQ(Questions(), asked);
  run.capture.End();
}

// A session of its own, with the token kept in a file of the test's.
struct OwnSession {
  explicit OwnSession(const std::string& tokenPath) : broker(ConnectScreenCastPortal, FileTokenStore(tokenPath)) {}
  ScreenCastBroker::State Answer() {
    ScreenCastStream stream;
    ScreenCastBroker::State state = broker.Look(stream);
    WaitFor([&] { return (state = broker.Look(stream)) != ScreenCastBroker::State::Asking; });
    return state;
  }
  ScreenCastBroker broker;
};

// The first grant is kept as a token of the user's own (mode 0600); a later session restores
// it without asking the user again.
TEST_F(WaylandCapture, RestoreTokenIsKeptAndReusedWithoutAQuestion) {
  const std::string path = StackFile("token-test/quorven-link/screencast-token");
  std::remove(path.c_str());
  const int asked = Questions();
  {
    OwnSession first(path);
    ASSERT_EQ(first.Answer(), ScreenCastBroker::State::Granted);
  }
  EXPECT_EQ(Questions(), asked + 1);
  const std::string token = ReadRestoreToken(path);
  EXPECT_FALSE(token.empty());
  struct stat info = {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  {
    OwnSession second(path);
    EXPECT_EQ(second.Answer(), ScreenCastBroker::State::Granted);
  }
  EXPECT_EQ(Questions(), asked + 1);
  // The newest token is the one kept.
  EXPECT_FALSE(ReadRestoreToken(path).empty());
}

// A refusal is a status of its own, and it stands: the desktop is not asked again until the
// user chooses a display.
TEST_F(WaylandCapture, RefusedRequestGivesItsStatusAndIsNotRepeated) {
  ChooserAnswers("");
  const int asked = Questions();
  OwnSession refused(StackFile("refused/screencast-token"));
  EXPECT_EQ(refused.Answer(), ScreenCastBroker::State::Refused);
  EXPECT_EQ(refused.broker.ProblemText(), kScreenSharingRefusedText);
  EXPECT_EQ(refused.Answer(), ScreenCastBroker::State::Refused);
  EXPECT_EQ(Questions(), asked + 1);
  int fd = -1;
  uint32_t node = 0;
  EXPECT_FALSE(refused.broker.TakeRemote(fd, node));
  ChooserAnswers("HEADLESS-1");
  refused.broker.AskAgain();
  EXPECT_EQ(refused.Answer(), ScreenCastBroker::State::Granted);
  EXPECT_EQ(Questions(), asked + 2);
}

// The output's new size reaches the display list, and the program is told. (Last: the
// others expect the output's first size.)
TEST_F(WaylandCapture, NewOutputSizeChangesTheDisplayList) {
  DisplayTarget d = Granted();
  std::unique_ptr<ScreenDevice> device = CreateScreenDevice(d);
  ASSERT_TRUE(device->OpenCanvas(d.width, d.height));
  ASSERT_EQ(device->SetUpDuplication().kind, DuplicationResult::Ok);
  const int before = changes.load();
  Resize("1280x720");
  const bool resized = WaitFor([&] {
    device->AcquireFrame(10);
    const std::vector<DisplayTarget> list = EnumerateDisplays();
    return !list.empty() && list.front().width == 1280 && list.front().height == 720;
  });
  Resize("1920x1080");
  EXPECT_TRUE(resized);
  EXPECT_GT(changes.load(), before);
  EXPECT_TRUE(WaitFor([&] {
    device->AcquireFrame(10);
    const std::vector<DisplayTarget> list = EnumerateDisplays();
    return !list.empty() && list.front().width == 1920;
  }));
  device->ReleaseDuplication();
}

}  // namespace
