// The Linux program has no window: the window's logic runs on the main thread's EventLoop,
// its timers are loop timers, and what a window would show is printed through the log.
#pragma once

#include <memory>
#include <vector>

#include "base/event_loop.h"
#include "window/display_keeper.h"
#include "window/window_host.h"

// The picker without a screen: the labels, the selection and whether it may be changed.
class RememberedPicker : public DisplayPicker {
 public:
  void Clear() override;
  void AddItem(const WideString& label) override;
  void Select(int index) override;
  int Selection() const override { return selection_; }
  int Count() const override { return static_cast<int>(items_.size()); }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  bool Enabled() const { return enabled_; }
  const std::vector<WideString>& Items() const { return items_; }

 private:
  std::vector<WideString> items_;
  int selection_ = -1;
  bool enabled_ = true;
};

class LoopWindowHost : public WindowHost {
 public:
  explicit LoopWindowHost(EventLoop& loop) : loop_(loop) {}

  void SetTimer(int id, unsigned periodMs) override;
  void KillTimer(int id) override;
  DisplayPicker& Picker() override { return picker_; }
  void SetPatternChecked(bool) override {}
  void SetTakeButtonEnabled(bool) override {}
  void InvalidateTakeButton() override {}
  void InvalidateAll() override {}
  void InvalidateMeterAreas() override {}
  void UnregisterHotkey() override;
  void KeepDisplayOn(bool on) override { keeper_->KeepDisplayOn(on); }
  void Destroy() override { loop_.Quit(); }
  void PostClose() override;
  void SourceApplied(bool testPattern, int32_t displayId) override;

  // Ungrabs the global hotkey at close.
  void SetHotkeyRelease(std::function<void()> release) { releaseHotkey_ = std::move(release); }

 private:
  EventLoop& loop_;
  RememberedPicker picker_;
  std::function<void()> releaseHotkey_;
  std::unique_ptr<DisplayKeeper> keeper_ = CreateDisplayKeeper();
};
