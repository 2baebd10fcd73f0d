#include "window/linux/front_end_linux.h"

#include <chrono>

#include "base/log.h"

void RememberedPicker::Clear() {
  items_.clear();
  selection_ = -1;
}

void RememberedPicker::AddItem(const WideString& label) { items_.push_back(label); }

void RememberedPicker::Select(int index) {
  // As a drop-down list does: a position outside the list selects nothing.
  selection_ = (index >= 0 && index < Count()) ? index : -1;
}

void LoopWindowHost::SetTimer(int id, unsigned periodMs) { loop_.SetTimer(id, std::chrono::milliseconds(periodMs)); }

void LoopWindowHost::KillTimer(int id) { loop_.KillTimer(id); }

void LoopWindowHost::UnregisterHotkey() {
  if (releaseHotkey_) releaseHotkey_();
  releaseHotkey_ = nullptr;
}

void LoopWindowHost::PostClose() { loop_.Post(LoopMessage{LoopMessageType::Close, 0, {}}); }

void LoopWindowHost::SourceApplied(bool testPattern, int32_t displayId) {
  if (testPattern) {
    Log("window: source is the sync test pattern");
    return;
  }
  const int selection = picker_.Selection();
  if (selection >= 0) {
    const std::string label = ToUtf8(picker_.Items()[static_cast<size_t>(selection)]);
    Log("window: source is display %d, %s", static_cast<int>(displayId), label.c_str());
  } else {
    Log("window: source is display %d", static_cast<int>(displayId));
  }
}
