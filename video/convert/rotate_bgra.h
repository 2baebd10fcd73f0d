// A BGRX picture copied into another turned by whole quarter turns, for screens whose image the
// system hands over in the panel's own (unrotated) orientation.
#pragma once

#include <cstddef>
#include <cstdint>

// quarterTurns clockwise (0 to 3; any other value counts modulo 4): the source's top-left pixel
// lands at the destination's top-right after one turn, bottom-right after two, bottom-left
// after three. The source is sourceWidth x sourceHeight with rows sourcePitch bytes apart; the
// destination's rows are destinationWidth x 4 bytes apart. Only the rectangle both pictures
// hold after the turn is written; the rest of the destination keeps what it held.
void CopyBgraRotated(const uint8_t* source, size_t sourcePitch, int32_t sourceWidth, int32_t sourceHeight,
                     int32_t quarterTurns, uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight);
