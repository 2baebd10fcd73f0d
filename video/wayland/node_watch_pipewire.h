// Watches the PipeWire registry for the removal of the shared output's node: when the
// screencast backend ends, the stream itself only pauses, waiting for a source that will not
// come back, so the registry is what tells that the capture is lost.
#pragma once

#include <pipewire/pipewire.h>

#include <cstdint>

class PipeWireNodeWatch {
 public:
  using GoneFn = void (*)(void* data);

  // From here on gone(data) runs on the loop's thread when node leaves core's registry. Without
  // a registry nothing is watched. Called under the loop's lock.
  void Start(pw_core* core, uint32_t node, GoneFn gone, void* data);
  // Ends the watch; called under the loop's lock before the core is disconnected.
  void Stop();

 private:
  static const pw_registry_events& Events();
  static void OnGlobalRemoved(void* data, uint32_t id);

  pw_registry* registry_ = nullptr;
  spa_hook listener_ = {};
  uint32_t node_ = 0;
  GoneFn gone_ = nullptr;
  void* data_ = nullptr;
};
