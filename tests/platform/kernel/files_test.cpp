// Files of the terminal file system: dispositions, share modes (also against
// another process), positions, attributes and folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "file_text.h"
#include "peer_process.h"
#include "temp_root.h"
#include "winbase.h"

namespace {

namespace fs = std::filesystem;

// Terminal paths begin with a backslash and resolve under root_, so L"\\f.dat" and host("f.dat")
// name the same file; the helpers set up and inspect files from the host side.
class Files : public testing::Test {
 protected:
  fs::path host(const std::string& relative) const { return root_.path() / relative; }

  // Written in binary mode so the file holds exactly the given bytes with no newline translation.
  void put(const std::string& relative, const std::string& content) {
    std::ofstream(host(relative), std::ios::binary) << content;
  }

  std::string get(const std::string& relative) const {
    return testing_support::file_text(host(relative));
  }

  // A thin CreateFile wrapper that fills the unused security and template arguments; attributes
  // default to FILE_ATTRIBUTE_NORMAL.
  static HANDLE open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                     DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    return CreateFile(path, access, share, nullptr, disposition, attributes, nullptr);
  }

  testing_support::TempRoot root_;
};

TEST_F(Files, Dispositions) {
  // Each row gives a disposition, whether f.dat exists beforehand, whether the open should
  // succeed, the error to expect and the file's content after the handle is closed.
  struct Row {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;
    const char* content;  // afterwards; null: no file
  };
  // Example row: CREATE_ALWAYS on an existing "old" opens it, truncates it to "" and reports
  // ERROR_ALREADY_EXISTS, while OPEN_ALWAYS on the same file keeps "old".
  const Row rows[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "disposition " << row.disposition << " exists " << row.exists);
    // Each row starts from a clean state: the file is removed and recreated only when the row says
    // it exists.
    fs::remove(host("f.dat"));
    if (row.exists) put("f.dat", "old");
    // The sentinel 12345 proves that the rows expecting ERROR_SUCCESS really had it set by
    // CreateFile.
    SetLastError(12345);
    // An existing file is found whatever the case; a new one is made as named.
    HANDLE h = open(row.exists ? L"\\F.DAT" : L"\\f.dat", GENERIC_READ | GENERIC_WRITE, 0, row.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, row.opens);
    EXPECT_EQ(GetLastError(), row.error);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    EXPECT_EQ(fs::exists(host("f.dat")), row.content != nullptr);
    if (row.content) {
      EXPECT_EQ(get("f.dat"), row.content);
    }
  }
}

// Trace: 16 bytes are written; seeking to 4 and then 4 more lands at 8, where "WAVE" sits;
// FILE_END -4 is 16 - 4 = 12.
TEST_F(Files, ReadWriteAndPositions) {
  HANDLE h = open(L"\\wave.dat", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(h, "RIFFxxxxWAVEfmt ", 16, &done, nullptr));
  EXPECT_EQ(done, 16u);
  EXPECT_EQ(GetFileSize(h, nullptr), 16u);

  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_CURRENT), 8u);  // skip a field
  char buffer[8] = {};
  ASSERT_TRUE(ReadFile(h, buffer, 4, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "WAVE");
  EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 12u);

  // At the end a read succeeds with fewer bytes, then with none.
  ASSERT_TRUE(ReadFile(h, buffer, 8, &done, nullptr));
  EXPECT_EQ(done, 4u);
  ASSERT_TRUE(ReadFile(h, buffer, 8, &done, nullptr));
  EXPECT_EQ(done, 0u);

  // A move before the start fails and leaves the position.
  EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 16u);

  // The high part carries positions past 4 GiB.
  LONG high = 1;
  // With high = 1 the target is 4 GiB + 8: the return value is the low 32 bits (8) and high keeps
  // the upper part (1).
  EXPECT_EQ(SetFilePointer(h, 8, &high, FILE_BEGIN), 8u);
  EXPECT_EQ(high, 1);
  high = 0;
  EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_CURRENT), 8u);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);  // does not fit
  EXPECT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);

  // h was closed above, so the read must fail as an invalid handle.
  EXPECT_FALSE(ReadFile(h, buffer, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Files, AccessIsChecked) {
  put("f.dat", "data");
  HANDLE reader = open(L"\\f.dat", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // done starts at 7 so the check below shows a refused write sets the count to 0.
  DWORD done = 7;
  EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(done, 0u);
  CloseHandle(reader);
  HANDLE writer = open(L"\\f.dat", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
  char c;
  EXPECT_FALSE(ReadFile(writer, &c, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(writer);
  EXPECT_EQ(get("f.dat"), "data");
}

// Each row pairs the share mode of a first handle with that of a second one on the same file, both
// asking for read and write, and says whether the second may open.
TEST_F(Files, ShareModes) {
  put("port.dat", "held");
  struct Row {
    DWORD first;
    DWORD second;
    bool second_opens;
  };
  const Row rows[] = {
      {0, 0, false},
      {0, FILE_SHARE_READ, false},
      {FILE_SHARE_READ, 0, false},
      {FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "share " << row.first << " then " << row.second);
    HANDLE first = open(L"\\port.dat", GENERIC_READ | GENERIC_WRITE, row.first, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS so that a refused opener would show by truncating the file.
    HANDLE second = open(L"\\port.dat", GENERIC_READ | GENERIC_WRITE, row.second, OPEN_ALWAYS);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, row.second_opens);
    if (second == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
      // A refused CREATE_ALWAYS must not truncate the held file, as the check that "held" survives
      // confirms.
      EXPECT_EQ(open(L"\\port.dat", GENERIC_WRITE, row.second, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
      EXPECT_EQ(get("port.dat"), "held");
    } else {
      CloseHandle(second);
    }
    CloseHandle(first);
  }
  // Once the holder is gone the file opens exclusively again.
  HANDLE again = open(L"\\port.dat", GENERIC_READ, 0, OPEN_EXISTING);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

// The peer opens the given path with the share mode given by its second argument and reports
// "opened" once it holds the file.
TEST_F(Files, ExclusiveOpenHoldsAgainstAnotherProcess) {
  testing_support::PeerProcess holder("kernel_io_holder", {"\\held.dat", "0"});
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(holder.read_line(), "opened");
  EXPECT_EQ(open(L"\\held.dat", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // Deleting a file another process holds is refused with the same sharing error as opening it.
  EXPECT_FALSE(DeleteFile(L"\\held.dat"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  holder.kill_and_reap();  // the lock goes with the process
  HANDLE h = open(L"\\held.dat", GENERIC_READ, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);

  // And the other way round: the peer is refused while we hold the file.
  testing_support::PeerProcess refused("kernel_io_holder", {"\\held.dat", "1"});
  // Here the peer is the second opener, and it reports its refusal as a line instead of "opened".
  EXPECT_EQ(refused.read_line(), "failed 32");
  CloseHandle(h);
}

// A folder with a non-ASCII name made on the host shows as exactly FILE_ATTRIBUTE_DIRECTORY; a
// file created inside it starts empty and is gone once deleted.
TEST_F(Files, StorageItemSequence) {
  fs::create_directories(host("하드 디스크"));
  EXPECT_EQ(GetFileAttributes(L"\\하드 디스크"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  HANDLE h = open(L"\\하드 디스크\\USBMemoryTest.dat", GENERIC_READ, FILE_SHARE_READ, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributes(L"\\하드 디스크\\USBMemoryTest.dat"), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(fs::file_size(host("하드 디스크/USBMemoryTest.dat")), 0u);
  EXPECT_TRUE(DeleteFile(L"\\하드 디스크\\USBMemoryTest.dat"));
  EXPECT_EQ(GetFileAttributes(L"\\하드 디스크\\USBMemoryTest.dat"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Files, AttributesAndFailures) {
  // FILE_ATTRIBUTE_READONLY given at creation is kept, and DeleteFile then refuses the file with
  // ERROR_ACCESS_DENIED.
  HANDLE h = open(L"\\locked.dat", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributes(L"\\locked.dat"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(DeleteFile(L"\\locked.dat"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // A missing parent folder gives ERROR_PATH_NOT_FOUND, while a missing file in an existing folder
  // gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(GetFileAttributes(L"\\SDMemory\\x.dat"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(DeleteFile(L"\\nothing.dat"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // A folder is no file to open or delete.
  ASSERT_TRUE(CreateDirectory(L"\\SDMemory", nullptr));
  // The lowercase name still finds the folder, so the refusal comes from it being a folder, not
  // from a failed lookup.
  EXPECT_EQ(open(L"\\sdmemory", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFile(L"\\SDMemory"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(Files, Folders) {
  EXPECT_TRUE(CreateDirectory(L"\\SDMemory", nullptr));
  EXPECT_FALSE(CreateDirectory(L"\\sdmemory", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectory(L"\\Missing\\Sub", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  put("SDMemory/f.dat", "x");
  EXPECT_FALSE(RemoveDirectory(L"\\SDMemory"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  ASSERT_TRUE(DeleteFile(L"\\SDMemory\\F.dat"));
  EXPECT_TRUE(RemoveDirectory(L"\\SDMemory"));
  EXPECT_FALSE(fs::exists(host("SDMemory")));
  EXPECT_FALSE(RemoveDirectory(L"\\"));
}

// The three paths try to leave the root by "..", through a folder link pointing outside, and
// through a dangling file link pointing outside; each must fail for both file and folder creation.
TEST_F(Files, NothingIsCreatedOutsideTheRoot) {
  const fs::path outside = root_.path().string() + "-outside";
  fs::create_directories(outside);
  fs::create_symlink(outside, host("Out"));
  fs::create_symlink(outside / "new.dat", host("link.dat"));  // dangling, pointing out
  const wchar_t* paths[] = {L"\\..\\escape.dat", L"\\Out\\new.dat", L"\\link.dat"};
  for (const wchar_t* path : paths) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(path)));
    EXPECT_EQ(open(path, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(CreateDirectory(path, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  // The host-side checks confirm that no refused call left anything behind outside the root.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(root_.path().parent_path() / "escape.dat"));
  fs::remove_all(outside);
}

}  // namespace
