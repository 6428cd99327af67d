// The video capture source filter (class CLSID_VideoCaptureSource): IBaseFilter and
// IFileSourceFilter, one output pin "Capture". Load ("CAM1:", type) asks the camera
// what it would give for the type's size and subtype; Pause claims and starts it,
// Stop lets it go. Samples are lent to the camera as they are when the camera can
// write into them (registered shared memory, YV12); otherwise the camera fills
// buffers of the source's own and each frame is copied or converted once.
// Sample times are the camera's capture times, in 100 ns units of CLOCK_MONOTONIC.
#pragma once

#include "streams.h"

struct CaptureStats {
  ULONGLONG frames_delivered;  // samples handed to Receive
  ULONGLONG frames_dropped;    // filled by the camera but not delivered (no free sample, not running)
  ULONGLONG bytes_copied;      // bytes written into samples by a copy or a conversion
  ULONGLONG frames_copied;     // frames copied as they are
  ULONGLONG frames_converted;  // frames converted to YV12
  BOOL zero_copy;              // the current or last stream lent the samples themselves
  BOOL camera_fault;           // the last stream ended on a camera error
};

// Counters of the source since it was made, for tests and benchmarks.
struct ICaptureStats : IUnknown {
  virtual HRESULT GetCaptureStats(CaptureStats* pStats) = 0;
};
MEDIA_INTERFACE_ID(ICaptureStats, IID_ICaptureStats);
