/*
 * COM enumerators over a filter's pins, a pin's preferred media types and a fixed list of filters.
 * Each keeps a position that Next advances, Skip moves, Reset sets to zero and Clone carries into
 * a new enumerator. Pins and types are asked of the filter or pin at each call, so the answers
 * follow what that object reports at that moment. The filter enumerator walks the vector it was
 * given at construction.
 */
#include "enumerators.h"

#include <new>
#include <utility>

namespace dshow_detail {

CEnumPins::CEnumPins(CBaseFilter* filter, int position)
    : CUnknown(L"Pin enumerator", nullptr), m_filterRef(filter), m_filter(filter), m_position(position) {}

HRESULT CEnumPins::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IEnumPins) return GetInterface(static_cast<IEnumPins*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
  if (!ppPins) return E_POINTER;
  // pcFetched may be null only when at most one item is asked for, since otherwise the caller
  // could not learn how many came back.
  if (cPins > 1 && !pcFetched) return E_INVALIDARG;
  ULONG fetched = 0;
  // The pin count is read again at each step, so pins the filter adds or drops between calls are
  // followed; a null pin ends the batch with its index already passed.
  while (fetched < cPins && m_position < m_filter->GetPinCount()) {
    CBasePin* pin = m_filter->GetPin(m_position++);
    if (!pin) break;
    ppPins[fetched] = pin;
    // Each pin handed out carries one reference for the caller.
    pin->AddRef();
    ++fetched;
  }
  if (pcFetched) *pcFetched = fetched;
  // S_FALSE marks a short batch: asking for 3 with one pin left fetches 1.
  return fetched == cPins ? S_OK : S_FALSE;
}

HRESULT CEnumPins::Skip(ULONG cPins) {
  const int left = m_filter->GetPinCount() - m_position;
  // Compared as long long so a large ULONG count does not turn negative. Example: 3 pins at
  // position 1 and Skip(5) give left 2, so the position moves to 3 and the result is S_FALSE.
  if (static_cast<long long>(cPins) > left) {
    m_position = m_filter->GetPinCount();
    return S_FALSE;
  }
  m_position += static_cast<int>(cPins);
  return S_OK;
}

HRESULT CEnumPins::Reset() {
  m_position = 0;
  return S_OK;
}

HRESULT CEnumPins::Clone(IEnumPins** ppEnum) { return make_enumerator<CEnumPins>(ppEnum, m_filter, m_position); }

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, int position)
    : CUnknown(L"Media type enumerator", nullptr), m_pinRef(pin), m_pin(pin), m_position(position) {}

HRESULT CEnumMediaTypes::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IEnumMediaTypes) return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) {
  if (!ppMediaTypes) return E_POINTER;
  if (cMediaTypes > 1 && !pcFetched) return E_INVALIDARG;
  ULONG fetched = 0;
  while (fetched < cMediaTypes) {
    CMediaType mt;
    // Any answer other than S_OK, VFW_S_NO_MORE_ITEMS included, ends the batch.
    if (m_pin->GetMediaType(m_position, &mt) != S_OK) break;
    // Advanced before the copy is made, so a type whose copy fails is passed over by the next
    // call.
    ++m_position;
    // Each returned type is a new copy that the caller owns.
    AM_MEDIA_TYPE* copy = CreateMediaType(&mt);
    if (!copy) break;
    ppMediaTypes[fetched++] = copy;
  }
  if (pcFetched) *pcFetched = fetched;
  return fetched == cMediaTypes ? S_OK : S_FALSE;
}

HRESULT CEnumMediaTypes::Skip(ULONG cMediaTypes) {
  while (cMediaTypes-- > 0) {
    CMediaType mt;
    // Skipping asks the pin for each type because their number is not known in advance; positions
    // passed before the end stay passed.
    if (m_pin->GetMediaType(m_position, &mt) != S_OK) return S_FALSE;
    ++m_position;
  }
  return S_OK;
}

HRESULT CEnumMediaTypes::Reset() {
  m_position = 0;
  return S_OK;
}

HRESULT CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
  return make_enumerator<CEnumMediaTypes>(ppEnum, m_pin, m_position);
}

CEnumFilters::CEnumFilters(std::vector<CComPtr<IBaseFilter>> filters, size_t position)
    : CUnknown(L"Filter enumerator", nullptr), m_filters(std::move(filters)), m_position(position) {}

HRESULT CEnumFilters::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IEnumFilters) return GetInterface(static_cast<IEnumFilters*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CEnumFilters::Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) {
  if (!ppFilter) return E_POINTER;
  if (cFilters > 1 && !pcFetched) return E_INVALIDARG;
  ULONG fetched = 0;
  while (fetched < cFilters && m_position < m_filters.size()) {
    IBaseFilter* f = m_filters[m_position++];
    f->AddRef();
    ppFilter[fetched++] = f;
  }
  if (pcFetched) *pcFetched = fetched;
  return fetched == cFilters ? S_OK : S_FALSE;
}

HRESULT CEnumFilters::Skip(ULONG cFilters) {
  // The unsigned subtraction relies on m_position not exceeding the list size, which Next and Skip
  // maintain.
  if (m_filters.size() - m_position < cFilters) {
    m_position = m_filters.size();
    return S_FALSE;
  }
  m_position += cFilters;
  return S_OK;
}

HRESULT CEnumFilters::Reset() {
  m_position = 0;
  return S_OK;
}

HRESULT CEnumFilters::Clone(IEnumFilters** ppEnum) {
  // The clone starts at the same position over the same filter list.
  return make_enumerator<CEnumFilters>(ppEnum, m_filters, m_position);
}

}  // namespace dshow_detail
