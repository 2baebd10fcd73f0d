#include "video/display_list.h"

std::vector<DisplayInfo> ListDisplays() {
  std::vector<DisplayInfo> list;
  for (const DisplayTarget& target : EnumerateDisplays()) list.push_back(static_cast<const DisplayInfo&>(target));
  return list;
}
