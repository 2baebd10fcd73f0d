// How a phone's address is shown in the log and the window.
#pragma once

#include <string>

#include "link/socket.h"

// Dotted IPv4 text for an IPv4 peer and for an IPv4-mapped IPv6 peer (192.168.1.23, not
// ::ffff:192.168.1.23); IPv6 text otherwise; "phone" when the address cannot be written.
// The port is not part of the text.
std::string PeerText(const SocketAddress& peer);
