// A counted reference to an interface: AddRef on copy, Release on reset and
// destruction; &ptr gives the slot a creating or querying call fills.
#pragma once

#include <memory>
#include <utility>

#include "objbase.h"

template <class T>
class CComPtr {
 public:
  CComPtr() = default;
  CComPtr(std::nullptr_t) {}
  CComPtr(T* q) : p(q) {
    if (p) p->AddRef();
  }
  CComPtr(const CComPtr& other) : CComPtr(other.p) {}
  CComPtr(CComPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
  ~CComPtr() { Release(); }

  CComPtr& operator=(T* q) {
    if (q) q->AddRef();
    T* old = std::exchange(p, q);
    if (old) old->Release();
    return *this;
  }
  CComPtr& operator=(const CComPtr& other) { return *this = other.p; }
  CComPtr& operator=(CComPtr&& other) noexcept {
    if (this != std::addressof(other)) {
      T* old = std::exchange(p, std::exchange(other.p, nullptr));
      if (old) old->Release();
    }
    return *this;
  }
  CComPtr& operator=(std::nullptr_t) {
    Release();
    return *this;
  }

  void Release() {
    if (T* old = std::exchange(p, nullptr)) old->Release();
  }
  // Takes over a reference the caller already holds.
  void Attach(T* q) {
    T* old = std::exchange(p, q);
    if (old) old->Release();
  }
  T* Detach() { return std::exchange(p, nullptr); }

  // The slot for an out parameter; whatever was held is released first.
  T** operator&() {
    Release();
    return &p;
  }
  T* operator->() const { return p; }
  operator T*() const { return p; }
  explicit operator bool() const { return p != nullptr; }

  template <class Q>
  HRESULT QueryInterface(Q** out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!p) return E_POINTER;
    return p->QueryInterface(iid_of<Q>(), reinterpret_cast<void**>(out));
  }
  HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer = nullptr, DWORD context = CLSCTX_ALL) {
    Release();
    return ::CoCreateInstance(clsid, outer, context, iid_of<T>(), reinterpret_cast<void**>(&p));
  }

  T* p = nullptr;
};
