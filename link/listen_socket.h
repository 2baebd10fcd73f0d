// The link's listening socket: the port asked for, on every interface or on the loopback
// address only. A port that another socket holds may be let go of soon (the link of a run
// that has just ended, a program closing), so it is tried again for a while; after that, or
// after any other refusal, the system chooses a free port, and the refusal is kept so that
// the user can be told which port could not be had and why.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "link/socket.h"

constexpr std::chrono::milliseconds kBusyPortRetry{3000};

struct ListenSocket {
  SocketHandle socket = kInvalidSocket;  // bound and listening; invalid when listening failed
  uint16_t port = 0;                     // the port bound
  int refusalCode = 0;                   // the asked-for port's bind error; 0 when it was had
  std::string refusal;                   // that error in words
  int listenError = 0;                   // the error when socket is invalid
};

ListenSocket OpenListenSocket(uint16_t requestedPort, bool loopbackOnly,
                              std::chrono::milliseconds busyRetry = kBusyPortRetry);
