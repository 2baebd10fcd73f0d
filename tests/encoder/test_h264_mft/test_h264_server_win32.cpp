// The COM in-process server of the test encoder. DllRegisterServer writes the class under
// HKCR\CLSID and registers it with Media Foundation as a synchronous software video encoder
// (NV12 to H.264), so that a program's MFTEnumEx finds it as it finds the system's encoders.
// Only ever registered in a test's own Wine prefix (`wine regsvr32 qv-test-h264.dll`).
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <objbase.h>

#include <atomic>
#include <string>

#include "tests/com_object_win32.h"
#include "tests/encoder/test_h264_mft/test_h264_transform_win32.h"

namespace {

std::atomic<LONG> g_serverLocks{0};
constexpr int kGuidTextChars = 39;  // {8-4-4-4-12} and the terminator

class TestH264Factory : public StaticClassFactory {
 public:
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return CreateTestH264Transform(iid, out);
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock) {
      ++g_serverLocks;
    } else {
      --g_serverLocks;
    }
    return S_OK;
  }
};

TestH264Factory g_factory;

std::wstring ClassKeyPath() {
  wchar_t clsid[kGuidTextChars] = {};
  StringFromGUID2(kTestH264EncoderClsid, clsid, kGuidTextChars);
  return std::wstring(L"CLSID\\") + clsid;
}

HRESULT SetStringValue(HKEY key, const wchar_t* name, const std::wstring& value) {
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return HRESULT_FROM_WIN32(
      RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes));
}

HRESULT WriteClassKey(const std::wstring& modulePath) {
  HKEY classKey = nullptr;
  LONG result = RegCreateKeyExW(HKEY_CLASSES_ROOT, ClassKeyPath().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                &classKey, nullptr);
  if (result != ERROR_SUCCESS) return HRESULT_FROM_WIN32(result);
  HRESULT hr = SetStringValue(classKey, nullptr, kTestH264EncoderName);
  HKEY serverKey = nullptr;
  if (SUCCEEDED(hr)) {
    result = RegCreateKeyExW(classKey, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &serverKey, nullptr);
    hr = HRESULT_FROM_WIN32(result);
  }
  if (SUCCEEDED(hr)) hr = SetStringValue(serverKey, nullptr, modulePath);
  // Media Foundation creates transforms from its own worker threads as well.
  if (SUCCEEDED(hr)) hr = SetStringValue(serverKey, L"ThreadingModel", L"Both");
  if (serverKey != nullptr) RegCloseKey(serverKey);
  RegCloseKey(classKey);
  return hr;
}

bool ModulePath(std::wstring& path) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&g_factory), &self)) {
    return false;
  }
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(self, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  path.assign(buffer, length);
  return true;
}

}  // namespace

extern "C" {

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (clsid != kTestH264EncoderClsid) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

STDAPI DllCanUnloadNow() { return LiveTestH264Transforms() == 0 && g_serverLocks.load() == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
  std::wstring path;
  if (!ModulePath(path)) return HRESULT_FROM_WIN32(GetLastError());
  HRESULT hr = WriteClassKey(path);
  if (FAILED(hr)) return hr;
  MFT_REGISTER_TYPE_INFO input = {MFMediaType_Video, MFVideoFormat_NV12};
  MFT_REGISTER_TYPE_INFO output = {MFMediaType_Video, MFVideoFormat_H264};
  // Flags 0: a synchronous transform, which software enumeration (MFT_ENUM_FLAG_SYNCMFT) lists.
  hr = MFTRegister(kTestH264EncoderClsid, MFT_CATEGORY_VIDEO_ENCODER, const_cast<LPWSTR>(kTestH264EncoderName), 0, 1,
                   &input, 1, &output, nullptr);
  if (FAILED(hr)) RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKeyPath().c_str());
  return hr;
}

STDAPI DllUnregisterServer() {
  const HRESULT hr = MFTUnregister(kTestH264EncoderClsid);
  const LONG result = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKeyPath().c_str());
  if (FAILED(hr)) return hr;
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(result);
}

}  // extern "C"
