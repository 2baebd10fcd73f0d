// The codec settings interface of the scripted transform: records every setting it is given
// in the current script and passes a forced keyframe and a mean bit rate on to the transform.
#pragma once

#include <windows.h>
#include <codecapi.h>
#include <strmif.h>

#include <mutex>

#include "tests/encoder/scripted_transform_win32.h"

class ScriptedCodecApi : public ICodecAPI {
 public:
  STDMETHODIMP IsSupported(const GUID*) override { return S_OK; }
  STDMETHODIMP IsModifiable(const GUID*) override { return S_OK; }
  STDMETHODIMP GetParameterRange(const GUID*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetParameterValues(const GUID*, VARIANT**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDefaultValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP SetValue(const GUID* property, VARIANT* value) override {
    TransformScript& script = CurrentScript();
    {
      std::lock_guard<std::mutex> guard(script.lock);
      if (*property != CODECAPI_AVEncVideoForceKeyFrame) {
        const ULONG number = value->vt == VT_BOOL ? static_cast<ULONG>(value->boolVal) : value->ulVal;
        script.codecValues.push_back({*property, value->vt, number});
        return *property == CODECAPI_AVEncCommonMeanBitRate ? MeanBitRate(script, number) : S_OK;
      }
      ++script.forcedKeyframes;
    }
    ForceKeyframe();
    return S_OK;
  }
  STDMETHODIMP RegisterForEvent(const GUID*, LONG_PTR) override { return E_NOTIMPL; }
  STDMETHODIMP UnregisterForEvent(const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetAllDefaults() override { return E_NOTIMPL; }
  STDMETHODIMP SetValueWithNotify(const GUID*, VARIANT*, GUID**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetAllDefaultsWithNotify(GUID**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAllSettings(IStream*) override { return E_NOTIMPL; }
  STDMETHODIMP SetAllSettings(IStream*) override { return E_NOTIMPL; }
  STDMETHODIMP SetAllSettingsWithNotify(IStream*, GUID**, ULONG*) override { return E_NOTIMPL; }

 protected:
  // The next input becomes an IDR frame.
  virtual void ForceKeyframe() = 0;
  // A new mean bit rate, under the script's lock.
  virtual HRESULT MeanBitRate(TransformScript& script, ULONG bitsPerSecond) = 0;
};
