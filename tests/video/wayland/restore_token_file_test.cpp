// The kept restore token: written whole with the user's own permissions, read back only when
// it is a token, replaced by the newest.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "video/wayland/restore_token_file.h"

namespace {

class RestoreTokenFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv-token-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/state/quorven-link/screencast-token";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
  std::string path_;
};

TEST_F(RestoreTokenFileTest, NewestTokenIsKeptPrivatelyAndReadBack) {
  EXPECT_EQ(ReadRestoreToken(path_), "");
  ASSERT_TRUE(WriteRestoreToken(path_, "first-token"));
  ASSERT_TRUE(WriteRestoreToken(path_, "second-token"));
  EXPECT_EQ(ReadRestoreToken(path_), "second-token");
  struct stat info = {};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir_ + "/state/quorven-link").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(path_ + ".new"));
  const TokenStore store = FileTokenStore(path_);
  EXPECT_EQ(store.read(), "second-token");
  EXPECT_TRUE(store.write("third"));
  EXPECT_EQ(store.read(), "third");
}

TEST_F(RestoreTokenFileTest, GarbageIsNeitherWrittenNorPassedOn) {
  EXPECT_FALSE(WriteRestoreToken(path_, "two words"));
  EXPECT_FALSE(WriteRestoreToken(path_, ""));
  EXPECT_FALSE(WriteRestoreToken("", "token"));
  std::filesystem::create_directories(dir_ + "/state/quorven-link");
  for (const std::string& text : {std::string("with space\n"), std::string(5000, 'x'), std::string("\x01\x02")}) {
    std::ofstream(path_, std::ios::binary) << text;
    EXPECT_EQ(ReadRestoreToken(path_), "");
  }
  std::ofstream(path_, std::ios::binary) << "edited-by-hand\r\n";
  EXPECT_EQ(ReadRestoreToken(path_), "edited-by-hand");
  // A link planted in the token's place is not followed.
  std::filesystem::remove(path_);
  std::ofstream(dir_ + "/elsewhere") << "planted";
  std::filesystem::create_symlink(dir_ + "/elsewhere", path_);
  EXPECT_EQ(ReadRestoreToken(path_), "");
}

}  // namespace
