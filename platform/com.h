// Our small COM toolkit: smart pointers for interfaces, BSTRs and VARIANTs,
// and the reference-counted object template the host's COM objects use.
#pragma once

#include <windows.h>

#include <ole2.h>
#include <oleauto.h>

#include <new>

template <class T>
class CComPtr {
 public:
  CComPtr() = default;
  CComPtr(T* p) : p(p) {  // NOLINT: implicit like the pointer it wraps
    if (p) p->AddRef();
  }
  CComPtr(const CComPtr& other) : CComPtr(other.p) {}
  CComPtr& operator=(T* other) {
    if (other) other->AddRef();
    Release();
    p = other;
    return *this;
  }
  CComPtr& operator=(const CComPtr& other) { return *this = other.p; }
  ~CComPtr() { Release(); }

  void Release() {
    T* old = p;
    p = nullptr;
    if (old) old->Release();
  }
  // Takes over a reference the caller already owns.
  void Attach(T* other) {
    Release();
    p = other;
  }
  T* Detach() {
    T* out = p;
    p = nullptr;
    return out;
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  operator T*() const { return p; }
  explicit operator bool() const { return p != nullptr; }

  template <class Q>
  HRESULT QueryInterface(Q** out) const {
    if (!p) return E_POINTER;
    return p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(out));
  }
  HRESULT QueryInterface(REFIID iid, void** out) const {
    if (!p) return E_POINTER;
    return p->QueryInterface(iid, out);
  }

  T* p = nullptr;
};

class CComBSTR {
 public:
  CComBSTR() = default;
  explicit CComBSTR(const wchar_t* text) : m_str(text ? ::SysAllocString(text) : nullptr) {}
  ~CComBSTR() { ::SysFreeString(m_str); }
  CComBSTR(const CComBSTR&) = delete;
  CComBSTR& operator=(const CComBSTR&) = delete;

  BSTR* operator&() { return &m_str; }
  operator BSTR() const { return m_str; }
  unsigned Length() const { return m_str ? ::SysStringLen(m_str) : 0; }
  BSTR Detach() {
    BSTR out = m_str;
    m_str = nullptr;
    return out;
  }

  BSTR m_str = nullptr;
};

class CComVariant : public tagVARIANT {
 public:
  CComVariant() { ::VariantInit(this); }
  ~CComVariant() { ::VariantClear(this); }
  CComVariant(const CComVariant&) = delete;
  CComVariant& operator=(const CComVariant&) = delete;
};

// The reference count of a COM object made with CComObject.
class CComObjectRootEx {
 public:
  ULONG InternalAddRef() { return static_cast<ULONG>(::InterlockedIncrement(&m_dwRef)); }
  ULONG InternalRelease() { return static_cast<ULONG>(::InterlockedDecrement(&m_dwRef)); }

 protected:
  // Objects are deleted through CComObject, never through this class.
  ~CComObjectRootEx() = default;

 private:
  LONG m_dwRef = 0;
};

// The concrete COM object of a class `Base` that derives from its
// interfaces and CComObjectRootEx and answers
//   HRESULT InternalQueryInterface(REFIID, void**)  (without AddRef).
// Made with CreateInstance with a reference count of 0.
template <class Base>
class CComObject final : public Base {
 public:
  static HRESULT CreateInstance(CComObject** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CComObject();
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    ULONG left = this->InternalRelease();
    if (left == 0) delete this;
    return left;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = this->InternalQueryInterface(iid, out);
    if (SUCCEEDED(hr) && *out) static_cast<IUnknown*>(*out)->AddRef();
    return hr;
  }

 private:
  CComObject() = default;
  ~CComObject() = default;
};
