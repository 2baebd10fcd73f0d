// The fields of the phone's commands that the window reads, through the link's JSON readers.
#pragma once

#include <cstdint>
#include <string>

// Each returns whether the key was found with a value of its kind; out is set only then
// (a string may hold a partial read on failure).
bool ReadCommandString(const std::string& json, const char* key, std::string& out);
bool ReadCommandBool(const std::string& json, const char* key, bool& out);
bool ReadCommandNumber(const std::string& json, const char* key, double& out);

// A "display" command's id truncated toward zero. Values no display id can have (NaN,
// beyond 32 bits) become 0, which names no display, so the first display is chosen.
int32_t TruncateDisplayId(double id);
