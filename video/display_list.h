// The display list, built fresh on every call from the system's outputs. Both views have the
// same entries in the same order with the same ids. Stateless; callable on any thread.
#pragma once

#include <memory>
#include <vector>

#include "base/display_info.h"

// What capture needs to reach a display's output, defined by the system's display list (the
// DXGI adapter and output on Windows; on X11 an empty marker, as the rectangle is enough).
struct DisplayOutput;

// One entry of the capture view: the plain fields plus the system's handle of the output.
struct DisplayTarget : DisplayInfo {
  // Null where the system has none (the whole-virtual-screen entry on Windows), which capture
  // takes as a reason to use the plain copy (GDI) from the start.
  std::shared_ptr<const DisplayOutput> output;
};

// Possibly empty (no graphics interface, no X display).
std::vector<DisplayTarget> EnumerateDisplays();

// The same list without the references.
std::vector<DisplayInfo> ListDisplays();
