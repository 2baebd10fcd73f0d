// How hard the phone's link is pressed, as the link server measures it: what its writer gets
// through and how long what waits for the phone has waited. A copy taken under the server's
// lock; the encoder's rate follows it, the stats line shows it.
#pragma once

#include <cstdint>

struct LinkLoad {
  // The phone's connection, new for every phone; 0 while none is connected.
  uint64_t generation = 0;
  // The rate at which the connection took bytes while packets were waiting for it, over the
  // last half second or so of such time. Only while something waits is the network the
  // limit: a burst into an idle connection goes at the speed of memory and reads high.
  // Known once the writer has waited on this phone for long enough to tell.
  bool rateKnown = false;
  double acceptedBitsPerSecond = 0.0;
  // Now minus the timestamp of the oldest picture or sound packet that waits or is being
  // sent; 0 when none does. The timestamps are capture times, so this includes the time
  // from capture to the queue.
  double queueAge = 0.0;
  // Now minus when the packet among those that has waited longest was queued: the time the
  // link itself has kept it, without the PC's own time from capture to the queue (which a
  // slow or busy PC makes long, whatever the link). The rate follows this one.
  double waitAge = 0.0;
  // Bytes of the packets waiting and the one being sent.
  uint64_t queuedBytes = 0;
  // The sound's own rate on the link, from the last block queued (its bytes over the time
  // its samples span); 0 while no sound is sent.
  double soundBitsPerSecond = 0.0;
};
