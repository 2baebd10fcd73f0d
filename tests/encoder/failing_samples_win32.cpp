#include "tests/encoder/failing_samples_win32.h"

#include "tests/com_object_win32.h"

#include <initializer_list>
#include <mutex>
#include <new>

namespace {

std::mutex g_lock;
SampleFault g_armed = SampleFault::None;
bool g_struck = false;

// Takes the armed fault if it is one of those given.
SampleFault Take(std::initializer_list<SampleFault> these) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (SampleFault fault : these) {
    if (fault == g_armed) {
      g_armed = SampleFault::None;
      g_struck = true;
      return fault;
    }
  }
  return SampleFault::None;
}

// A system sample with one call that fails; every other call goes to the sample inside.
class FailingSample : public ComObject<IMFSample> {
 public:
  FailingSample(IMFSample* inner, SampleFault fault) : inner_(inner), fault_(fault) {}

  void* Offer(REFIID iid) override {
    if (iid == IID_IMFAttributes || iid == IID_IMFSample) return static_cast<IMFSample*>(this);
    return nullptr;
  }

  // IMFAttributes
  STDMETHODIMP GetItem(REFGUID key, PROPVARIANT* value) override { return inner_->GetItem(key, value); }
  STDMETHODIMP GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) override { return inner_->GetItemType(key, type); }
  STDMETHODIMP CompareItem(REFGUID key, REFPROPVARIANT value, BOOL* result) override {
    return inner_->CompareItem(key, value, result);
  }
  STDMETHODIMP Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE type, BOOL* result) override {
    return inner_->Compare(theirs, type, result);
  }
  STDMETHODIMP GetUINT32(REFGUID key, UINT32* value) override { return inner_->GetUINT32(key, value); }
  STDMETHODIMP GetUINT64(REFGUID key, UINT64* value) override { return inner_->GetUINT64(key, value); }
  STDMETHODIMP GetDouble(REFGUID key, double* value) override { return inner_->GetDouble(key, value); }
  STDMETHODIMP GetGUID(REFGUID key, GUID* value) override { return inner_->GetGUID(key, value); }
  STDMETHODIMP GetStringLength(REFGUID key, UINT32* length) override { return inner_->GetStringLength(key, length); }
  STDMETHODIMP GetString(REFGUID key, LPWSTR value, UINT32 size, UINT32* length) override {
    return inner_->GetString(key, value, size, length);
  }
  STDMETHODIMP GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) override {
    return inner_->GetAllocatedString(key, value, length);
  }
  STDMETHODIMP GetBlobSize(REFGUID key, UINT32* size) override { return inner_->GetBlobSize(key, size); }
  STDMETHODIMP GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* got) override {
    return inner_->GetBlob(key, buffer, size, got);
  }
  STDMETHODIMP GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) override {
    return inner_->GetAllocatedBlob(key, buffer, size);
  }
  STDMETHODIMP GetUnknown(REFGUID key, REFIID iid, LPVOID* out) override { return inner_->GetUnknown(key, iid, out); }
  STDMETHODIMP SetItem(REFGUID key, REFPROPVARIANT value) override { return inner_->SetItem(key, value); }
  STDMETHODIMP DeleteItem(REFGUID key) override { return inner_->DeleteItem(key); }
  STDMETHODIMP DeleteAllItems() override { return inner_->DeleteAllItems(); }
  STDMETHODIMP SetUINT32(REFGUID key, UINT32 value) override { return inner_->SetUINT32(key, value); }
  STDMETHODIMP SetUINT64(REFGUID key, UINT64 value) override { return inner_->SetUINT64(key, value); }
  STDMETHODIMP SetDouble(REFGUID key, double value) override { return inner_->SetDouble(key, value); }
  STDMETHODIMP SetGUID(REFGUID key, REFGUID value) override { return inner_->SetGUID(key, value); }
  STDMETHODIMP SetString(REFGUID key, LPCWSTR value) override { return inner_->SetString(key, value); }
  STDMETHODIMP SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) override {
    return inner_->SetBlob(key, buffer, size);
  }
  STDMETHODIMP SetUnknown(REFGUID key, IUnknown* value) override { return inner_->SetUnknown(key, value); }
  STDMETHODIMP LockStore() override { return inner_->LockStore(); }
  STDMETHODIMP UnlockStore() override { return inner_->UnlockStore(); }
  STDMETHODIMP GetCount(UINT32* count) override { return inner_->GetCount(count); }
  STDMETHODIMP GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) override {
    return inner_->GetItemByIndex(index, key, value);
  }
  STDMETHODIMP CopyAllItems(IMFAttributes* target) override { return inner_->CopyAllItems(target); }

  // IMFSample
  STDMETHODIMP GetSampleFlags(DWORD* flags) override { return inner_->GetSampleFlags(flags); }
  STDMETHODIMP SetSampleFlags(DWORD flags) override { return inner_->SetSampleFlags(flags); }
  STDMETHODIMP GetSampleTime(LONGLONG* time) override { return inner_->GetSampleTime(time); }
  STDMETHODIMP SetSampleTime(LONGLONG time) override {
    if (fault_ == SampleFault::SetSampleTime) return kSampleFaultCode;
    return inner_->SetSampleTime(time);
  }
  STDMETHODIMP GetSampleDuration(LONGLONG* duration) override { return inner_->GetSampleDuration(duration); }
  STDMETHODIMP SetSampleDuration(LONGLONG duration) override {
    if (fault_ == SampleFault::SetSampleDuration) return kSampleFaultCode;
    return inner_->SetSampleDuration(duration);
  }
  STDMETHODIMP GetBufferCount(DWORD* count) override { return inner_->GetBufferCount(count); }
  STDMETHODIMP GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) override {
    return inner_->GetBufferByIndex(index, buffer);
  }
  STDMETHODIMP ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override {
    return inner_->ConvertToContiguousBuffer(buffer);
  }
  STDMETHODIMP AddBuffer(IMFMediaBuffer* buffer) override {
    if (fault_ == SampleFault::AddBuffer) return kSampleFaultCode;
    return inner_->AddBuffer(buffer);
  }
  STDMETHODIMP RemoveBufferByIndex(DWORD index) override { return inner_->RemoveBufferByIndex(index); }
  STDMETHODIMP RemoveAllBuffers() override { return inner_->RemoveAllBuffers(); }
  STDMETHODIMP GetTotalLength(DWORD* length) override { return inner_->GetTotalLength(length); }
  STDMETHODIMP CopyToBuffer(IMFMediaBuffer* buffer) override { return inner_->CopyToBuffer(buffer); }

 private:
  virtual ~FailingSample() { inner_->Release(); }

  IMFSample* inner_;
  SampleFault fault_;
};

HRESULT STDAPICALLTYPE CreateSample(IMFSample** sample) {
  *sample = nullptr;
  const SampleFault fault = Take({SampleFault::CreateSample, SampleFault::AddBuffer, SampleFault::SetSampleTime,
                                  SampleFault::SetSampleDuration});
  if (fault == SampleFault::CreateSample) return kSampleFaultCode;
  IMFSample* inner = nullptr;
  const HRESULT hr = MFCreateSample(&inner);
  if (FAILED(hr)) return hr;
  FailingSample* wrapped = new (std::nothrow) FailingSample(inner, fault);
  if (wrapped == nullptr) {
    inner->Release();
    return E_OUTOFMEMORY;
  }
  *sample = wrapped;
  return S_OK;
}

HRESULT STDAPICALLTYPE CreateMemoryBuffer(DWORD length, IMFMediaBuffer** buffer) {
  if (Take({SampleFault::CreateBuffer}) != SampleFault::None) {
    *buffer = nullptr;
    return kSampleFaultCode;
  }
  return MFCreateMemoryBuffer(length, buffer);
}

}  // namespace

void ArmSampleFault(SampleFault fault) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_armed = fault;
  g_struck = false;
}

bool SampleFaultStruck() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_struck;
}

MediaFoundationFactories FailingFactories() {
  MediaFoundationFactories factories;
  factories.createSample = CreateSample;
  factories.createMemoryBuffer = CreateMemoryBuffer;
  return factories;
}
