// CObject, CCmdTarget and CWnd: run-time classes, message maps, the window
// procedure of attached windows and the handle maps.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "afxwin.h"

// Run-time classes
const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr};
CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }

// A class counts as derived from itself; the walk follows m_pBaseClass links until one is null, so
// a null base never matches.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
    if (c == base) return TRUE;
  return FALSE;
}

BOOL CObject::IsKindOf(const CRuntimeClass* runtime_class) const {
  return GetRuntimeClass()->IsDerivedFrom(runtime_class);
}

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // One all-null entry: the dispatch loops stop at the first null pfn, so this map matches
  // nothing, and its null base link ends the walk up the map chain.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

namespace {

struct HandleMaps {
  // Recursive because erasing a temporary CWnd under the lock runs ~CWnd, which locks again in
  // FromHandlePermanent.
  std::recursive_mutex mutex;
  // permanent points at objects owned elsewhere; temporary owns the wrappers FromHandle makes for
  // windows nothing is attached to.
  std::map<HWND, CWnd*> permanent;
  std::map<HWND, std::unique_ptr<CWnd>> temporary;
};

HandleMaps& maps() {
  static auto* m = new HandleMaps;
  return *m;
}

// The message being handled, for Default().
struct Current {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};
// A stack, since a handler can send a message that re-enters AfxWndProc on this thread; Default
// always uses the innermost entry.
thread_local std::vector<Current> tl_current;

}  // namespace

CWnd::~CWnd() {
  // Only the object the permanent map names for this handle destroys the window, so a temporary
  // wrapper or a detached object leaves it alone.
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
    HWND hwnd = m_hWnd;
    if (::IsWindow(hwnd)) {
      // A window that outlives its object would call into freed memory.
      ::DestroyWindow(hwnd);
    }
    Detach();
  }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  auto& m = maps();
  std::lock_guard lock(m.mutex);
  auto it = m.permanent.find(hwnd);
  return it == m.permanent.end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  if (CWnd* w = FromHandlePermanent(hwnd)) return w;
  auto& m = maps();
  std::lock_guard lock(m.mutex);
  // Temporary objects of windows that are gone are dropped here.
  for (auto it = m.temporary.begin(); it != m.temporary.end();)
    it = ::IsWindow(it->first) ? std::next(it) : m.temporary.erase(it);
  // One wrapper per handle is reused until its window is gone and a later lookup sweeps it out.
  auto& slot = m.temporary[hwnd];
  if (!slot) {
    slot.reset(new CWnd);
    slot->m_hWnd = hwnd;
  }
  return slot.get();
}

BOOL CWnd::Attach(HWND hwnd) {
  if (!hwnd || m_hWnd) return FALSE;
  auto& m = maps();
  std::lock_guard lock(m.mutex);
  m_hWnd = hwnd;
  m.permanent[hwnd] = this;
  if (auto it = m.temporary.find(hwnd); it != m.temporary.end()) {
    // Clearing m_hWnd first keeps the deleted wrapper's destructor away from the window; pointers
    // obtained from FromHandle for this handle are no longer valid.
    it->second->m_hWnd = nullptr;
    m.temporary.erase(it);
  }
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hwnd = m_hWnd;
  if (!hwnd) return nullptr;
  auto& m = maps();
  std::lock_guard lock(m.mutex);
  if (auto it = m.permanent.find(hwnd); it != m.permanent.end() && it->second == this) m.permanent.erase(it);
  m_hWnd = nullptr;
  return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  if (!Attach(hwnd)) return FALSE;
  // The old procedure is kept in m_pfnSuper so DefWindowProc and WM_NCDESTROY still reach the
  // window's own handling.
  m_pfnSuper = reinterpret_cast<WNDPROC>(::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  HWND control = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
  return control ? SubclassWindow(control) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  if (m_pfnSuper) ::SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (m_pfnSuper) return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wparam, lparam);
  return ::DefWindowProc(m_hWnd, message, wparam, lparam);
}

LRESULT CWnd::Default() {
  // Outside any AfxWndProc call there is no current message, and the result is 0.
  if (tl_current.empty()) return 0;
  const Current& c = tl_current.back();
  return DefWindowProc(c.message, c.wparam, c.lparam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wparam, lparam, &result)) result = DefWindowProc(message, wparam, lparam);
  return result;
}

BOOL CWnd::OnCommand(WPARAM wparam, LPARAM) {
  UINT id = LOWORD(wparam), code = HIWORD(wparam);
  // Searches this class's map, then each base map; the first WM_COMMAND entry with the same
  // notification code and an id range holding the id wins. For example, wparam with low word 1 and
  // high word 0 matches an entry with nID = nLastID = 1 and nCode 0.
  for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
      if (e->nMessage == WM_COMMAND && !e->pnMessage && e->nCode == code && id >= e->nID && id <= e->nLastID) {
        e->pfn(this, wparam, 0);
        return TRUE;
      }
    }
  }
  return FALSE;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  if (message == WM_COMMAND) {
    // Commands go only through OnCommand; an unmatched one falls to the default procedure.
    if (!OnCommand(wparam, lparam)) return FALSE;
    *result = 0;
    return TRUE;
  }
  for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
      // pnMessage entries read their message value at dispatch time and never match while it is 0;
      // the first match's return value becomes the result.
      bool match = e->pnMessage ? *e->pnMessage == message && message != 0 : e->nMessage == message;
      if (!match) continue;
      *result = e->pfn(this, wparam, lparam);
      return TRUE;
    }
  }
  return FALSE;
}

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  if (!wnd) return ::DefWindowProc(hwnd, message, wparam, lparam);
  tl_current.push_back({hwnd, message, wparam, lparam});
  LRESULT result = 0;
  // WM_NCDESTROY skips the message map: the original procedure runs, then the object is detached
  // and its entry popped before PostNcDestroy, and nothing touches wnd afterwards, so
  // PostNcDestroy may free it.
  if (message == WM_NCDESTROY) {
    WNDPROC super = wnd->m_pfnSuper;
    result = super ? ::CallWindowProc(super, hwnd, message, wparam, lparam) : 0;
    wnd->Detach();
    wnd->m_pfnSuper = nullptr;
    tl_current.pop_back();
    wnd->PostNcDestroy();
    return result;
  }
  result = wnd->WindowProc(message, wparam, lparam);
  tl_current.pop_back();
  return result;
}

BOOL CWnd::UpdateData(BOOL save_and_validate) {
  CDataExchange dx(this, save_and_validate);
  DoDataExchange(&dx);
  // DoDataExchange's outcome is not checked, so this always succeeds and OnOK always goes on to
  // EndDialog.
  return TRUE;
}

void CWnd::GetWindowText(CString& text) const {
  int n = ::GetWindowTextLength(m_hWnd);
  // The buffer holds n characters plus the string's terminator, which the n + 1 below counts;
  // ReleaseBuffer then cuts at the first null.
  LPWSTR buffer = text.GetBuffer(n);
  ::GetWindowText(m_hWnd, buffer, n + 1);
  text.ReleaseBuffer();
}

int CWnd::GetDlgItemText(int id, CString& text) const {
  HWND item = ::GetDlgItem(m_hWnd, id);
  if (!item) {
    text.Empty();
    return 0;
  }
  FromHandle(item)->GetWindowText(text);
  return text.GetLength();
}

BOOL CWnd::SetWindowPos(const CWnd* insert_after, int x, int y, int cx, int cy, UINT flags) {
  return ::SetWindowPos(m_hWnd, insert_after ? insert_after->m_hWnd : nullptr, x, y, cx, cy, flags);
}

void CListBox::GetText(int index, CString& text) const {
  int n = GetTextLen(index);
  // A negative length from GetTextLen empties the text; otherwise exactly n characters are kept.
  if (n < 0) {
    text.Empty();
    return;
  }
  LPWSTR buffer = text.GetBuffer(n);
  SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
  text.ReleaseBuffer(n);
}

// Default handlers: the message's default handling.
void CWnd::OnTimer(UINT_PTR) { Default(); }
// Like the other default handlers, this ignores its arguments and passes on the message currently
// being dispatched; outside dispatch it does nothing.
void CWnd::OnDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
BOOL CWnd::OnCopyData(CWnd*, COPYDATASTRUCT*) { return static_cast<BOOL>(Default()); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
