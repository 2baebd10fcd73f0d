// The scripted transform's registration in the process and the script it follows.
#include "tests/encoder/scripted_transform_win32.h"

#include <objbase.h>

#include "tests/com_object_win32.h"

namespace {

class ScriptedFactory : public StaticClassFactory {
 public:
  explicit ScriptedFactory(TransformOrigin origin) : origin_(origin) {}
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return CreateScriptedTransform(origin_, iid, out);
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  TransformOrigin origin_;
};

ScriptedFactory g_factory(TransformOrigin::Factory);
ScriptedFactory g_classFactory(TransformOrigin::Class);
DWORD g_classCookie = 0;

template <typename T>
void ReleaseSlot(T*& slot) {
  if (slot != nullptr) slot->Release();
  slot = nullptr;
}

}  // namespace

void TransformScript::Reset() {
  std::lock_guard<std::mutex> guard(lock);
  ReleaseSlot(outputType);
  ReleaseSlot(inputType);
  ReleaseSlot(attributes);
  async = false;
  offerCodecApi = true;
  refuseProfileHigh = refuseProfileMain = refuseInputType = false;
  inBandParameterSets = true;
  streamChangeFirst = false;
  changedOutputSize = 0;
  outputInfoSize = 0;
  unstampedOutput = -1;
  holdFirstRequest = false;
  heldRequest = nullptr;
  eventRequests = 0;
  errorAfterInput = -1;
  errorStatus = S_OK;
  silentAfterInput = -1;
  outputDelay = 0;
  drainCompletes = true;
  classTransformFails = false;
  rateChange = RateChange::kTakenAtOnce;
  offeredProfiles.clear();
  codecValues.clear();
  messages.clear();
  inputTimes.clear();
  inputFirstBytes.clear();
  inputRates.clear();
  inputOrigins.clear();
  outputRequests = 0;
  outputsGiven = 0;
  outputBufferSizes.clear();
  forcedKeyframes = 0;
  outputTypeSets = 0;
  created = 0;
  refusedInputs = 0;
  failedInputs = 0;
  shutdowns = 0;
  heldAtShutdown.clear();
  releasedWithoutShutdown = 0;
}

void TransformScript::LetHeldRequestCome() {
  std::function<void()> request;
  {
    std::lock_guard<std::mutex> guard(lock);
    holdFirstRequest = false;
    request = std::move(heldRequest);
    heldRequest = nullptr;
  }
  if (request) request();
}

TransformScript& CurrentScript() {
  static TransformScript script;
  return script;
}

// {6b1f3a52-8f0e-4c57-9a3d-2e7c1d40b9a1}
const CLSID kScriptedTransformClass = {0x6b1f3a52, 0x8f0e, 0x4c57, {0x9a, 0x3d, 0x2e, 0x7c, 0x1d, 0x40, 0xb9, 0xa1}};

namespace {

const MFT_REGISTER_TYPE_INFO kInput = {MFMediaType_Video, MFVideoFormat_NV12};
const MFT_REGISTER_TYPE_INFO kOutput = {MFMediaType_Video, MFVideoFormat_H264};

}  // namespace

bool RegisterScriptedTransform(const wchar_t* name) {
  return SUCCEEDED(MFTRegisterLocal(&g_factory, MFT_CATEGORY_VIDEO_ENCODER, name, 0, 1, &kInput, 1, &kOutput));
}

bool RegisterScriptedTransformByClass(const wchar_t* name) {
  // The system creates it with CoCreateInstance, which finds the class object registered here.
  if (FAILED(CoRegisterClassObject(kScriptedTransformClass, &g_classFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                   &g_classCookie))) {
    return false;
  }
  return SUCCEEDED(
      MFTRegisterLocalByCLSID(kScriptedTransformClass, MFT_CATEGORY_VIDEO_ENCODER, name, 0, 1, &kInput, 1, &kOutput));
}

void UnregisterScriptedTransforms() {
  // The one by class first: Wine 8 compares every entry before the factory's with the
  // class identifier it is not given when it looks for a factory.
  if (g_classCookie != 0) {
    MFTUnregisterLocalByCLSID(kScriptedTransformClass);
    CoRevokeClassObject(g_classCookie);
    g_classCookie = 0;
  }
  MFTUnregisterLocal(&g_factory);
}
