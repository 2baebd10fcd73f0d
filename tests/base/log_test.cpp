#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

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

TEST(LogFile, OldFileName) {
  const std::pair<WideString, WideString> cases[] = {
      {u"C:\\Users\\a\\AppData\\Local\\QUORVEN Link\\link.log",
       u"C:\\Users\\a\\AppData\\Local\\QUORVEN Link\\link.old.log"},
      {u"/tmp/x.LOG", u"/tmp/x.LOG.old"},
      {u"trace.txt", u"trace.txt.old"},
      {u".log", u".old.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToUtf8(OldLogPath(c.first)), ToUtf8(c.second));
}

// Past its cap the file becomes the old file and a new one starts; a second time replaces the
// old file, so at most two files of about the cap stay on the disk, and no line is split.
TEST(LogFile, CappedFileKeepsOneOldFile) {
  const fs::path dir = fs::temp_directory_path() / "qv-log-cap-test";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path path = dir / "link.log", old = dir / "link.old.log";
  // Each line: "hh:mm:ss.mmm line NN" and its end, 21 bytes before the line end; five fill the cap.
  LogOpen(PathText(path), 105);
  for (int i = 10; i < 22; ++i) Log("line %d", i);
  LogOpen(u"");

  auto lines = [](const std::string& text) {
    std::vector<std::string> found;
    for (size_t at = text.find("line "); at != std::string::npos; at = text.find("line ", at + 1)) {
      found.push_back(text.substr(at, 7));
    }
    return found;
  };
  // 10-14 filled the first file, 15-19 the second (now the old one), 20-21 the current one.
  EXPECT_EQ(lines(ReadAll(old)), (std::vector<std::string>{"line 15", "line 16", "line 17", "line 18", "line 19"}));
  EXPECT_EQ(lines(ReadAll(path)), (std::vector<std::string>{"line 20", "line 21"}));
  fs::remove_all(dir);
}

}  // namespace
