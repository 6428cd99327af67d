/*
 * Provides interface lookup and reference counting for the COM objects. Each object reports its
 * creation and destruction to the com live-object counters. It answers IUnknown with its inner
 * non-delegating object and deletes itself when its count reaches zero.
 */
#include "com/live_objects.h"
#include "streams.h"

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = pUnk;
  // Adds the reference that the caller will release.
  pUnk->AddRef();
  return S_OK;
}

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT*)
    : m_pUnknown(pUnk ? pUnk : &m_inner), m_pName(pName) {
  com::object_created();
}

CUnknown::~CUnknown() { com::object_destroyed(); }

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown) return GetInterface(&m_inner, ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CUnknown::NonDelegatingRelease() {
  const LONG count = --m_cRef;
  if (count == 0) {
    // A count of 1 keeps AddRef/Release pairs in the destructor from deleting again.
    m_cRef = 1;
    delete this;
    return 0;
  }
  return static_cast<ULONG>(count);
}
