#include "program/run_log.h"

#include "base/log.h"

WideString InstanceLogName(int instance) {
  return instance <= 1 ? WideString(u"link.log") : u"link-" + ToWide(std::to_string(instance)) + u".log";
}

std::string OpenRunLog(const WideString* given, const WideString& defaultPath, WideString& used) {
  std::string whyNot;
  if (given && LogOpen(*given, kLogFileCap, &whyNot)) {
    used = *given;
    return {};
  }
  std::string note = given ? "log: " + ToUtf8(*given) + " cannot be written (" + whyNot + "); " : std::string();
  used.clear();
  if (defaultPath.empty()) return given ? note + "no log file" : std::string();
  if (LogOpen(defaultPath, kLogFileCap, &whyNot)) {
    used = defaultPath;
    return given ? note + "the log is " + ToUtf8(defaultPath) + " instead" : std::string();
  }
  return given ? note + "nor can " + ToUtf8(defaultPath) + " (" + whyNot + "): no log file"
               : "log: " + ToUtf8(defaultPath) + " cannot be written (" + whyNot + "); no log file";
}
