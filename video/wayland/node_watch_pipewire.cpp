#include "video/wayland/node_watch_pipewire.h"

#include "base/log.h"

const pw_registry_events& PipeWireNodeWatch::Events() {
  static const pw_registry_events events = [] {
    pw_registry_events e = {};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global_remove = OnGlobalRemoved;
    return e;
  }();
  return events;
}

void PipeWireNodeWatch::OnGlobalRemoved(void* data, uint32_t id) {
  auto* self = static_cast<PipeWireNodeWatch*>(data);
  if (id != self->node_) return;
  Log("screen: the shared output's PipeWire node %u is gone", id);
  self->gone_(self->data_);
}

void PipeWireNodeWatch::Start(pw_core* core, uint32_t node, GoneFn gone, void* data) {
  node_ = node;
  gone_ = gone;
  data_ = data;
  registry_ = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
  if (registry_) pw_registry_add_listener(registry_, &listener_, &Events(), this);
}

void PipeWireNodeWatch::Stop() {
  if (registry_) {
    spa_hook_remove(&listener_);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
  }
  registry_ = nullptr;
}
