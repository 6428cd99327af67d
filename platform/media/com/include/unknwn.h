// IUnknown, and the interface identifier each interface type carries.
#pragma once

#include "comerror.h"
#include "guiddef.h"
#include "media_ids.h"

// The identifier of an interface type, for CComPtr and typed queries.
template <class Interface>
struct interface_id;

#define MEDIA_INTERFACE_ID(Interface, id)            \
  template <>                                         \
  struct interface_id<Interface> {                    \
    static constexpr const IID& value() { return id; } \
  }

template <class Interface>
constexpr const IID& iid_of() {
  return interface_id<Interface>::value();
}

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;
MEDIA_INTERFACE_ID(IUnknown, IID_IUnknown);
