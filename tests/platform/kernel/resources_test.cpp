// FindResource and its companions over the registry the resource sources fill.
#include <gtest/gtest.h>

#include "kernel/resources.h"
#include "winbase.h"

namespace {

const unsigned char kSound[] = {1, 2, 3, 4, 5};
const unsigned char kNamed[] = {9, 8};
// kById pairs a string type with a numeric name, and kByName pairs a numeric type with a string
// name, so both ways of naming a resource are in the registry.
const kernel::ResourceRegistration kById(L"WAVE", MAKEINTRESOURCE(129), 1042, kSound, sizeof kSound);
const kernel::ResourceRegistration kByName(MAKEINTRESOURCE(10), L"Table", 0, kNamed, sizeof kNamed);

TEST(Resources, FoundByIdOrNameWhateverTheModuleAndCase) {
  struct Case {
    const char* name;
    HMODULE module;
    LPCWSTR resource;
    LPCWSTR type;
    const unsigned char* bytes;
    DWORD size;
  };
  const Case cases[] = {
      {"id, no module", nullptr, MAKEINTRESOURCE(129), L"WAVE", kSound, sizeof kSound},
      {"id, some module", reinterpret_cast<HMODULE>(0x400000), MAKEINTRESOURCE(129), L"wave", kSound,
       sizeof kSound},
      {"name and numeric type", nullptr, L"TABLE", MAKEINTRESOURCE(10), kNamed, sizeof kNamed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The handle from FindResource goes straight into SizeofResource and LoadResource.
    // LockResource must return the registered array itself, since the test compares it by address.
    HRSRC found = FindResource(c.module, c.resource, c.type);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SizeofResource(c.module, found), c.size);
    EXPECT_EQ(LockResource(LoadResource(c.module, found)), c.bytes);
  }
}

TEST(Resources, MissingOnesAreNotFound) {
  // Only this first miss checks the last error. The misses after it use a type that is one letter
  // short, a numeric type that names the other resource, and a null name.
  EXPECT_EQ(FindResource(nullptr, MAKEINTRESOURCE(131), L"WAVE"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResource(nullptr, MAKEINTRESOURCE(129), L"WAV"), nullptr);
  EXPECT_EQ(FindResource(nullptr, MAKEINTRESOURCE(129), MAKEINTRESOURCE(10)), nullptr);
  EXPECT_EQ(FindResource(nullptr, nullptr, L"WAVE"), nullptr);
  // A null resource handle gives a size of 0.
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
}

}  // namespace
