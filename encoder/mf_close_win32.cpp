// Ending a transform's streaming and letting it go. An asynchronous transform works on
// threads of its own: it is drained and shut down before the last reference goes, because
// releasing one while it still works has crashed other programs.
#include <windows.h>
#include <mferror.h>
#include <mfidl.h>

#include <chrono>
#include <thread>

#include "base/clock.h"
#include "base/log.h"
#include "encoder/mf_library_win32.h"
#include "encoder/mf_search_win32.h"

namespace {

// Long enough for a transform to give back the few frames it holds, short against the 2 s
// the program waits for the encoder thread when it closes.
constexpr double kDrainLimit = 0.5;  // seconds
constexpr std::chrono::milliseconds kEventPollSleep{1};

// The next event within the drain's time; empty when none comes or nothing more can come.
ComRef<IMFMediaEvent> NextDrainEvent(ActiveEncoder& active, double start, bool& over) {
  ComRef<IMFMediaEvent> event;
  if (active.relay) {
    const double left = kDrainLimit - (MonotonicSeconds() - start);
    event = active.relay->Wait(std::chrono::milliseconds(left > 0 ? static_cast<int64_t>(left * 1000) + 1 : 0));
    over = !event && active.relay->Ended();
    return event;
  }
  const HRESULT hr = active.events->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.Put());
  if (hr == MF_E_NO_EVENTS_AVAILABLE) {
    std::this_thread::sleep_for(kEventPollSleep);
    return ComRef<IMFMediaEvent>();
  }
  over = FAILED(hr) || !event;  // the queue is shut down: nothing more comes
  return event;
}

// Fetches one announced output and drops it: nobody waits for it, but the transform holds it
// until it is taken.
void DropOneOutput(ActiveEncoder& active) {
  ComRef<IMFSample> ours;
  if (!active.providesSamples) {
    ComRef<IMFMediaBuffer> buffer;
    const MediaFoundationApi& mf = MediaFoundation();
    if (FAILED(mf.createSample(ours.Put())) || !ours ||
        FAILED(mf.createMemoryBuffer(active.outputBufferSize, buffer.Put())) || !buffer ||
        FAILED(ours->AddBuffer(buffer.Get()))) {
      return;
    }
  }
  MFT_OUTPUT_DATA_BUFFER output = {};
  output.dwStreamID = 0;
  output.pSample = ours.Get();
  DWORD status = 0;
  active.transform->ProcessOutput(0, 1, &output, &status);
  if (output.pEvents != nullptr) output.pEvents->Release();
  if (active.providesSamples && output.pSample != nullptr) output.pSample->Release();
}

// MFT_MESSAGE_COMMAND_DRAIN: the transform announces what it still holds with
// METransformHaveOutput and ends with METransformDrainComplete.
void Drain(ActiveEncoder& active) {
  if (FAILED(active.transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0))) return;
  const double start = MonotonicSeconds();
  while (MonotonicSeconds() - start < kDrainLimit) {
    bool over = false;
    ComRef<IMFMediaEvent> event = NextDrainEvent(active, start, over);
    if (over) return;
    if (!event) continue;
    MediaEventType type = MEUnknown;
    event->GetType(&type);
    if (type == METransformHaveOutput) {
      DropOneOutput(active);
    } else if (type == METransformDrainComplete || type == MEError) {
      return;
    }
  }
  Log("encoder: the encoder did not finish draining within %.1f s", kDrainLimit);
}

}  // namespace

void CloseEncoder(ActiveEncoder& active) {
  if (active.transform) {
    active.transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0);
    if (active.events) Drain(active);
    active.transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
    // "Any component that creates one of these objects is responsible for calling Shutdown on
    // the object before releasing the object"; asynchronous transforms offer it.
    ComRef<IMFShutdown> shutdown;
    if (SUCCEEDED(active.transform->QueryInterface(IID_IMFShutdown, shutdown.PutVoid())) && shutdown) {
      shutdown->Shutdown();
    }
  }
  if (active.relay) active.relay->Detach();
  active.relay.Reset();
  active.events.Reset();
  active.codecApi.Reset();
  active.transform.Reset();
  if (active.activation) {
    active.activation->ShutdownObject();
    active.activation.Reset();
  }
}
