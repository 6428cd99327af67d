// The switch monitor: a thread that waits on a named driver event and posts a
// private message to a dialog for each signal.
//
// One implementation serves both programs; a SwitchMonitorSpec row gives an
// instance its event, message and trace texts. Each program keeps its row and
// its one monitor as file-scope state in its own source, beside the thread
// function it names. The blood-pressure program does it like this
// (PresmorMonitor.cpp, with the row kEmergencyMonitorSpec):
//
//   #include "PresmorDlg.h"
//
//   static SwitchMonitor g_EmergencyMonitor(kEmergencyMonitorSpec);
//
//   DWORD EmergencyThread() { return g_EmergencyMonitor.Run(); }
//   static DWORD WINAPI EmergencyThreadEntry(LPVOID) { return EmergencyThread(); }
//
//   void CPresmorDlg::emergency_monitor(HWND hOwner) {
//     g_EmergencyMonitor.Start(hOwner, EmergencyThreadEntry);
//   }
//   void CPresmorDlg::stop_emergency_monitor() { g_EmergencyMonitor.Stop(); }
//
// and binds ON_MESSAGE(WM_SMSW_CHANGE, ...) in its message map. It calls
// emergency_monitor(m_hWnd) in OnInitDialog and stop_emergency_monitor() in
// OnDestroy and again in its destructor; the second stop does nothing.
#pragma once

#include <atomic>
#include <mutex>

#include "windows.h"

#define WM_GM_CHANGE 0x8E48u    // glucose slot switch changed (posted, wParam 0, lParam 0)
#define WM_SMSW_CHANGE 0x1180u  // rapid-exhaust button pressed (posted, wParam 0, lParam 0)

struct SwitchMonitorSpec {
  LPCWSTR event_name;
  UINT message;
  LPCWSTR start_function;   // function name in the start traces
  LPCWSTR thread_name;      // thread name in the thread traces
  LPCWSTR source_path;      // source path in every trace
  LPCWSTR thread_start_format;  // "%s\t%d\t%s\t<text>\n"
  int line_event_fail;
  int line_event_open;
  int line_thread_fail;
  int line_thread_start;
  int line_wake;
  int line_pressed;
};

class SwitchMonitor {
 public:
  explicit SwitchMonitor(const SwitchMonitorSpec& spec) : spec_(spec) {}
  ~SwitchMonitor() { Stop(); }
  SwitchMonitor(const SwitchMonitor&) = delete;
  SwitchMonitor& operator=(const SwitchMonitor&) = delete;

  // Opens the event and starts the thread at thread_entry (which calls Run).
  // A missing event is traced and leaves the monitor started without a thread.
  void Start(HWND owner, LPTHREAD_START_ROUTINE thread_entry);
  // Wakes and ends the thread and releases the lock; does nothing unless started.
  void Stop();
  // Body of the monitor thread.
  DWORD Run();

  bool started() const { return started_; }

 private:
  void CloseEvent();

  const SwitchMonitorSpec& spec_;
  HWND g_hMonitorOwner = nullptr;
  HANDLE g_hMonitorEvent = nullptr;
  HANDLE g_hMonitorThread = nullptr;
  std::atomic<BYTE> g_bMonitorRunning{0};
  CRITICAL_SECTION g_csMonitor{};
  bool started_ = false;
  std::mutex event_mutex_;  // guards g_hMonitorEvent between the stop's signal and the thread's close
};
