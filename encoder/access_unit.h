// Splitting an encoder's output into what the link sends: the access unit in length-prefixed
// form, and the parameter sets kept apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads bytes as Annex B (3-byte start codes; a 4-byte start code leaves a zero that the trim
// removes) or, when no start code is present, as 4-byte big-endian length-prefixed units.
// Each unit loses its trailing zero bytes; empty units are skipped. SPS (7) and PPS (8)
// replace sps and pps; SEI (6) and delimiters (9) are dropped; every other unit is appended
// to accessUnit behind its 4-byte big-endian length. An IDR slice (5) sets keyframe.
// accessUnit, sps, pps and keyframe are only ever added to or replaced, never cleared.
void SplitAccessUnit(const uint8_t* bytes, size_t size, std::vector<uint8_t>& accessUnit, std::vector<uint8_t>& sps,
                     std::vector<uint8_t>& pps, bool& keyframe);
