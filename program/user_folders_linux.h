// Where the program keeps this user's files on Linux, after the XDG base directories. Each
// folder is made (as mkdir -p does) when it is missing.
#pragma once

#include <string>

// $XDG_STATE_HOME/quorven-link (~/.local/state/quorven-link): the logs.
std::string StateFolder();

// $XDG_RUNTIME_DIR, else $XDG_CACHE_HOME (~/.cache): the instance locks.
std::string RuntimeFolder();
