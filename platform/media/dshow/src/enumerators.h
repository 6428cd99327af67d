// Enumerators of pins, media types and filters.
#pragma once

#include <vector>

#include "com/ptr.h"
#include "streams.h"

namespace dshow_detail {

// Enumerates the pins of a filter by index, as the filter gives them.
class CEnumPins final : public CUnknown, public IEnumPins {
 public:
  CEnumPins(CBaseFilter* filter, int position);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
  HRESULT Skip(ULONG cPins) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumPins** ppEnum) override;

 private:
  CComPtr<IBaseFilter> m_filterRef;
  CBaseFilter* m_filter;
  int m_position;
};

// Enumerates a pin's preferred types (GetMediaType by position).
class CEnumMediaTypes final : public CUnknown, public IEnumMediaTypes {
 public:
  CEnumMediaTypes(CBasePin* pin, int position);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
  HRESULT Skip(ULONG cMediaTypes) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumMediaTypes** ppEnum) override;

 private:
  CComPtr<IPin> m_pinRef;
  CBasePin* m_pin;
  int m_position;
};

// Enumerates a snapshot of the graph's filters.
class CEnumFilters final : public CUnknown, public IEnumFilters {
 public:
  CEnumFilters(std::vector<CComPtr<IBaseFilter>> filters, size_t position);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override;
  HRESULT Skip(ULONG cFilters) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumFilters** ppEnum) override;

 private:
  std::vector<CComPtr<IBaseFilter>> m_filters;
  size_t m_position;
};

// Hands a new enumerator out through its interface, or E_OUTOFMEMORY.
template <class Enumerator, class Interface, class... Args>
HRESULT make_enumerator(Interface** out, Args&&... args) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* e = new (std::nothrow) Enumerator(std::forward<Args>(args)...);
  if (!e) return E_OUTOFMEMORY;
  *out = e;
  e->AddRef();
  return S_OK;
}

}  // namespace dshow_detail
