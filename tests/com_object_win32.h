// IUnknown for the tests' COM doubles: counted references and a QueryInterface that asks the
// double which of its interfaces it offers. Header-only, so that the test encoder DLL can use
// it as well as the test programs.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>

// COM interfaces have no virtual destructors: a double is deleted through its own type, by its
// own Release (the destructor below is virtual for that).
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// A COM object made of the interfaces First, Rest...; IUnknown is First's. A new object holds
// one reference, its creator's.
template <typename First, typename... Rest>
class ComObject : public First, public Rest... {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = iid == IID_IUnknown ? static_cast<IUnknown*>(static_cast<First*>(this)) : Offer(iid);
    if (*out == nullptr) return E_NOINTERFACE;
    // Offer may hand out another object (a resource's texture): the reference is that one's.
    static_cast<IUnknown*>(*out)->AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;
  // The interface pointer for iid (cast to the interface it names, of this object or of
  // another), or nullptr when the double does not offer it. IUnknown is answered before this
  // is asked.
  virtual void* Offer(REFIID iid) = 0;

 private:
  // COM lets any thread add and release references.
  std::atomic<ULONG> references_{1};
};

// A class factory in static storage, alive as long as its module: its references do not count.
class StaticClassFactory : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
};
