// The application object, TRACE and ASSERT.
#include <cstdarg>
#include <cstdlib>

#include "afxwin.h"
#include "kernel/debug.h"

// Keeps one global application pointer, set by each CWinApp constructor and cleared by a
// destructor only when it still points at that object; AfxGetApp and AfxGetMainWnd read it.
// CWinThread::Run pumps messages until GetMessage returns zero, then returns ExitInstance's
// result. TRACE text and assertion reports go to the kernel debug writer, and a failed assertion
// aborts the process.
IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

namespace {
CWinApp* g_app = nullptr;
}  // namespace

CWinApp::CWinApp(LPCTSTR app_name) {
  g_app = this;
  if (app_name) app_name_ = app_name;
  // m_pszAppName points into app_name_, so it stays valid only while that member is not
  // reassigned.
  m_pszAppName = app_name_.GetString();
  m_hInstance = ::GetModuleHandle(nullptr);
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

void CWinApp::SetRegistryKey(LPCTSTR key) {
  registry_key_ = key;
  m_pszRegistryKey = registry_key_.GetString();
}

void CWinApp::SetRegistryKey(UINT) {}

HICON CWinApp::LoadIcon(UINT id) const { return ::LoadIcon(m_hInstance, MAKEINTRESOURCE(id)); }
HICON CWinApp::LoadIcon(LPCTSTR name) const { return ::LoadIcon(m_hInstance, name); }

int CWinThread::Run() {
  MSG msg;
  while (::GetMessage(&msg, nullptr, 0, 0)) {
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
  return ExitInstance();
}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }
HINSTANCE AfxGetInstanceHandle() { return ::GetModuleHandle(nullptr); }
HINSTANCE AfxGetResourceHandle() { return ::GetModuleHandle(nullptr); }

void AfxTrace(LPCWSTR format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  std::wstring text = kernel::vformat(format, args);
  va_end(args);
  kernel::debug_write(text);
}

void AfxAssertFailedLine(LPCSTR file, int line) {
  kernel::debug_write(kernel::format(L"Assertion failed: %S(%d)\r\n", file ? file : "?", line));
  std::abort();
}
