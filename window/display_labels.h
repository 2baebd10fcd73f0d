// The display picker's texts.
#pragma once

#include "base/display_info.h"
#include "base/text.h"

// "Main display (1920x1080)": the name (ASCII, each byte widened), then the size.
WideString DisplayLabel(const DisplayInfo& display);
