#include "video/screen_source_names.h"

ScreenSourceNames SystemScreenSourceNames() { return {u"DXGI", u"GDI", "GDI", "AcquireNextFrame"}; }
