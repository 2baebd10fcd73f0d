// The restore token of the last screen-sharing grant, kept in a file of the user's own (mode
// 0600, replaced whole by a rename so that a crash leaves the old token or the new one).
#pragma once

#include <string>

#include "video/wayland/screencast_steps.h"

// Empty when the file is missing, unreadable or holds no usable token.
std::string ReadRestoreToken(const std::string& path);
// Creates the folders (mode 0700) as needed; false when the token could not be written.
bool WriteRestoreToken(const std::string& path, const std::string& token);

TokenStore FileTokenStore(const std::string& path);
