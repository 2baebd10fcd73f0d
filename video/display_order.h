// Ordering and numbering of the display list, apart from how a system enumerates its
// outputs: the primary display first, all others in enumeration order, ids 1, 2, 3, ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/display_info.h"

struct DesktopRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// One output as the system enumerated it, in enumeration order (adapter by adapter, output
// by output within an adapter).
struct EnumeratedOutput {
  int32_t adapterIndex = 0;
  int32_t outputIndex = 0;
  bool attached = false;  // shown on the desktop; others get no entry and use no id
  DesktopRect desktop;
  bool primary = false;  // false also when the monitor's information could not be read
  std::string deviceName = {};
};

// An entry of the sorted list and the position of its output in the enumeration.
struct OrderedDisplay {
  DisplayInfo info;
  size_t source = 0;
};

// "Main display" for id 1, else "Display " and the id.
std::string DisplayName(int32_t id);

// The attached outputs, sorted (primary first, stable otherwise) and numbered.
std::vector<OrderedDisplay> OrderDisplays(const std::vector<EnumeratedOutput>& outputs);

// The entry that stands for the whole desktop when no output is attached; none when the area
// is empty.
std::optional<DisplayInfo> WholeScreenEntry(int32_t left, int32_t top, int32_t width, int32_t height);
