// Preloaded into the test compositor's screencast backend (xdg-desktop-portal-wlr 0.7.0) only.
// That version waits for a DMA-BUF format event from wlr-screencopy even where the compositor
// renders without a GPU (pixman) and offers shared-memory buffers alone, so its start always
// fails there ("unable to receive a valid format from wlr_screencopy"); 0.8 compares the right
// version and needs no help. After each `buffer` event of a screencopy frame this also
// delivers a `linux_dmabuf` event of the same size and the matching DRM format; the backend
// goes on offering shared memory, which is what the compositor serves.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

struct wl_proxy;
const char* wl_proxy_get_class(struct wl_proxy* proxy);

// zwlr_screencopy_frame_v1's events in protocol order (version 3).
struct frame_listener {
  void (*buffer)(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height,
                 uint32_t stride);
  void (*flags)(void* data, struct wl_proxy* frame, uint32_t flags);
  void (*ready)(void* data, struct wl_proxy* frame, uint32_t sec_hi, uint32_t sec_lo, uint32_t nsec);
  void (*failed)(void* data, struct wl_proxy* frame);
  void (*damage)(void* data, struct wl_proxy* frame, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  void (*linux_dmabuf)(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height);
  void (*buffer_done)(void* data, struct wl_proxy* frame);
};

struct wrapped {
  const struct frame_listener* inner;
  void* data;
};

// wl_shm formats 0 and 1 are the only ones not numbered by their DRM fourcc.
static uint32_t drm_format(uint32_t shm) {
  if (shm == 0) return 0x34325241;  // AR24
  if (shm == 1) return 0x34325258;  // XR24
  return shm;
}

static void on_buffer(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height,
                      uint32_t stride) {
  struct wrapped* w = data;
  if (w->inner->buffer) w->inner->buffer(w->data, frame, format, width, height, stride);
  if (w->inner->linux_dmabuf) w->inner->linux_dmabuf(w->data, frame, drm_format(format), width, height);
}
static void on_flags(void* data, struct wl_proxy* frame, uint32_t flags) {
  struct wrapped* w = data;
  if (w->inner->flags) w->inner->flags(w->data, frame, flags);
}
static void on_ready(void* data, struct wl_proxy* frame, uint32_t sec_hi, uint32_t sec_lo, uint32_t nsec) {
  struct wrapped* w = data;
  if (w->inner->ready) w->inner->ready(w->data, frame, sec_hi, sec_lo, nsec);
}
static void on_failed(void* data, struct wl_proxy* frame) {
  struct wrapped* w = data;
  if (w->inner->failed) w->inner->failed(w->data, frame);
}
static void on_damage(void* data, struct wl_proxy* frame, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  struct wrapped* w = data;
  if (w->inner->damage) w->inner->damage(w->data, frame, x, y, width, height);
}
static void on_linux_dmabuf(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height) {
  struct wrapped* w = data;
  if (w->inner->linux_dmabuf) w->inner->linux_dmabuf(w->data, frame, format, width, height);
}
static void on_buffer_done(void* data, struct wl_proxy* frame) {
  struct wrapped* w = data;
  if (w->inner->buffer_done) w->inner->buffer_done(w->data, frame);
}

static const struct frame_listener wrapper = {on_buffer, on_flags,        on_ready,      on_failed,
                                              on_damage, on_linux_dmabuf, on_buffer_done};

int wl_proxy_add_listener(struct wl_proxy* proxy, void (**implementation)(void), void* data) {
  static int (*next)(struct wl_proxy*, void (**)(void), void*);
  // The form POSIX gives for a function pointer from dlsym.
  if (!next) *(void**)(&next) = dlsym(RTLD_NEXT, "wl_proxy_add_listener");
  const char* name = wl_proxy_get_class(proxy);
  if (!name || strcmp(name, "zwlr_screencopy_frame_v1") != 0) return next(proxy, implementation, data);
  // One small record per frame, kept for the backend's life: frames are short-lived and the
  // backend runs for one test.
  struct wrapped* w = malloc(sizeof *w);
  if (!w) return next(proxy, implementation, data);
  w->inner = (const struct frame_listener*)implementation;
  w->data = data;
  return next(proxy, (void (**)(void)) & wrapper, w);
}
