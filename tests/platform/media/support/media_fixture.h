// COM initialised for the test's thread, and no live object of the layer left
// when the test ends.
#pragma once

#include <gtest/gtest.h>

#include "com/live_objects.h"
#include "objbase.h"

namespace media_test {

class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
  void TearDown() override {
    CoUninitialize();
    EXPECT_EQ(com::live_objects(), 0) << "objects of the media layer left alive";
  }
};

}  // namespace media_test
