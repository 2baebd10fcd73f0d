#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "link/packet.h"
#include "tools/receiver/annexb_writer.h"
#include "tools/receiver/host_port.h"
#include "tools/receiver/take_simulator.h"
#include "tools/receiver/wav_writer.h"

namespace {

TEST(AnnexBTest, LengthPrefixesBecomeStartCodes) {
  const std::vector<uint8_t> accessUnit{0, 0, 0, 3, 0x65, 0xAA, 0xBB, 0, 0, 0, 0, 0, 0, 0, 1, 0x41};
  std::vector<uint8_t> out{0xEE};
  ASSERT_TRUE(AppendAnnexB(accessUnit.data(), accessUnit.size(), out));
  const std::vector<uint8_t> expected{0xEE, 0, 0, 0, 1, 0x65, 0xAA, 0xBB, 0, 0, 0, 1, 0, 0, 0, 1, 0x41};
  EXPECT_EQ(out, expected);  // the empty NAL unit in the middle keeps its start code
}

TEST(AnnexBTest, BrokenLengthsLeaveTheOutputAlone) {
  const std::vector<std::vector<uint8_t>> broken{
      {0, 0, 0, 5, 0x65, 0xAA},        // runs past the end
      {0, 0, 0, 1, 0x65, 0, 0},        // a cut length prefix after a good unit
      {0xFF, 0xFF, 0xFF, 0xFF, 0x65},  // a length that would wrap a 32-bit sum
  };
  for (const std::vector<uint8_t>& accessUnit : broken) {
    std::vector<uint8_t> out{0xEE};
    EXPECT_FALSE(AppendAnnexB(accessUnit.data(), accessUnit.size(), out));
    EXPECT_EQ(out, std::vector<uint8_t>{0xEE});
  }
}

uint32_t U32LE(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t U16LE(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

TEST(WavWriterTest, HeaderDescribesFloatStereoAt48k) {
  const std::vector<uint8_t> header = WavFloatStereoHeader(10);
  ASSERT_EQ(header.size(), 58u);
  EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "RIFF");
  EXPECT_EQ(U32LE(header, 4), 50u + 80u);
  EXPECT_EQ(std::string(header.begin() + 8, header.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(U32LE(header, 16), 18u);
  EXPECT_EQ(U16LE(header, 20), 3);  // IEEE float
  EXPECT_EQ(U16LE(header, 22), 2);
  EXPECT_EQ(U32LE(header, 24), 48000u);
  EXPECT_EQ(U32LE(header, 28), 384000u);
  EXPECT_EQ(U16LE(header, 32), 8);
  EXPECT_EQ(U16LE(header, 34), 32);
  EXPECT_EQ(std::string(header.begin() + 38, header.begin() + 42), "fact");
  EXPECT_EQ(U32LE(header, 46), 10u);
  EXPECT_EQ(std::string(header.begin() + 50, header.begin() + 54), "data");
  EXPECT_EQ(U32LE(header, 54), 80u);
}

TEST(WavWriterTest, FinishFixesTheSizesUpAfterTheSamples) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "qv_receiver_test.wav";
  WavWriter writer;
  ASSERT_TRUE(writer.Open(path.string()));
  const float block1[] = {0.5f, -0.5f, 0.25f, -0.25f};
  const float block2[] = {1.0f, -1.0f};
  writer.Append(reinterpret_cast<const uint8_t*>(block1), 2);
  writer.Append(reinterpret_cast<const uint8_t*>(block2), 1);
  ASSERT_TRUE(writer.Finish());

  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  file.close();
  std::filesystem::remove(path);
  ASSERT_EQ(bytes.size(), 58u + 24u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 58), WavFloatStereoHeader(3));
  float last;
  std::memcpy(&last, bytes.data() + 58 + 5 * 4, 4);
  EXPECT_EQ(last, -1.0f);
}

TEST(HostPortTest, Cases) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
  };
  const Case cases[] = {
      {"192.168.1.5", true, "192.168.1.5", 52790},
      {"desk:6000", true, "desk", 6000},
      {"[::1]:7000", true, "::1", 7000},
      {"[::1]", true, "::1", 52790},
      {"::1", true, "::1", 52790},
      {"fe80::1:2", true, "fe80::1:2", 52790},
      {"desk:", false, "", 0},
      {"desk:70000", false, "", 0},
      {"desk:0", false, "", 0},
      {"desk:12a", false, "", 0},
      {"[::1]7000", false, "", 0},
      {"[]:1", false, "", 0},
      {":5000", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string host;
    uint16_t port = 0;
    EXPECT_EQ(ParseHostPort(c.text, 52790, host, port), c.ok);
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

TEST(TakeSimulatorTest, ToggleStartsAndStopsAndReportsWholeSeconds) {
  TakeSimulator take;
  EXPECT_FALSE(take.Tick(10.0).has_value());
  EXPECT_EQ(take.Toggle(10.0), "{\"cmd\":\"status\",\"recording\":true,\"seconds\":0}");
  EXPECT_EQ(take.Tick(12.9).value(), "{\"cmd\":\"status\",\"recording\":true,\"seconds\":2}");
  EXPECT_EQ(take.Toggle(13.5), "{\"cmd\":\"status\",\"recording\":false,\"seconds\":3}");
  EXPECT_FALSE(take.Tick(14.0).has_value());
}

}  // namespace
