// The camera program's video renderer: presents every sample at once by flipping
// the overlay to the back buffer that holds it.
#pragma once

#include "streams.h"

// {9E556F4A-7ECE-4F5B-ACE8-67A0D572372F}
inline constexpr GUID CLSID_CamSoftRenderer{0x9E556F4A, 0x7ECE, 0x4F5B, {0xAC, 0xE8, 0x67, 0xA0, 0xD5, 0x72, 0x37, 0x2F}};

class CamSoftRenderer : public CBaseVideoRenderer {
 public:
  CamSoftRenderer(LPUNKNOWN pUnk, HRESULT* phr);
  ~CamSoftRenderer() override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT DoRenderSample(IMediaSample* pMediaSample) override;
  HRESULT Receive(IMediaSample* pMediaSample) override;

  LONG m_width;
  LONG m_height;
};
