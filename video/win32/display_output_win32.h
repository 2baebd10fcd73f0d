// The DXGI objects behind one entry of the display list, shared by every copy of the entry.
#pragma once

#include <dxgi.h>

#include "base/com_ref_win32.h"

struct DisplayOutput {
  ComRef<IDXGIAdapter1> adapter;
  ComRef<IDXGIOutput> output;
};
