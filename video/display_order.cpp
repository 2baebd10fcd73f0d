#include "video/display_order.h"

#include <algorithm>

std::string DisplayName(int32_t id) {
  if (id == 1) return "Main display";
  return "Display " + std::to_string(id);
}

std::vector<OrderedDisplay> OrderDisplays(const std::vector<EnumeratedOutput>& outputs) {
  struct Keyed {
    uint32_t key;
    OrderedDisplay entry;
  };
  std::vector<Keyed> keyed;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const EnumeratedOutput& o = outputs[i];
    if (!o.attached) continue;
    OrderedDisplay entry;
    entry.source = i;
    entry.info.left = o.desktop.left;
    entry.info.top = o.desktop.top;
    entry.info.width = o.desktop.right - o.desktop.left;
    entry.info.height = o.desktop.bottom - o.desktop.top;
    entry.info.deviceName = o.deviceName;
    keyed.push_back({o.primary ? 0u : 1u, entry});
  }
  // Stable: the non-primary entries keep the order in which the system listed them.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  std::vector<OrderedDisplay> list;
  list.reserve(keyed.size());
  for (size_t i = 0; i < keyed.size(); ++i) {
    OrderedDisplay entry = keyed[i].entry;
    entry.info.id = static_cast<int32_t>(i + 1);
    entry.info.name = DisplayName(entry.info.id);
    list.push_back(entry);
  }
  return list;
}

std::optional<DisplayInfo> WholeScreenEntry(int32_t left, int32_t top, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  DisplayInfo info;
  info.id = 1;
  info.name = DisplayName(1);
  info.left = left;
  info.top = top;
  info.width = width;
  info.height = height;
  return info;
}
