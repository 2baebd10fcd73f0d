// The live GDI objects of this process, for tests that check a paint deletes what it makes.
#pragma once

#include <windows.h>

// Wine's GetGuiResources is a stub that returns 0; there a handle value without generation
// bits names whatever lives in that slot of the handle table, so asking every slot for its
// object type counts the live objects.
inline int LiveGdiObjects() {
  const DWORD reported = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  if (reported != 0) return static_cast<int>(reported);
  int live = 0;
  for (ULONG_PTR slot = 1; slot < 0x10000; ++slot) {
    if (GetObjectType(reinterpret_cast<HGDIOBJ>(slot)) != 0) ++live;
  }
  return live;
}
