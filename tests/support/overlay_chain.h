// A DirectDraw object with a primary surface and a YV12 flipping overlay of one
// back buffer, made as the camera's presenter makes them.
#pragma once

#include <gtest/gtest.h>

#include "ddraw.h"

namespace testing_support {

struct OverlayChain {
  IDirectDraw* dd = nullptr;
  IDirectDrawSurface* primary = nullptr;
  IDirectDrawSurface* overlay = nullptr;
};

// Fails the test (fatally) when a call fails; what was made is in `chain`.
inline void create_overlay_chain(DWORD width, DWORD height, OverlayChain& chain) {
  ASSERT_EQ(DirectDrawCreate(nullptr, &chain.dd, nullptr), DD_OK);
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  ASSERT_EQ(chain.dd->CreateSurface(&desc, &chain.primary, nullptr), DD_OK);
  desc = DDSURFACEDESC{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT;
  desc.ddsCaps.dwCaps = DDSCAPS_FLIP | DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
  desc.dwWidth = width;
  desc.dwHeight = height;
  desc.dwBackBufferCount = 1;
  desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
  desc.ddpfPixelFormat.dwFourCC = FOURCC_YV12;
  ASSERT_EQ(chain.dd->CreateSurface(&desc, &chain.overlay, nullptr), DD_OK);
}

}  // namespace testing_support
