#include "tools/receiver/take_recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <tuple>

namespace {

// What the recorder handed the container, in order.
struct Written {
  bool began = false;
  bool pictureTrack = false;
  std::vector<uint8_t> headerSps;
  struct Picture {
    int64_t timeUs, durationUs;
    bool keyframe;
    std::vector<uint8_t> bytes;
  };
  std::vector<Picture> pictures;
  struct Sound {
    int64_t firstFrame;
    uint32_t frames;
    float firstSample;
  };
  std::vector<Sound> sounds;
  bool finished = false;
};

class ScriptedWriter : public ContainerWriter {
 public:
  explicit ScriptedWriter(Written& out) : out_(out) {}
  bool Create(const std::string&) override { return true; }
  bool Begin(const PictureTrack* picture) override {
    out_.began = true;
    out_.pictureTrack = picture != nullptr;
    if (picture) out_.headerSps = picture->sps;
    return true;
  }
  bool WritePicture(int64_t timeUs, int64_t durationUs, bool keyframe, const uint8_t* data, size_t size) override {
    out_.pictures.push_back({timeUs, durationUs, keyframe, std::vector<uint8_t>(data, data + size)});
    return true;
  }
  bool WriteSound(int64_t firstFrame, const uint8_t* samples, uint32_t frames) override {
    float first = 0;
    std::memcpy(&first, samples, sizeof first);
    out_.sounds.push_back({firstFrame, frames, first});
    return true;
  }
  bool Finish() override {
    out_.finished = true;
    return true;
  }
  const std::string& Error() const override { return error_; }

 private:
  Written& out_;
  std::string error_;
};

using SoundRun = std::tuple<int64_t, int64_t, float>;  // first frame, frames, the samples' value

// The sound track as runs of one value, neighbours merged.
std::vector<SoundRun> SoundRuns(const Written& written) {
  std::vector<SoundRun> runs;
  for (const Written::Sound& s : written.sounds) {
    if (!runs.empty() && std::get<2>(runs.back()) == s.firstSample &&
        std::get<0>(runs.back()) + std::get<1>(runs.back()) == s.firstFrame) {
      std::get<1>(runs.back()) += s.frames;
    } else {
      runs.emplace_back(s.firstFrame, s.frames, s.firstSample);
    }
  }
  return runs;
}

class TakeRecorderTest : public ::testing::Test {
 protected:
  Written written;
  TakeRecorder take{std::make_unique<ScriptedWriter>(written)};

  void Config(uint8_t spsTag) {
    sps_ = {0x67, spsTag};
    VideoConfigPayload config{640, 360, sps_.data(), sps_.size(), pps_.data(), pps_.size()};
    take.OnVideoConfig(config);
  }
  void Picture(double t, bool key) {
    const uint8_t unit[] = {0, 0, 0, 1, static_cast<uint8_t>(key ? 0x65 : 0x41)};
    take.OnPicture(VideoFramePayload{t, key, unit, sizeof unit});
  }
  // frames of sound whose every sample is value.
  void Sound(double t, uint32_t frames, float value = 0.5f) {
    samples_.assign(2 * frames, value);
    take.OnSound(AudioBlockPayload{t, frames, reinterpret_cast<const uint8_t*>(samples_.data())});
  }

 private:
  std::vector<uint8_t> sps_, pps_{0x68, 1};
  std::vector<float> samples_;
};

// The sound of an instant comes before the encoder's picture of it: the take starts at the
// picture's earlier stamp, and the sound before that instant is not lost.
TEST_F(TakeRecorderTest, StartsAtTheEarlierOfKeyframeAndSoundWhicheverArrivesFirst) {
  Config(1);
  Sound(10.010, 480);     // arrives first
  Picture(10.000, true);  // dated earlier, encoded later
  Sound(10.020, 480);
  Picture(10.250, false);
  ASSERT_TRUE(take.Finish());
  ASSERT_TRUE(written.pictureTrack);
  ASSERT_EQ(written.pictures.size(), 2u);
  EXPECT_EQ(written.pictures[0].timeUs, 0);
  EXPECT_EQ(written.pictures[0].durationUs, 250000);
  EXPECT_EQ(written.pictures[1].timeUs, 250000);
  // 10 ms of silence, both blocks where their stamps put them, and silence to the take's end:
  // the last picture lasts as long as the one before it when the sound has already ended.
  const std::vector<SoundRun> runs{{0, 480, 0.0f}, {480, 960, 0.5f}, {1440, 24000 - 1440, 0.0f}};
  EXPECT_EQ(SoundRuns(written), runs);
  EXPECT_EQ(written.pictures[1].durationUs, 250000);
  EXPECT_NEAR(take.summary().seconds, 0.5, 1e-9);
  EXPECT_EQ(take.summary().silenceFrames, 480 + (24000 - 1440));
  EXPECT_TRUE(written.finished);
}

TEST_F(TakeRecorderTest, SoundTrackIsContinuousWhateverTheDates) {
  struct Case {
    const char* what;
    std::vector<double> starts;  // 480-frame blocks (10 ms)
    std::vector<SoundRun> runs;
    int64_t cut;
  };
  const Case cases[] = {
      {"back to back", {5.0, 5.010, 5.020}, {{0, 1440, 0.5f}}, 0},
      {"jitter of 1 ms is joined", {5.0, 5.011, 5.019}, {{0, 1440, 0.5f}}, 0},
      {"a gap of 20 ms becomes silence", {5.0, 5.030}, {{0, 480, 0.5f}, {480, 960, 0.0f}, {1440, 480, 0.5f}}, 0},
      {"an overlap of 5 ms is cut from the later block", {5.0, 5.005}, {{0, 720, 0.5f}}, 240},
      {"a block wholly inside the one before is dropped", {5.0, 5.0, 5.010}, {{0, 960, 0.5f}}, 480},
  };
  for (const Case& c : cases) {
    Written out;
    TakeRecorder recorder(std::make_unique<ScriptedWriter>(out));
    std::vector<float> samples(960, 0.5f);
    for (double start : c.starts) {
      recorder.OnSound(AudioBlockPayload{start, 480, reinterpret_cast<const uint8_t*>(samples.data())});
    }
    ASSERT_TRUE(recorder.Finish()) << c.what;
    EXPECT_EQ(SoundRuns(out), c.runs) << c.what;
    EXPECT_EQ(recorder.summary().cutFrames, c.cut) << c.what;
    EXPECT_FALSE(out.pictureTrack) << c.what;  // no picture came
  }
}

// A still screen sends four pictures a second: each lasts until the next, and the last until
// the sound ends, so that the take is as long as what was sent.
TEST_F(TakeRecorderTest, StillScreenLastsAsLongAsTheSound) {
  Config(1);
  Picture(20.0, true);
  for (int i = 0; i < 100; ++i) Sound(20.0 + i * 0.01, 480);
  Picture(20.5, false);
  Picture(20.75, false);
  ASSERT_TRUE(take.Finish());
  ASSERT_EQ(written.pictures.size(), 3u);
  EXPECT_EQ(written.pictures[0].durationUs, 500000);
  EXPECT_EQ(written.pictures[1].durationUs, 250000);
  EXPECT_EQ(written.pictures[2].timeUs, 750000);
  EXPECT_EQ(written.pictures[2].durationUs, 250000);  // to the sound's end at 1.0 s
  EXPECT_DOUBLE_EQ(take.summary().seconds, 1.0);
  EXPECT_EQ(take.summary().soundFrames, 48000);
  EXPECT_EQ(take.summary().silenceFrames, 0);
}

TEST_F(TakeRecorderTest, PicturesStartAtAKeyframeAndNewParameterSetsGoInBand) {
  Picture(1.0, true);  // before any VideoConfig: nothing to decode it with
  Config(1);
  Picture(1.1, false);  // before the first keyframe
  Picture(1.2, true);
  Sound(1.2, 480);
  Picture(1.3, true);  // the same sets: nothing added
  Config(2);           // another size or encoder
  Picture(1.4, true);
  Picture(1.5, false);
  ASSERT_TRUE(take.Finish());
  EXPECT_EQ(take.summary().droppedPictures, 2);
  ASSERT_EQ(written.pictures.size(), 4u);
  EXPECT_EQ(written.headerSps, (std::vector<uint8_t>{0x67, 1}));
  EXPECT_EQ(written.pictures[0].timeUs, 0);
  EXPECT_EQ(written.pictures[1].bytes.size(), 5u);
  const std::vector<uint8_t> inBand{0, 0, 0, 2, 0x67, 2, 0, 0, 0, 2, 0x68, 1, 0, 0, 0, 1, 0x65};
  EXPECT_EQ(written.pictures[2].bytes, inBand);
  EXPECT_EQ(written.pictures[3].bytes.size(), 5u);
}

// Without a keyframe within the hold, the take has sound only: a later picture has no
// track to go in, and is counted rather than written.
TEST_F(TakeRecorderTest, PicturesThatComeAfterASoundOnlyStartAreLeftOut) {
  Config(1);
  for (int i = 0; i < 210; ++i) Sound(3.0 + i * 0.01, 480);
  Picture(5.5, true);
  ASSERT_TRUE(take.Finish());
  EXPECT_FALSE(written.pictureTrack);
  EXPECT_TRUE(written.pictures.empty());
  EXPECT_EQ(take.summary().droppedPictures, 1);
  EXPECT_EQ(take.summary().soundFrames, 210 * 480);
}

TEST_F(TakeRecorderTest, BrokenDatesAreLeftOut) {
  Config(1);
  Picture(7.0, true);
  Sound(7.0, 480);
  Sound(std::numeric_limits<double>::quiet_NaN(), 480);
  Sound(std::numeric_limits<double>::infinity(), 480);
  Sound(7.0 + TakeRecorder::kLargestJumpSeconds + 1, 480);  // would be an hour of silence
  Sound(7.010, 480);
  ASSERT_TRUE(take.Finish());
  EXPECT_EQ(take.summary().soundFrames, 960);
  EXPECT_EQ(take.summary().silenceFrames, 0);
}

TEST_F(TakeRecorderTest, NothingReceivedWritesNoHeader) {
  ASSERT_TRUE(take.Finish());
  EXPECT_FALSE(written.began);
  EXPECT_TRUE(written.finished);
  EXPECT_EQ(take.summary().seconds, 0);
}

}  // namespace
