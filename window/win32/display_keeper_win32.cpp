#include "window/win32/display_keeper_win32.h"

#include "base/log.h"

namespace {

class ExecutionStateKeeper : public DisplayKeeper {
 public:
  explicit ExecutionStateKeeper(SetExecutionStateFunction setState) : setState_(setState) {}
  ~ExecutionStateKeeper() override { KeepDisplayOn(false); }

  void KeepDisplayOn(bool on) override {
    if (on == held_) return;
    // "If the function fails, the return value is NULL": the state is then as it was.
    if (setState_(on ? kDisplayKeptOn : kDisplayReleased) == 0) {
      Log("window: %s the display failed", on ? "keeping on" : "releasing");
      return;
    }
    held_ = on;
  }

 private:
  SetExecutionStateFunction setState_;
  bool held_ = false;
};

}  // namespace

std::unique_ptr<DisplayKeeper> CreateExecutionStateKeeper(SetExecutionStateFunction setState) {
  return std::make_unique<ExecutionStateKeeper>(setState);
}

std::unique_ptr<DisplayKeeper> CreateDisplayKeeper() { return CreateExecutionStateKeeper(SetThreadExecutionState); }
