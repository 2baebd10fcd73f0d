// The TCP port the phone app connects to unless the command line says otherwise.
#pragma once

#include <cstdint>

constexpr uint16_t kDefaultLinkPort = 52790;
