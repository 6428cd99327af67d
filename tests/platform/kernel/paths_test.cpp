// Platform paths onto the terminal root: case-insensitive names, both
// separators, and no way out of the root.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kernel/paths.h"
#include "temp_root.h"
#include "winbase.h"

namespace {

namespace fs = std::filesystem;

// The fixture builds a tree under the root: a file in nested folders, a non-ASCII folder name with
// a space, two folders differing only in case, and SDMemory. root_ is the canonical form, because
// mapped paths and terminal_root are compared against it.
class Paths : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(temp_.path()).string();
    fs::create_directories(temp_.path() / "NANDFlash" / "Quarrow");
    std::ofstream(temp_.path() / "NANDFlash" / "Quarrow" / "Glimmet.exe") << "x";
    fs::create_directories(temp_.path() / "하드 디스크");
    fs::create_directories(temp_.path() / "Twins" / "abc");
    fs::create_directories(temp_.path() / "Twins" / "ABC");
    fs::create_directories(temp_.path() / "SDMemory");
  }

  testing_support::TempRoot temp_;
  std::string root_;
  // The system temp folder serves as a target outside the root for the escaping link.
  fs::path outside_ = fs::temp_directory_path();
};

TEST_F(Paths, RootIsCanonical) {
  // The value contains ".", "..", a doubled slash and a trailing slash; terminal_root must reduce
  // it to the canonical path. reset_terminal_root comes after setenv, so the root is taken from
  // the new value.
  setenv("TERMINAL_ROOT", (temp_.path().string() + "/./NANDFlash/..//").c_str(), 1);
  kernel::reset_terminal_root();
  EXPECT_EQ(kernel::terminal_root(), root_);
}

TEST_F(Paths, MapsNamesWithoutRegardToCase) {
  struct Row {
    const wchar_t* platform;
    std::string host;  // below the root
  };
  // Existing names map to their spelling on disk whatever the case given; both separators work,
  // "." parts and doubled separators drop out, a trailing separator leaves no trailing slash, and
  // "\" maps to the root itself. Where abc and ABC both exist, each maps to its own folder.
  const Row rows[] = {
      {L"\\NANDFlash\\Quarrow\\Glimmet.exe", "/NANDFlash/Quarrow/Glimmet.exe"},
      {L"\\nandflash\\QUARROW\\glimmet.EXE", "/NANDFlash/Quarrow/Glimmet.exe"},
      {L"/nandflash/quarrow/", "/NANDFlash/Quarrow"},
      {L"\\.\\NANDFlash\\\\.\\Quarrow", "/NANDFlash/Quarrow"},
      {L"\\하드 디스크\\USBMemoryTest.dat", "/하드 디스크/USBMemoryTest.dat"},
      {L"\\sdmemory\\New File.dat", "/SDMemory/New File.dat"},  // a new last name as given
      {L"\\Twins\\ABC", "/Twins/ABC"},                          // the exact spelling first
      {L"\\Twins\\abc", "/Twins/abc"},
      {L"\\", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(row.platform)));
    std::string host;
    // map_path returns an error code and writes the host path through its out parameter.
    ASSERT_EQ(kernel::map_path(row.platform, host), ERROR_SUCCESS);
    EXPECT_EQ(host, root_ + row.host);
  }
}

TEST_F(Paths, RefusesEscapesAndMissingFolders) {
  // Out leads outside the root, In points to a folder inside it, and Dangling names a target that
  // does not exist.
  fs::create_symlink(outside_, temp_.path() / "Out");
  fs::create_symlink(temp_.path() / "SDMemory", temp_.path() / "In");
  fs::create_symlink(temp_.path() / "gone", temp_.path() / "Dangling");
  std::ofstream(temp_.path() / "plain.txt") << "x";
  struct Row {
    const wchar_t* platform;
    DWORD error;
  };
  // Any "..", even one that would land back inside, is refused, as are links leading out or
  // dangling, matched without regard to case (\out). A missing folder, or a file used as a folder,
  // gives ERROR_PATH_NOT_FOUND; an empty path gives ERROR_INVALID_NAME.
  const Row rows[] = {
      {L"\\..\\etc\\passwd", ERROR_ACCESS_DENIED},
      {L"\\NANDFlash\\..\\NANDFlash", ERROR_ACCESS_DENIED},
      {L"..", ERROR_ACCESS_DENIED},
      {L"\\Out", ERROR_ACCESS_DENIED},
      {L"\\out\\anything", ERROR_ACCESS_DENIED},
      {L"\\Dangling", ERROR_ACCESS_DENIED},
      {L"\\Missing\\file.dat", ERROR_PATH_NOT_FOUND},
      {L"\\plain.txt\\file.dat", ERROR_PATH_NOT_FOUND},
      {L"", ERROR_INVALID_NAME},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(row.platform)));
    // The sentinel shows that a failed mapping leaves the out parameter untouched.
    std::string host = "unchanged";
    EXPECT_EQ(kernel::map_path(row.platform, host), row.error);
    EXPECT_EQ(host, "unchanged");
  }
  // A link that stays inside the root is followed.
  std::string host;
  // \in matches the In link regardless of case, and the result is the link's target inside the
  // root, not the link's own path.
  ASSERT_EQ(kernel::map_path(L"\\in\\x.dat", host), ERROR_SUCCESS);
  EXPECT_EQ(host, root_ + "/SDMemory/x.dat");
}

TEST_F(Paths, DeviceNames) {
  // device_entry drops the colon and maps into root/dev: com2: finds the existing COM2 entry,
  // while SCM1:, which has no entry, keeps the spelling given.
  std::ofstream(temp_.path() / "dev" / "COM2") << "";
  EXPECT_EQ(kernel::device_entry(L"COM2:"), root_ + "/dev/COM2");
  EXPECT_EQ(kernel::device_entry(L"com2:"), root_ + "/dev/COM2");
  EXPECT_EQ(kernel::device_entry(L"SCM1:"), root_ + "/dev/SCM1");
  struct Row {
    const wchar_t* name;
    bool device;
  };
  // Only a bare name ending in ':' counts as a device; a missing colon, a leading backslash, a
  // separator, a lone colon or ".." before the colon does not.
  const Row rows[] = {{L"COM2:", true},  {L"CAM1:", true},      {L"COM2", false},
                      {L"\\COM2:", false}, {L":", false},       {L"..:", false},
                      {L"a/b:", false},    {L"\\SDMemory", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(row.name)));
    EXPECT_EQ(kernel::is_device_name(row.name), row.device);
  }
}

TEST_F(Paths, RunFolderIsMadeOnDemand) {
  // Removing run first makes run_folder create it, not just return its path.
  fs::remove_all(temp_.path() / "run");
  EXPECT_EQ(kernel::run_folder(), root_ + "/run");
  EXPECT_TRUE(fs::is_directory(temp_.path() / "run"));
}

}  // namespace
