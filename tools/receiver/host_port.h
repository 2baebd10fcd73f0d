// HOST[:PORT] on the receiver's command line: a name, an IPv4 address, [IPv6] or a bare
// IPv6 address (which then takes the default port).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

bool ParseHostPort(std::string_view text, uint16_t defaultPort, std::string& host, uint16_t& port);
