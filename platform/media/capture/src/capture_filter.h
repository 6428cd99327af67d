// The capture source filter and its output pin.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera.h"
#include "media/capture_source.h"
#include "streams.h"

namespace media {

// The filter's name, which also begins each of its debug lines.
inline constexpr wchar_t kCaptureSourceName[] = L"Video capture source";

class CCaptureSource;

class CCapturePin final : public CBaseOutputPin {
 public:
  CCapturePin(CCaptureSource* filter, CCritSec* lock, HRESULT* phr);
  ~CCapturePin() override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  // cbAlign 1, cbPrefix 0, cbBuffer one frame, cBuffers as the camera asks.
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) override;
  // Claims and starts the camera, lends it the samples, starts the streaming thread.
  HRESULT Active() override;
  // Stops the thread and lets the camera go before it returns.
  HRESULT Inactive() override;

 private:
  void Stream();
  void Fault(const std::string& reason);
  std::string QueueFailure() const;
  bool Refill();
  void Teardown();
  bool DeliverFrame(const camproto::Frame& frame);
  void Pass(IMediaSample* sample, bool filled, const camproto::Frame& frame);

  CCaptureSource* m_source;
  std::unique_ptr<CameraSession> m_session;
  CameraFormat m_format;
  bool m_zeroCopy = false;
  std::vector<IMediaSample*> m_lent;          // per buffer index: the sample lent (zero copy)
  std::vector<BufferMemory> m_lentMemory;     // per buffer index: its memory (zero copy)
  std::vector<bool> m_queued;                 // per buffer index: at the camera now
  std::thread m_thread;
  int m_stopFd = -1;
};

class CCaptureSource final : public CBaseFilter, public IFileSourceFilter, public ICaptureStats {
 public:
  CCaptureSource(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  ~CCaptureSource() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? m_pin.get() : nullptr; }

  HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;
  HRESULT GetCaptureStats(CaptureStats* pStats) override;

 private:
  friend class CCapturePin;
  enum class Kind { socket, v4l2 };

  CCritSec m_lock;
  std::unique_ptr<CCapturePin> m_pin;
  bool m_loaded = false;
  Kind m_kind = Kind::socket;
  std::string m_path;
  std::wstring m_fileName;
  CMediaType m_requestedType;
  CameraRequest m_request;
  CameraFormat m_format;  // what the camera answered at Load
  CMediaType m_mediaType;

  std::atomic<ULONGLONG> m_delivered{0};
  std::atomic<ULONGLONG> m_dropped{0};
  std::atomic<ULONGLONG> m_bytesCopied{0};
  std::atomic<ULONGLONG> m_framesCopied{0};
  std::atomic<ULONGLONG> m_framesConverted{0};
  std::atomic<bool> m_zeroCopy{false};
  std::atomic<bool> m_fault{false};
};

}  // namespace media
