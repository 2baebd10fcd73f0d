// The DNS-SD announcement is not built yet: nothing is announced, announceStatus keeps its
// initial -1 and there is nothing to withdraw.
#include "link/link_server.h"

void LinkServer::Announce(bool) {}

void LinkServer::WithdrawAnnouncement() {}
