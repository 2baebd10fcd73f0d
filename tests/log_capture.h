// Points the process log at a fresh temporary file for one test and reads it back.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/log.h"

class LogCapture {
 public:
  explicit LogCapture(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / "qv-tests";
    std::filesystem::create_directories(dir);
    path_ = dir / (name + ".log");
    LogOpen(ToWide(path_.u8string()));
  }
  std::string Text() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // How many lines end with message (the time of day stands before it).
  int Lines(const std::string& message) const {
    const std::string text = Text();
    int count = 0;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() >= message.size() + 1 &&
          line.compare(line.size() - message.size(), message.size(), message) == 0 &&
          line[line.size() - message.size() - 1] == ' ') {
        ++count;
      }
      start = end + 1;
    }
    return count;
  }

 private:
  std::filesystem::path path_;
};
