// The display picker's texts.
#pragma once

#include "app/text.h"
#include "video/display_info.h"

// "Main display (1920x1080)": the name (ASCII, each byte widened), then the size.
WideString DisplayLabel(const DisplayInfo& display);
