// What the window's status line and the log say when the link to the phone holds the picture
// back, and plainly when it cannot even carry the sound, which no bit rate of the picture
// mends.
#pragma once

#include <cstdint>
#include <string>

#include "encoder/rate_controller.h"

// UTF-8; empty while the link carries the whole picture.
std::string LinkNotice(LinkVerdict verdict, uint32_t pictureBitsPerSecond);

// Mbit/s to a tenth as the stats line rounds it, without a trailing ".0": "4", "2.5", "0.2".
std::string MegabitText(uint32_t bitsPerSecond);
