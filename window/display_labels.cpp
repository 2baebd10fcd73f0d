#include "window/display_labels.h"

#include <string>

WideString DisplayLabel(const DisplayInfo& display) {
  WideString label;
  for (unsigned char c : display.name) label.push_back(static_cast<char16_t>(c));
  const std::string size = " (" + std::to_string(display.width) + "x" + std::to_string(display.height) + ")";
  for (char c : size) label.push_back(static_cast<char16_t>(c));
  return label;
}
