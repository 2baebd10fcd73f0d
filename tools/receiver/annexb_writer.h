// H.264 in the Annex B byte stream form that players read from a .h264 file: every NAL
// unit behind a 00 00 00 01 start code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

void AppendStartCodeUnit(const uint8_t* nal, size_t size, std::vector<uint8_t>& out);

// The link carries each NAL unit behind its 32-bit big-endian length; this turns the
// lengths into start codes. False (out unchanged) when a length runs past the end.
bool AppendAnnexB(const uint8_t* accessUnit, size_t size, std::vector<uint8_t>& out);
