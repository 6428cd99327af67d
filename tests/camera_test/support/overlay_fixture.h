// A test of the overlay path: COM initialised, a fresh terminal root for the
// buffer events, the test display driver, and nothing of the media layer or the
// presenter left when the test ends.
#pragma once

#include <gtest/gtest.h>

#include "OverlayPresenter.h"
#include "com/live_objects.h"
#include "media/ddraw_driver.h"
#include "objbase.h"
#include "temp_root.h"

namespace camera_test_support {

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
  void TearDown() override {
    resetOverlay();
    g_lastShownBuffer = nullptr;
    CoUninitialize();
    EXPECT_EQ(com::live_objects(), 0) << "objects of the media layer left alive";
  }

  int count(ddraw::Call kind) const {
    int n = 0;
    for (const auto& c : driver_.calls()) n += c.call == kind;
    return n;
  }

  testing_support::TempRoot root_;
  ddraw::TestDriver driver_;
};

}  // namespace camera_test_support
