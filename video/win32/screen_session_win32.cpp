#include "video/screen_device.h"
#include "video/source_status.h"

// Windows has one capture, and its display list is the system's own.
ScreenSourceNames SessionScreenSourceNames() { return SystemScreenSourceNames(); }
std::string NoScreenText() { return kNoScreenText; }
void DisplayChosen() {}
