#include "window/command_fields.h"

#include <cmath>
#include <limits>

#include "link/json.h"

bool ReadCommandString(const std::string& json, const char* key, std::string& out) {
  return JsonGetString(json, key, out);
}

bool ReadCommandBool(const std::string& json, const char* key, bool& out) { return JsonGetBool(json, key, out); }

bool ReadCommandNumber(const std::string& json, const char* key, double& out) {
  return JsonGetNumber(json, key, out);
}

int32_t TruncateDisplayId(double id) {
  const double truncated = std::trunc(id);
  if (!(truncated >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
        truncated <= static_cast<double>(std::numeric_limits<int32_t>::max()))) {
    return 0;
  }
  return static_cast<int32_t>(truncated);
}
