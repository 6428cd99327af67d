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

// A class object registered over the installed one while this lives, as a process
// registers its own class object; the one found before comes back at the end
// (none: the class is not registered again). Tests put doubles in this way.
class ClassOverride {
 public:
  ClassOverride(REFCLSID clsid, ClassFactory factory) : clsid_(clsid), previous_(find_class(clsid)) {
    register_class(clsid, factory);
  }
  ~ClassOverride() { register_class(clsid_, previous_); }
  ClassOverride(const ClassOverride&) = delete;
  ClassOverride& operator=(const ClassOverride&) = delete;

  ClassFactory previous() const { return previous_; }

 private:
  CLSID clsid_;
  ClassFactory previous_;
};

}  // namespace com
