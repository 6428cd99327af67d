/*
 * Runs one thread per SwitchMonitor. Start opens the named driver event and launches the thread,
 * whose entry calls Run. Run waits on the event and posts spec_.message to the owner for each
 * signal. Stop clears the running flag, signals the event, waits for the thread and tears down.
 * Run holds g_csMonitor across each wait, so Stop's enter and leave return only once the thread is
 * out of that pass. Run's end and Stop both close the event under event_mutex_; the first close
 * nulls the handle, so the second does nothing.
 */
#include "SwitchMonitor.h"

#include "afx.h"
#include "winuser.h"

void SwitchMonitor::Start(HWND owner, LPTHREAD_START_ROUTINE thread_entry) {
  Stop();  // a second start replaces the first
  g_hMonitorOwner = owner;
  g_hMonitorEvent = nullptr;
  g_hMonitorThread = nullptr;
  g_bMonitorRunning = 0;
  InitializeCriticalSection(&g_csMonitor);
  // Set before the event is opened, so a failed open still leaves Stop to delete the critical
  // section.
  started_ = true;

  g_hMonitorEvent = OpenEvent(EVENT_ALL_ACCESS, FALSE, spec_.event_name);
  if (!g_hMonitorEvent) {
    TRACE(L"%s\t%d\t%sCreate GM Event Fail : %d\n", spec_.source_path, spec_.line_event_fail,
          spec_.start_function, GetLastError());
    return;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    TRACE(L"%s\t%d\t%s\tOpen GM Event Success\n", spec_.source_path, spec_.line_event_open,
          spec_.start_function);
  }
  ResetEvent(g_hMonitorEvent);  // a signal from before the start is no press
  // Set before the thread exists, so Run's loop test holds from its first check.
  g_bMonitorRunning = 1;
  g_hMonitorThread = CreateThread(nullptr, 0, thread_entry, nullptr, 0, nullptr);
  if (!g_hMonitorThread) {
    TRACE(L"%s\t%d\t%s\tGM Thread creation failed\n", spec_.source_path, spec_.line_thread_fail,
          spec_.start_function);
  }
}

DWORD SwitchMonitor::Run() {
  TRACE(spec_.thread_start_format, spec_.source_path, spec_.line_thread_start, spec_.thread_name);
  while (g_bMonitorRunning == 1) {
    EnterCriticalSection(&g_csMonitor);
    DWORD result = WaitForSingleObject(g_hMonitorEvent, INFINITE);
    TRACE(L"%s\t%d\t%s\t\n", spec_.source_path, spec_.line_wake, spec_.thread_name);
    // The wake from Stop's own signal finds the flag at 0 and posts nothing.
    if (result == WAIT_OBJECT_0 && g_bMonitorRunning == 1) {
      TRACE(L"%s\t%d\t%s\tGM Switch Pressd\n", spec_.source_path, spec_.line_pressed, spec_.thread_name);
      PostMessage(g_hMonitorOwner, spec_.message, 0, 0);
    }
    LeaveCriticalSection(&g_csMonitor);
    if (result != WAIT_OBJECT_0) break;  // the event is gone; waiting again would spin
    Sleep(10);
  }
  CloseEvent();
  return 0;
}

void SwitchMonitor::Stop() {
  if (!started_) return;
  g_bMonitorRunning = 0;
  {
    std::lock_guard lock(event_mutex_);
    if (g_hMonitorEvent) SetEvent(g_hMonitorEvent);
  }
  EnterCriticalSection(&g_csMonitor);
  LeaveCriticalSection(&g_csMonitor);
  if (g_hMonitorThread) {
    WaitForSingleObject(g_hMonitorThread, INFINITE);
    CloseHandle(g_hMonitorThread);
    g_hMonitorThread = nullptr;
  }
  CloseEvent();  // still open when no thread ran
  DeleteCriticalSection(&g_csMonitor);
  started_ = false;
}

void SwitchMonitor::CloseEvent() {
  std::lock_guard lock(event_mutex_);
  if (g_hMonitorEvent) {
    CloseHandle(g_hMonitorEvent);
    g_hMonitorEvent = nullptr;
  }
}
