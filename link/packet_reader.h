// Reads framed packets from a byte stream: the link server's reader threads and the
// receiver tool both use it, each with its own size limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Reads up to size bytes into data; the count read, 0 or less when the stream ended.
using ReceiveFunction = std::function<long(uint8_t* data, size_t size)>;

enum class PacketReadResult {
  kPacket,    // type and payload hold the packet
  kClosed,    // the stream ended or failed, possibly inside a packet
  kTooLarge,  // the header announced more than maxPayload; no payload byte was read
};

// Fills exactly size bytes, calling receive as often as needed.
bool ReceiveExactly(const ReceiveFunction& receive, uint8_t* data, size_t size);

// One packet. payload is resized to the announced length (its capacity is kept between
// calls, so one buffer serves a whole connection).
PacketReadResult ReadPacket(const ReceiveFunction& receive, uint32_t maxPayload, uint8_t& type,
                            std::vector<uint8_t>& payload);
