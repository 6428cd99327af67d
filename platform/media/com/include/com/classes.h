// The table of in-process classes that CoCreateInstance finds. A media library
// registers its classes with a static ComClassRegistration when it is linked.
#pragma once

#include "objbase.h"

namespace com {

// Makes an object of the class with the given outer unknown and returns the
// interface asked for in out (null and the failure otherwise).
using ClassFactory = HRESULT (*)(LPUNKNOWN outer, REFIID iid, void** out);

void register_class(REFCLSID clsid, ClassFactory factory);
ClassFactory find_class(REFCLSID clsid);

struct ComClassRegistration {
  ComClassRegistration(REFCLSID clsid, ClassFactory factory) { register_class(clsid, factory); }
};

}  // namespace com
