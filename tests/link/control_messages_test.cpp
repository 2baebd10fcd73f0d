#include "link/control_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link_server.h"
#include "link/packet.h"

namespace {

struct InfoCase {
  const char* label;
  std::u16string name;
  std::vector<DisplayInfo> displays;
  int32_t displayId;
  bool testPattern;
  const char* expected;
};

TEST(BuildInfoTest, Cases) {
  const InfoCase cases[] = {
      {"two displays, first selected",
       u"DESK-7",
       {{1, "Main display", 2560, 1440, 0, 0}, {2, "Display 2", 1920, 1080, 2560, 0}},
       1,
       false,
       "{\"name\":\"DESK-7\",\"version\":1,\"displays\":[{\"id\":1,\"name\":\"Main display\",\"width\":2560,"
       "\"height\":1440},{\"id\":2,\"name\":\"Display 2\",\"width\":1920,\"height\":1080}],"
       "\"activeDisplay\":1,\"testPattern\":false}"},
      {"escaped name, no displays",
       u"a\"\\\tb",
       {},
       3,
       false,
       "{\"name\":\"a\\\"\\\\\\u0009b\",\"version\":1,\"displays\":[],\"activeDisplay\":3,\"testPattern\":false}"},
      {"test pattern",
       u"PC",
       {{1, "Main display", 800, 600, 0, 0}},
       1,
       true,
       "{\"name\":\"PC\",\"version\":1,\"displays\":[{\"id\":1,\"name\":\"Main display\",\"width\":800,"
       "\"height\":600}],\"activeDisplay\":0,\"testPattern\":true}"},
      {"ids unsigned, sizes signed, UTF-8 name",
       u"\u00e9",
       {{-1, "D\"", -5, 0, 0, 0}},
       -2,
       false,
       "{\"name\":\"\xc3\xa9\",\"version\":1,\"displays\":[{\"id\":4294967295,\"name\":\"D\\\"\",\"width\":-5,"
       "\"height\":0}],\"activeDisplay\":4294967294,\"testPattern\":false}"},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(BuildInfo(InfoFields{c.displays, c.displayId, c.testPattern}, c.name), c.expected);
  }
}

// The dispatcher's command path needs no connection: it only calls the callbacks.
class HandleCommandTest : public ::testing::Test {
 protected:
  void Send(const std::string& text, PacketType type = PacketType::Command) {
    HandlePacket(server, static_cast<uint8_t>(type), reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  LinkServer server;
  int keyframes = 0;
  std::vector<std::string> commands;
  void SetUp() override {
    server.keyframeCallback = [this] { ++keyframes; };
    server.commandCallback = [this](const std::string& text) { commands.push_back(text); };
  }
};

TEST_F(HandleCommandTest, KeyframeIsRaisedOnlyForTheExactCommand) {
  Send("{\"cmd\":\"keyframe\"}");
  EXPECT_EQ(keyframes, 1);
  EXPECT_TRUE(commands.empty());

  Send("{\"cmd\":\"keyframe \"}");
  EXPECT_EQ(keyframes, 1);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], "{\"cmd\":\"keyframe \"}");
}

TEST_F(HandleCommandTest, OtherCommandsGoWholeToTheWindowAndTheRestIsIgnored) {
  const std::string status = "{\"cmd\" : \"status\", \"recording\": true, \"seconds\": 12.5}";
  Send(status);
  Send(std::string("{\"cmd\":\"x\0y\"}", 13));  // any bytes, no terminator needed
  Send("{\"cmd\":5}");                          // no string "cmd"
  Send("{\"cmd\":\"status\"}", PacketType::Info);
  Send("", PacketType::Command);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], status);
  EXPECT_EQ(commands[1], std::string("{\"cmd\":\"x\0y\"}", 13));
  EXPECT_EQ(keyframes, 0);
}

TEST(SendWithoutPhoneTest, NothingIsQueued) {
  LinkServer server;
  server.infoProvider = [] { return std::string("{}"); };
  SendInfo(server);
  SendToggleRecord(server);
  EXPECT_EQ(server.QueuedBytes(), 0u);
  EXPECT_EQ(std::string(kToggleRecordCommand).size(), 22u);
}

}  // namespace
