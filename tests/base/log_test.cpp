#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/log.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* kLineEnd = "\r\n";  // text mode
#else
constexpr const char* kLineEnd = "\n";
#endif

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

WideString PathText(const fs::path& p) { return ToWide(p.u8string()); }

TEST(LogLine, FormatAtAFixedTime) {
  EXPECT_EQ(FormatLogLine({9, 5, 3, 7}, "bye"), "09:05:03.007 bye\n");
  EXPECT_EQ(FormatLogLine({23, 59, 59, 999}, ""), "23:59:59.999 \n");
}

TEST(LogFile, CutsLongMessagesAndMovesToANewFile) {
  const fs::path dir = fs::temp_directory_path() / "qv-log-test";
  fs::create_directories(dir);
  const fs::path first = dir / "first.log", second = dir / "second.log";

  LogOpen(PathText(first));
  const std::string longText(2000, 'x');
  Log("%s", longText.c_str());
  Log("external %s stays text", "%d%s%n");  // arguments are never a format
  LogOpen(PathText(second));
  Log("only in the second file");

  const std::string a = ReadAll(first);
  // "hh:mm:ss.mmm " + 1023 bytes + the line end.
  const size_t firstEnd = a.find(kLineEnd);
  ASSERT_NE(firstEnd, std::string::npos);
  EXPECT_EQ(firstEnd, 13u + kLogMessageLimit);
  EXPECT_EQ(a.substr(13, kLogMessageLimit), std::string(kLogMessageLimit, 'x'));
  EXPECT_NE(a.find(std::string(" external %d%s%n stays text") + kLineEnd), std::string::npos);
  EXPECT_EQ(a.find("only in the second file"), std::string::npos);
  EXPECT_EQ(a[2], ':');
  EXPECT_EQ(a[8], '.');

  const std::string b = ReadAll(second);
  EXPECT_EQ(b.substr(12), std::string(" only in the second file") + kLineEnd);

  LogOpen(PathText(dir / "missing-folder" / "x.log"));  // fails silently: no file
  Log("goes nowhere");
  fs::remove_all(dir);
}

}  // namespace
