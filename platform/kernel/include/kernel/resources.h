// The program's resources by type, name and language. A resource source registers
// its bytes with a static ResourceRegistration; link such sources as object files
// (not from a static archive) so that the registrations are kept.
#pragma once

#include <cstddef>

#include "../wintypes.h"

namespace kernel {

// type and name: MAKEINTRESOURCE ids or strings; strings must outlive the program.
void register_resource(LPCWSTR type, LPCWSTR name, WORD language, const void* bytes, DWORD size);

struct ResourceRegistration {
  ResourceRegistration(LPCWSTR type, LPCWSTR name, WORD language, const void* bytes, DWORD size) {
    register_resource(type, name, language, bytes, size);
  }
};

}  // namespace kernel
