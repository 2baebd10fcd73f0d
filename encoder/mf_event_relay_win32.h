// An asynchronous transform's events as they come. One request always waits on the
// transform's event queue (BeginGetEvent); each event that arrives is kept here, and wakes the
// encoder thread, which takes it when it likes. Looking for events without waiting
// (GetEvent with MF_EVENT_FLAG_NO_WAIT) would keep that thread waking every millisecond for as
// long as the encoder is open, which keeps the processor out of its idle states.
// While the request waits, the queue refuses GetEvent ("MF_E_MULTIPLE_SUBSCRIBERS: There is a
// pending request", IMFMediaEventGenerator::GetEvent): once started, every event of the
// transform, to the drain at its close, is taken from here.
#pragma once

#include <windows.h>
#include <mfobjects.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "base/com_ref_win32.h"

// COM objects are deleted by their own Release, through their own type.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

class MediaEventRelay final : public IMFAsyncCallback {
 public:
  // Places the first request on source's queue; false (and relay empty) when it is refused.
  static bool Start(IMFMediaEventGenerator* source, ComRef<MediaEventRelay>& relay);

  // The oldest event that came and was not taken yet; empty when there is none. Never waits.
  ComRef<IMFMediaEvent> Take();
  // The same, waiting at most limit for one to come; empty when none came or the queue ended.
  ComRef<IMFMediaEvent> Wait(std::chrono::milliseconds limit);
  // The queue refused a request (it was shut down): no event comes any more.
  bool Ended();
  // Called, on a thread of Media Foundation's, with every event that comes from now on (at once
  // when some wait already). Never after Detach has returned.
  void SetWake(std::function<void()> wake);
  // After the transform's shutdown: no further request, no wake, the queue let go.
  void Detach();

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // IMFAsyncCallback
  STDMETHODIMP GetParameters(DWORD* flags, DWORD* queue) override;
  STDMETHODIMP Invoke(IMFAsyncResult* result) override;

 private:
  explicit MediaEventRelay(IMFMediaEventGenerator* source);
  ~MediaEventRelay() = default;

  std::atomic<ULONG> references_{1};
  std::mutex lock_;
  std::condition_variable arrived_;
  ComRef<IMFMediaEventGenerator> source_;
  std::deque<ComRef<IMFMediaEvent>> events_;
  std::function<void()> wake_;
  bool ended_ = false;
  bool detached_ = false;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
