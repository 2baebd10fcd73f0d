// An H.264 encoder transform of the test's own, registered in the process so that the real
// Media Foundation search finds it. It records what it is told and answers with scripted
// output: for each input, an IDR slice (with SPS and PPS unless they are kept in the output
// type's sequence header) when a keyframe was forced, else a P slice; each carries the
// input's first byte. Asynchronous, it keeps the rules Media Foundation sets for such
// transforms and can show what real drivers do: late, missing and error events, a stream
// change before its first outputs, outputs held back until a drain.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mftransform.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct CodecValue {
  GUID property;
  VARTYPE type;
  ULONG value;  // ulVal, or boolVal for VT_BOOL
};

// What a transform does with a new mean bit rate once it streams.
enum class RateChange {
  kTakenAtOnce,          // from the next input on
  kRefused,              // MF_E_INVALIDREQUEST; it keeps the rate it streams at
  kTakenAtNextKeyframe,  // accepted, but applied only from its next keyframe on
};

// Where a transform came from: registered with a class factory of the process (as Wine and
// Windows give such transforms, without a class), or by class identifier.
enum class TransformOrigin { Factory, Class };

struct TransformScript {
  std::mutex lock;
  // Behaviour.
  bool async = false;
  bool offerCodecApi = true;
  bool refuseProfileHigh = false;
  bool refuseProfileMain = false;
  bool refuseInputType = false;
  bool inBandParameterSets = true;
  bool streamChangeFirst = false;  // the first output request answers MF_E_TRANSFORM_STREAM_CHANGE
  DWORD changedOutputSize = 0;     // the output buffer size it needs after that change (0: as before)
  DWORD outputInfoSize = 0;
  int unstampedOutput = -1;  // the output (counted from 0) that comes without a sample time
  // Asynchronous only; inputs are counted from 0 over every transform of the test.
  bool holdFirstRequest = false;  // the first input request comes only with LetHeldRequestCome
  int errorAfterInput = -1;       // MEError with errorStatus follows this input
  HRESULT errorStatus = S_OK;
  int silentAfterInput = -1;  // the transform that takes this input asks for no more
  int outputDelay = 0;        // an output is announced only after this many more inputs, or at a drain
  bool drainCompletes = true;
  bool classTransformFails = false;  // every input of a transform registered by class fails
  RateChange rateChange = RateChange::kTakenAtOnce;
  // Record.
  std::vector<UINT32> offeredProfiles;
  std::vector<CodecValue> codecValues;
  std::vector<MFT_MESSAGE_TYPE> messages;
  IMFMediaType* outputType = nullptr;  // the accepted ones, a reference each
  IMFMediaType* inputType = nullptr;
  IMFAttributes* attributes = nullptr;
  std::vector<LONGLONG> inputTimes;
  std::vector<uint8_t> inputFirstBytes;
  std::vector<ULONG> inputRates;  // the mean bit rate each input was encoded at
  std::vector<TransformOrigin> inputOrigins;
  int outputRequests = 0;  // ProcessOutput calls
  int outputsGiven = 0;
  std::vector<DWORD> outputBufferSizes;
  int forcedKeyframes = 0;
  int outputTypeSets = 0;
  int created = 0;
  int refusedInputs = 0;  // inputs answered MF_E_NOTACCEPTING
  int failedInputs = 0;
  int shutdowns = 0;
  std::vector<size_t> heldAtShutdown;  // outputs a transform still held when it was shut down
  int releasedWithoutShutdown = 0;     // asynchronous transforms released while never shut down
  int eventRequests = 0;               // GetEvent and BeginGetEvent calls, answered or not
  // Queues the request a transform holds back (set by the transform while one is held).
  std::function<void()> heldRequest;

  // The held first request comes now, on its own, as a driver's does once it has loaded.
  void LetHeldRequestCome();
  void Reset();  // releases the references and clears everything
};

// The script every transform created from now on follows.
TransformScript& CurrentScript();

// Registers the transform for NV12 -> H.264 in this process under name.
bool RegisterScriptedTransform(const wchar_t* name);
// Registers a second one, by class identifier (kScriptedTransformClass), which the system
// creates through COM; it comes before the first in the search.
bool RegisterScriptedTransformByClass(const wchar_t* name);
void UnregisterScriptedTransforms();

extern const CLSID kScriptedTransformClass;

// A new transform, as the class factories of both registrations make it.
HRESULT CreateScriptedTransform(TransformOrigin origin, REFIID iid, void** out);

std::vector<uint8_t> ScriptedSps();
std::vector<uint8_t> ScriptedPps();
