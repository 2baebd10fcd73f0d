#include "encoder/mf_event_relay_win32.h"

#include <mfapi.h>

#include <new>
#include <utility>

MediaEventRelay::MediaEventRelay(IMFMediaEventGenerator* source) { source_.Share(source); }

bool MediaEventRelay::Start(IMFMediaEventGenerator* source, ComRef<MediaEventRelay>& relay) {
  relay.Reset();
  if (source == nullptr) return false;
  MediaEventRelay* made = new (std::nothrow) MediaEventRelay(source);
  if (made == nullptr) return false;
  ComRef<MediaEventRelay> held;
  *held.Put() = made;  // the creator's reference
  if (FAILED(source->BeginGetEvent(made, nullptr))) return false;
  relay = std::move(held);
  return true;
}

ComRef<IMFMediaEvent> MediaEventRelay::Take() {
  std::lock_guard<std::mutex> guard(lock_);
  ComRef<IMFMediaEvent> event;
  if (!events_.empty()) {
    event = std::move(events_.front());
    events_.pop_front();
  }
  return event;
}

ComRef<IMFMediaEvent> MediaEventRelay::Wait(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(lock_);
  arrived_.wait_for(guard, limit, [this] { return !events_.empty() || ended_; });
  ComRef<IMFMediaEvent> event;
  if (!events_.empty()) {
    event = std::move(events_.front());
    events_.pop_front();
  }
  return event;
}

bool MediaEventRelay::Ended() {
  std::lock_guard<std::mutex> guard(lock_);
  return ended_;
}

void MediaEventRelay::SetWake(std::function<void()> wake) {
  std::lock_guard<std::mutex> guard(lock_);
  if (detached_) return;
  wake_ = std::move(wake);
  if (wake_ && !events_.empty()) wake_();
}

void MediaEventRelay::Detach() {
  std::lock_guard<std::mutex> guard(lock_);
  detached_ = true;
  wake_ = nullptr;
  events_.clear();
  source_.Reset();
}

STDMETHODIMP MediaEventRelay::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMFAsyncCallback) {
    *out = static_cast<IMFAsyncCallback*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) MediaEventRelay::AddRef() { return ++references_; }

STDMETHODIMP_(ULONG) MediaEventRelay::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// "If the method returns E_NOTIMPL, the default values are used" (IMFAsyncCallback::GetParameters).
STDMETHODIMP MediaEventRelay::GetParameters(DWORD*, DWORD*) { return E_NOTIMPL; }

STDMETHODIMP MediaEventRelay::Invoke(IMFAsyncResult* result) {
  ComRef<IMFMediaEventGenerator> source;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (detached_) return S_OK;
    source.Share(source_.Get());
  }
  ComRef<IMFMediaEvent> event;
  const HRESULT hr = source->EndGetEvent(result, event.Put());
  bool more = SUCCEEDED(hr) && event;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Kept before the next request is placed, so that the events stay in their order.
    if (more) events_.push_back(std::move(event));
    ended_ = !more;
  }
  arrived_.notify_all();
  // One request at a time: "Do not call BeginGetEvent a second time before calling
  // EndGetEvent" (IMFMediaEventGenerator::BeginGetEvent).
  if (more && FAILED(source->BeginGetEvent(this, nullptr))) {
    std::lock_guard<std::mutex> guard(lock_);
    ended_ = true;
  }
  {
    // Under the lock, so that no wake runs once Detach has returned.
    std::lock_guard<std::mutex> guard(lock_);
    if (wake_) wake_();
  }
  arrived_.notify_all();
  return S_OK;
}
